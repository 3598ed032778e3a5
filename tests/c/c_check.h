/* What the C test programs share: a failure count, a check that reports where it failed, and a
 * whole file read into memory. */
#ifndef ZELMAR_TESTS_C_CHECK_H
#define ZELMAR_TESTS_C_CHECK_H

#include <stdio.h>
#include <stdlib.h>

static int failures = 0;
/* Where failed checks are told; NULL: standard error. */
static FILE* check_report = NULL;

#define CHECK(condition, ...)                                              \
  do {                                                                     \
    if (!(condition)) {                                                    \
      FILE* out = check_report != NULL ? check_report : stderr;            \
      fprintf(out, "%s:%d: ", __FILE__, __LINE__);                         \
      fprintf(out, __VA_ARGS__);                                           \
      fputc('\n', out);                                                    \
      ++failures;                                                          \
    }                                                                      \
  } while (0)

/* The file's bytes with a NUL after them (NULL when it cannot be read); its size in *size. */
static char* read_whole(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  char* bytes = NULL;
  long length;
  *size = 0;
  if (file == NULL) return NULL;
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) >= 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes = malloc((size_t)length + 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
      free(bytes);
      bytes = NULL;
    }
    if (bytes != NULL) bytes[length] = '\0';
    *size = (size_t)length;
  }
  fclose(file);
  return bytes;
}

#endif
