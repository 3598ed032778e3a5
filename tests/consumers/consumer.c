/* A program built against the installed library (scripts/package-check.sh): settings from the
 * preset word, their summary, and one second of a stereo tone through the exact path and the
 * streaming processor, which must agree. Prints the library's version. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelmar/zelmar.h>

#define FRAMES 44100

int main(void) {
  static short input[2 * FRAMES], whole[2 * FRAMES], streamed[2 * FRAMES + 2 * 20000];
  const char* words[] = {"50", "40", "10", "10"};
  char summary[2048];
  size_t length = 0, latency, i;
  zelmar_settings* settings = zelmar_settings_new();
  zelmar_stream* stream;
  int status;
  for (i = 0; i < FRAMES; ++i) {
    input[2 * i] = (short)(12000 * sin(i * 0.0627));
    input[2 * i + 1] = (short)(9000 * sin(i * 0.0311));
  }
  if (settings == NULL || zelmar_settings_from_words(settings, words, 4) != ZELMAR_OK ||
      zelmar_settings_summary(settings, summary, sizeof summary, &length) != ZELMAR_OK ||
      zelmar_process_int16(settings, input, FRAMES, whole) != ZELMAR_OK) {
    fprintf(stderr, "consumer: the library refused\n");
    return 1;
  }
  stream = zelmar_stream_new(settings, NULL, &status);
  latency = zelmar_stream_latency(stream);
  if (stream == NULL || latency > 20000 ||
      zelmar_stream_process(stream, input, streamed, FRAMES) != ZELMAR_OK ||
      zelmar_stream_finish(stream, streamed + 2 * FRAMES) != ZELMAR_OK ||
      memcmp(streamed + 2 * latency, whole, sizeof whole) != 0) {
    fprintf(stderr, "consumer: the stream differs from the buffer\n");
    return 1;
  }
  printf("libzelmar %s (header %s): %s", zelmar_version(), ZELMAR_VERSION,
         strstr(summary, "split frequency"));
  zelmar_stream_free(stream);
  zelmar_settings_free(settings);
  return 0;
}
