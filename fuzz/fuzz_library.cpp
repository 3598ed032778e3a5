// Fuzzes the library's C interface with arbitrary arguments: settings words and fields, buffers of
// any length through the exact path, the float path at odd rates and channel counts (NaN and
// infinite samples included), the stream fed in pieces of fuzzed sizes, the survey and the
// loudness measurement. Every call must return a documented status code; the stream must equal
// the whole buffer after its latency.
//
// Input layout: byte 0 picks the settings words' mode (byte % 3) and how many follow (byte / 3 %
// 15); bytes 1..14 are those words (codes as in fuzz_file_run); byte 15 picks a named field to set
// and byte 16..23 its value (a double's bytes); byte 24 picks the channels (1..3) and bytes 25..26
// the rate; byte 27 the stream's piece size; the rest is the sound as 16-bit samples, and again as
// floats for the float path.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zelmar/zelmar.h"

namespace {

using namespace zelmar_fuzz;

constexpr size_t kHeaderBytes = 28;

const char* const kFields[] = {"split_frequency", "split_slope", "threshold_high", "attack_low",
                               "gain_high", "bass_width", "auto_eq", "attack_curve",
                               "weighted_curve", "linearity", "loudness", "true_peak", "threads",
                               "volume"};
const char* const kAwkwardNumbers[8] = {"nan", "inf", "-inf", "1e999", "", "0", "12abc", "-0"};

std::string word(uint8_t code) {
  if (code >= 248) return kAwkwardNumbers[code - 248];
  return std::to_string(static_cast<int>(code) - 40);
}

bool documented(int status) {
  return status == ZELMAR_OK || status == ZELMAR_ERROR_INPUT || status == ZELMAR_ERROR_OUTPUT ||
         status == ZELMAR_ERROR_WRITE || status == ZELMAR_ERROR_NO_MEMORY ||
         status == ZELMAR_ERROR_INVALID || status == ZELMAR_ERROR_UNKNOWN_NAME ||
         status == ZELMAR_ERROR_TOO_SMALL;
}

void expect_documented(int status, const char* call) {
  if (!documented(status)) fail(std::string(call) + " returned " + std::to_string(status));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_private_folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  zelmar_settings* settings = zelmar_settings_new();
  if (settings == nullptr) fail("no settings");
  std::vector<std::string> words;
  if (data[0] % 3 == 1) words.push_back("ZedeRU");
  if (data[0] % 3 == 2) words.push_back("ADVANCED");
  for (size_t i = 0; i < data[0] / 3 % 15; ++i) words.push_back(word(data[1 + i]));
  std::vector<const char*> pointers;
  for (const std::string& w : words) pointers.push_back(w.c_str());
  expect_documented(zelmar_settings_from_words(settings, pointers.data(),
                                               static_cast<int>(pointers.size())),
                    "from_words");
  double value = 0;
  std::memcpy(&value, data + 16, sizeof value);
  const char* field = kFields[data[15] % (sizeof kFields / sizeof kFields[0])];
  expect_documented(zelmar_settings_set(settings, field, value), "set");
  expect_documented(zelmar_settings_get(settings, field, &value), "get");
  char text[2048];
  size_t length = 0;
  expect_documented(zelmar_settings_summary(settings, text, sizeof text, &length), "summary");

  const int channels = 1 + data[24] % 3;
  const int rate = (data[25] << 8 | data[26]) * 12;
  const size_t piece = 1 + data[27] * 97u;
  const uint8_t* sound = data + kHeaderBytes;
  const size_t sound_bytes = size - kHeaderBytes;

  // The exact path and the stream, which must agree after the latency when the equalizer is off.
  std::vector<short> samples(sound_bytes / 4 * 2);
  std::memcpy(samples.data(), sound, samples.size() * sizeof(short));
  const size_t frames = samples.size() / 2;
  std::vector<short> whole(samples.size());
  const int exact = zelmar_process_int16(settings, samples.data(), frames, whole.data());
  expect_documented(exact, "process_int16");
  if ((frames == 0) != (exact == ZELMAR_ERROR_INVALID)) fail("process_int16 on " + std::to_string(frames));
  double eq = 0;
  zelmar_settings_get(settings, "auto_eq", &eq);
  std::vector<float> curve(ZELMAR_CURVE_LENGTH);
  if (eq > 0 && frames > 0) {
    expect_documented(zelmar_survey_int16(settings, samples.data(), frames, curve.data()), "survey");
  }
  int status = 0;
  zelmar_stream* stream = zelmar_stream_new(settings, eq > 0 ? curve.data() : nullptr, &status);
  expect_documented(status, "stream_new");
  if (stream != nullptr) {
    const size_t latency = zelmar_stream_latency(stream);
    std::vector<short> streamed(samples.size() + 2 * latency);
    for (size_t done = 0; done < frames;) {
      const size_t n = std::min(piece, frames - done);
      expect_documented(zelmar_stream_process(stream, samples.data() + 2 * done,
                                              streamed.data() + 2 * done, n),
                        "stream_process");
      done += n;
    }
    expect_documented(zelmar_stream_finish(stream, streamed.data() + samples.size()), "finish");
    if (eq == 0 && exact == ZELMAR_OK &&
        std::memcmp(streamed.data() + 2 * latency, whole.data(), whole.size() * sizeof(short)) != 0) {
      fail("the stream differs from the whole buffer");
    }
    zelmar_stream_free(stream);
  }

  // The float path and the measurement on the same bytes as floats, whatever they hold.
  std::vector<float> floats(sound_bytes / sizeof(float));
  std::memcpy(floats.data(), sound, floats.size() * sizeof(float));
  const size_t float_frames = floats.size() / static_cast<size_t>(channels);
  bool finite = true;
  for (float f : floats) finite = finite && std::isfinite(f);
  // The float path is slow at low rates; a short sound is enough to reach every step.
  if (float_frames <= 20000) {
    std::vector<float> out(floats.size());
    const int converted =
        zelmar_process_float(settings, floats.data(), float_frames, channels, rate, out.data());
    expect_documented(converted, "process_float");
    const bool valid = float_frames > 0 && channels <= 2 && rate >= 1000 && rate <= 768000 && finite;
    if (valid != (converted != ZELMAR_ERROR_INVALID)) fail("process_float validity");
  }
  zelmar_loudness loudness;
  expect_documented(zelmar_measure_float(floats.data(), float_frames, channels, rate, &loudness),
                    "measure_float");
  expect_documented(zelmar_measure_int16(samples.data(), frames, 2, rate, &loudness),
                    "measure_int16");
  zelmar_settings_free(settings);
  return 0;
}
