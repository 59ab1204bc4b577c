/* The honest floor of a run: the calls that no program doing the same job
 * can do without, and nothing else. Its inputs read in 64 KB pieces, each
 * output file opened once, the output channel's 512-byte write-outs, a cut
 * only where a write-out leaves old bytes after it, and the screen text in
 * as many writes as the run switched files.
 *
 *   floor0 PLAN
 *
 * PLAN is what bench/run_bench.py makes of a run's record: a count, then
 * that many steps of four little-endian 64-bit numbers (a letter and its
 * arguments a, b, c), then the bytes the steps name by offset:
 *
 *   R path            read the file to its end in 64 KB reads, close it
 *   O path bytes len  open the next output file (numbered from 0) for
 *                     writing; bytes, len: what it is to hold in the end
 *                     (len 0: zeros are written)
 *   W file offset len write len bytes at offset: its bytes there, zeros
 *                     past their end
 *   T file len        cut the file at len
 *   S bytes len       write the bytes to standard output
 *
 * A path is the offset of a zero-ended path. Output files stay open to the
 * exit, which closes them. The plan is read whole first, so next to nothing
 * is spent beside the calls. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "whole_file.h"

enum { READ_SIZE = 65536, MAX_WRITE = 65536 };

struct output {
  int fd;
  const char *bytes;
  int64_t length;
};

/* An output file per descript.ion of a large collection stays open. */
static void raise_descriptor_limit(void) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

static int fail(const char *what, int64_t step) {
  fprintf(stderr, "floor0: step %lld: ", (long long)step);
  perror(what);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor0 PLAN\n");
    return 2;
  }
  size_t size = 0;
  char *plan = read_whole(argv[1], &size);
  if (!plan || size < 8) {
    perror(argv[1]);
    return 1;
  }
  int64_t count;
  memcpy(&count, plan, 8);
  if (count < 0 || (size_t)count > (size - 8) / (4 * 8)) {
    fprintf(stderr, "%s: not a plan\n", argv[1]);
    return 1;
  }
  const int64_t *steps = (const int64_t *)(plan + 8);
  const char *bytes = plan + 8 + (size_t)count * 4 * 8;
  const int64_t bytes_size = (int64_t)(size - 8 - (size_t)count * 4 * 8);

  int64_t opened = 0;
  for (int64_t i = 0; i < count; ++i)
    if ((char)steps[4 * i] == 'O') ++opened;
  struct output *outputs = calloc((size_t)opened + 1, sizeof *outputs);
  raise_descriptor_limit();
  static char buffer[READ_SIZE > MAX_WRITE ? READ_SIZE : MAX_WRITE];
  static const char zeros[MAX_WRITE];
  int64_t next_output = 0;

  for (int64_t i = 0; i < count; ++i) {
    const int64_t *s = steps + 4 * i;
    const int64_t a = s[1], b = s[2], c = s[3];
    switch ((char)s[0]) {
      case 'R': {
        const int fd = open(bytes + a, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(bytes + a, i);
        while (read(fd, buffer, READ_SIZE) > 0) {
        }
        close(fd);
        break;
      }
      case 'O': {
        struct output *out = &outputs[next_output++];
        out->fd = open(bytes + a, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (out->fd < 0) return fail(bytes + a, i);
        if (b < 0 || c < 0 || b + c > bytes_size) return fail("bad open step", i);
        out->bytes = bytes + b;
        out->length = c;
        break;
      }
      case 'W': {
        if (a < 0 || a >= next_output || b < 0 || c < 0 || c > MAX_WRITE) return fail("bad write step", i);
        const struct output *out = &outputs[a];
        const char *from = out->bytes + b;
        /* Past the end of the final bytes (an earlier, longer content): zeros. */
        if (b >= out->length) {
          from = zeros;
        } else if (b + c > out->length) {
          memcpy(buffer, from, (size_t)(out->length - b));
          memset(buffer + (out->length - b), 0, (size_t)(b + c - out->length));
          from = buffer;
        }
        if (pwrite(out->fd, from, (size_t)c, (off_t)b) != (ssize_t)c) return fail("write", i);
        break;
      }
      case 'T':
        if (a < 0 || a >= next_output) return fail("bad cut step", i);
        if (ftruncate(outputs[a].fd, (off_t)b) != 0) return fail("cut", i);
        break;
      case 'S':
        if (a < 0 || b < 0 || a + b > bytes_size) return fail("bad screen step", i);
        if (write(STDOUT_FILENO, bytes + a, (size_t)b) != (ssize_t)b) return fail("screen", i);
        break;
      default:
        fprintf(stderr, "floor0: bad step %lld\n", (long long)i);
        return 1;
    }
  }
  return 0;
}
