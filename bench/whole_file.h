/* Reads a whole file into memory for the bench floors, which take their
 * input in one piece so that reading it costs next to nothing beside the
 * work they time. */
#ifndef BENCH_WHOLE_FILE_H
#define BENCH_WHOLE_FILE_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

/* The bytes of the file and their count in *size; NULL when it cannot be
 * opened or read whole. */
static char *read_whole(const char *path, size_t *size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NULL;
  struct stat info;
  char *data = NULL;
  if (fstat(fd, &info) == 0) data = malloc((size_t)info.st_size + 1);
  size_t got = 0;
  while (data && got < (size_t)info.st_size) {
    const ssize_t n = read(fd, data + got, (size_t)info.st_size - got);
    if (n <= 0) {
      free(data);
      data = NULL;
      break;
    }
    got += (size_t)n;
  }
  close(fd);
  *size = got;
  return data;
}

#endif
