/* The library from C: every reference case that takes the exact path, as a 16-bit buffer, gives
 * the bytes the program writes for it (run here on the case's input in a scratch folder), apart
 * from the file's first and last 512 bytes, which the program copies from the input, and the bytes
 * after the last whole frame; and the streaming processor, fed in pieces, gives the same.
 *
 *   library_c_test PROGRAM CASE_FOLDER
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_check.h"
#include "zelmar/zelmar.h"

/* Splits `text` at tabs (or spaces, with `spaces`) in place; returns the number of fields. */
static int split(char* text, char separator, char** fields, int most) {
  int count = 0;
  char* start = text;
  for (;; ++text) {
    if (*text == separator || *text == '\0') {
      const int end = *text == '\0';
      *text = '\0';
      if (count < most && (separator == '\t' || *start != '\0')) fields[count++] = start;
      if (end) return count;
      start = text + 1;
    }
  }
}

/* The stream fed in pieces of 1, 7 and 4099 frames in turn gives the whole buffer's result. */
static void check_stream(const zelmar_settings* settings, const short* input, size_t frames,
                         const short* whole, const char* id) {
  static const size_t pieces[] = {1, 7, 4099};
  int status = -99;
  zelmar_stream* stream = zelmar_stream_new(settings, NULL, &status);
  const size_t latency = zelmar_stream_latency(stream);
  short* output = calloc(2 * (frames + latency), sizeof(short));
  size_t done = 0, turn = 0;
  CHECK(stream != NULL && status == ZELMAR_OK && output != NULL, "%s: no stream", id);
  if (stream == NULL || output == NULL) return;
  while (done < frames) {
    size_t piece = pieces[turn++ % 3];
    if (piece > frames - done) piece = frames - done;
    CHECK(zelmar_stream_process(stream, input + 2 * done, output + 2 * done, piece) == ZELMAR_OK,
          "%s: stream refused", id);
    done += piece;
  }
  CHECK(zelmar_stream_finish(stream, output + 2 * frames) == ZELMAR_OK, "%s: finish refused", id);
  CHECK(memcmp(output + 2 * latency, whole, 2 * frames * sizeof(short)) == 0,
        "%s: the stream differs from the whole buffer", id);
  free(output);
  zelmar_stream_free(stream);
}

static void check_case(const char* program, const char* folder, char** fields, int* checked) {
  char* words[40];
  char path[4096], command[8192], scratch[] = "/tmp/zelmar-c-test-XXXXXX";
  int count, i, status;
  size_t input_size = 0, program_size = 0, frames, ends, wanted;
  char *input, *expected;
  short* output;
  zelmar_settings* settings;
  double eq = 0;
  const char* id = fields[0];
  if (strcmp(fields[3], "0") != 0 || strcmp(fields[1], "-") == 0 || strcmp(fields[5], "-") == 0) {
    return;
  }
  count = split(fields[2], ' ', words, 40);
  for (i = 0; i < count; ++i) {
    if (words[i][0] == '-') return; /* options: not the plain exact path */
  }
  snprintf(path, sizeof path, "%s/inputs/%s", folder, fields[1]);
  input = read_whole(path, &input_size);
  CHECK(input != NULL, "%s: cannot read %s", id, path);
  if (input == NULL) return;
  frames = input_size / 4;
  if (frames == 0 || count < 1) {
    free(input);
    return;
  }
  if (mkdtemp(scratch) == NULL) {
    CHECK(0, "no scratch folder");
    free(input);
    return;
  }
  /* The program's run of the case: its output file in the scratch folder. */
  snprintf(command, sizeof command, "cp '%s' '%s/%s' && cd '%s' && '%s'", path, scratch, fields[1],
           scratch, program);
  for (i = 0; i < count; ++i) {
    strncat(command, " '", sizeof command - strlen(command) - 1);
    strncat(command, words[i], sizeof command - strlen(command) - 1);
    strncat(command, "'", sizeof command - strlen(command) - 1);
  }
  strncat(command, " >/dev/null 2>&1", sizeof command - strlen(command) - 1);
  status = system(command);
  snprintf(path, sizeof path, "%s/%s", scratch, fields[4]);
  expected = read_whole(path, &program_size);
  snprintf(command, sizeof command, "rm -rf '%s'", scratch);
  if (system(command) != 0) CHECK(0, "%s: scratch folder left behind", id);
  CHECK(status == 0 && expected != NULL && program_size == input_size, "%s: the program failed", id);

  settings = zelmar_settings_new();
  output = malloc(frames * 4);
  CHECK(settings != NULL && output != NULL, "no memory");
  CHECK(zelmar_settings_from_words(settings, (const char* const*)words + 2,
                                   count > 2 ? count - 2 : 0) == ZELMAR_OK,
        "%s: settings refused", id);
  CHECK(zelmar_process_int16(settings, (const short*)input, frames, output) == ZELMAR_OK,
        "%s: processing refused", id);
  zelmar_settings_get(settings, "auto_eq", &eq);
  if (expected != NULL && program_size == input_size) {
    /* Compared: every whole frame's bytes except the first and last 512 of the file. */
    ends = input_size < 512 ? input_size : 512;
    wanted = frames * 4;
    if (input_size % 4 != 0 && eq > 0) {
      /* The bytes after the last whole frame reach the equalizer's first window in the program. */
    } else {
      const size_t last = input_size - ends < wanted ? input_size - ends : wanted;
      if (last > ends) CHECK(memcmp((char*)output + ends, expected + ends, last - ends) == 0,
            "%s: the buffer's samples differ from the program's output", id);
      ++*checked;
    }
  }
  /* The stream takes a curve surveyed beforehand; without the equalizer it starts as a buffer. */
  if (eq == 0) check_stream(settings, (const short*)input, frames, output, id);
  zelmar_settings_free(settings);
  free(output);
  free(expected);
  free(input);
}

int main(int argc, char** argv) {
  char path[4096];
  char *table, *line, *next;
  size_t size = 0;
  int checked = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: library_c_test PROGRAM CASE_FOLDER\n");
    return 2;
  }
  CHECK(strcmp(zelmar_version(), ZELMAR_VERSION) == 0, "version %s", zelmar_version());
  snprintf(path, sizeof path, "%s/cases.tsv", argv[2]);
  table = read_whole(path, &size);
  CHECK(table != NULL, "cannot read %s", path);
  if (table == NULL) return 1;
  table[size] = '\0';
  for (line = table; line != NULL && *line != '\0'; line = next) {
    char* fields[8];
    next = strchr(line, '\n');
    if (next != NULL) *next++ = '\0';
    if (line[0] == '#' || split(line, '\t', fields, 8) < 7) continue;
    check_case(argv[1], argv[2], fields, &checked);
  }
  free(table);
  CHECK(checked > 40, "only %d cases compared", checked);
  printf("%d reference cases compared, %d failures\n", checked, failures);
  return failures == 0 ? 0 : 1;
}
