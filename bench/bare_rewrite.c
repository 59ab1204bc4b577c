/* The floor for descbuild: the same bytes into the same files and nothing
 * else, in plain C. Each file is opened as it is, its new bytes written
 * over the old ones in one call and the file cut at their end.
 *
 *   bare_rewrite MANIFEST
 *
 * MANIFEST holds, for each file, its path and the size of its bytes on one
 * line ("ARC/G000/F00000/descript.ion 1234"), then the bytes themselves.
 * Paths are taken relative to the working folder. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "whole_file.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bare_rewrite MANIFEST\n");
    return 2;
  }
  size_t size = 0;
  char *manifest = read_whole(argv[1], &size);
  if (!manifest) {
    perror(argv[1]);
    return 1;
  }
  char *at = manifest, *end = manifest + size;
  while (at < end) {
    char *line_end = memchr(at, '\n', (size_t)(end - at));
    char *blank = line_end ? memrchr(at, ' ', (size_t)(line_end - at)) : NULL;
    if (!blank) {
      fprintf(stderr, "bad manifest\n");
      return 1;
    }
    *blank = '\0';
    size_t length = strtoul(blank + 1, NULL, 10);
    const char *bytes = line_end + 1;
    if (length > (size_t)(end - bytes)) {
      fprintf(stderr, "bad manifest\n");
      return 1;
    }
    int fd = open(at, O_WRONLY | O_CREAT, 0666);
    if (fd < 0 || write(fd, bytes, length) != (ssize_t)length || ftruncate(fd, (off_t)length) != 0) {
      perror(at);
      return 1;
    }
    close(fd);
    at = (char *)bytes + length;
  }
  free(manifest);
  return 0;
}
