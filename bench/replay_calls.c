/* The system calls of a recorded run and nothing else: a floor that shows
 * how much of a program's time its calls into the kernel take.
 *
 *   replay_calls CALLS
 *
 * CALLS is what bench/run_bench.py makes of an strace record: a count,
 * then that many records of five little-endian 64-bit numbers (the call's
 * letter and its arguments a, b, c, d), then the bytes of the paths, which
 * records name by offset and length. Descriptor numbers are those of the
 * recorded run, mapped to this run's:
 *
 *   S dirfd path flags      newfstatat      F fd          fstat
 *   A path mode flags       faccessat       O path flags mode fd   openat
 *   D fd                    getdents64      C fd          close
 *   W fd length offset      pwrite64        w fd length   write
 *   R fd length offset      pread64         r fd length   read
 *   T fd length             ftruncate       L fd op       flock
 *   K fd command type       fcntl record lock over the whole file
 *   E fd offset whence      lseek
 *
 * A path takes two numbers (offset, length) where it stands. Written bytes
 * are zeros; the calls run in the working folder, which should be a copy
 * of the recorded run's, as the writes change the files. The whole file is
 * read first, so the replay spends next to nothing beside the calls. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "whole_file.h"

#define MAX_FDS 1048576

static int fds[MAX_FDS];

static int mapped(int64_t fd) {
  if (fd == AT_FDCWD) return AT_FDCWD;
  if (fd < 0 || fd >= MAX_FDS) return -1;
  return fds[fd];
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: replay_calls CALLS\n");
    return 2;
  }
  size_t size = 0;
  char *data = read_whole(argv[1], &size);
  if (!data || size < 8) {
    perror(argv[1]);
    return 1;
  }
  int64_t count;
  memcpy(&count, data, 8);
  if (count < 0 || (size_t)count > (size - 8) / (5 * 8)) {
    fprintf(stderr, "%s: not a list of calls\n", argv[1]);
    return 1;
  }
  const int64_t *records = (const int64_t *)(data + 8);
  char *paths = data + 8 + (size_t)count * 5 * 8;
  /* Every path ends in a zero byte in the file, so it is handed over where it lies. */
  for (int i = 0; i < MAX_FDS; ++i) fds[i] = i < 3 ? i : -1;
  static char zeros[1 << 20];
  static char buffer[1 << 20];
  struct stat info;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t *r = records + 5 * i;
    const char call = (char)r[0];
    const int64_t a = r[1], b = r[2], c = r[3], d = r[4];
    switch (call) {
      case 'S': fstatat(mapped(a), paths + b, &info, (int)d); break;
      case 'F': fstat(mapped(a), &info); break;
      case 'A': faccessat(AT_FDCWD, paths + a, (int)c, (int)d); break;
      case 'O': {
        /* a, b: the path; c: the flags; d: the descriptor it got (the mode,
         * never needed for the calls recorded, is left out). */
        const int fd = openat(AT_FDCWD, paths + a, (int)c, 0666);
        if (d >= 0 && d < MAX_FDS) fds[d] = fd;
        else if (fd >= 0) close(fd);
        break;
      }
      case 'D': getdents64(mapped(a), buffer, 32768); break;
      case 'C':
        close(mapped(a));
        if (a >= 3 && a < MAX_FDS) fds[a] = -1;
        break;
      case 'W': if (pwrite(mapped(a), zeros, (size_t)b, (off_t)c) < 0) { /* as the recorded run saw it */ } break;
      case 'w': if (write(mapped(a), zeros, (size_t)b) < 0) { /* as the recorded run saw it */ } break;
      case 'R': if (pread(mapped(a), buffer, (size_t)b, (off_t)c) < 0) { /* as the recorded run saw it */ } break;
      case 'r': if (read(mapped(a), buffer, (size_t)b) < 0) { /* as the recorded run saw it */ } break;
      case 'T': if (ftruncate(mapped(a), (off_t)b) < 0) { /* as the recorded run saw it */ } break;
      case 'L': flock(mapped(a), (int)b); break;
      case 'K': {
        struct flock whole = {0};
        whole.l_type = (short)c;
        whole.l_whence = SEEK_SET;
        fcntl(mapped(a), (int)b, &whole);
        break;
      }
      case 'E': lseek(mapped(a), (off_t)b, (int)c); break;
      default:
        fprintf(stderr, "bad call record %lld\n", (long long)i);
        return 1;
    }
  }
  free(data);
  return 0;
}
