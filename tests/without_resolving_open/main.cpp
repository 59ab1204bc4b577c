// Runs a program where the kernel's resolving open (openat2) is refused
// with ENOSYS, as container filters written before the call existed do,
// so the end-to-end tests can drive the programs' walk of one folder at a
// time on the real binaries: without_resolving_open PROGRAM [ARGUMENT...].
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: without_resolving_open PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "without_resolving_open: no filter: %s\n", std::strerror(errno));
    return 126;
  }
  execv(argv[1], argv + 1);
  std::fprintf(stderr, "without_resolving_open: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
