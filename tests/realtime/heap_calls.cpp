// The real-time float stream's calls make no heap call: this program's own malloc, calloc,
// realloc, free and aligned allocations count every call while a stream is driven, on the thread
// that made it and on another one, as an audio thread would, and pass everything on to the C
// library's. Built without sanitizers only (theirs replace the same functions).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "zelmar/zelmar.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_heap_calls{0};

void note_call() {
  if (g_counting.load(std::memory_order_relaxed)) g_heap_calls.fetch_add(1);
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  note_call();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  note_call();
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  note_call();
  return __libc_realloc(pointer, size);
}
void free(void* pointer) {
  if (pointer != nullptr) note_call();
  __libc_free(pointer);
}
void* memalign(size_t alignment, size_t size) {
  note_call();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  note_call();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
  note_call();
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}
}

namespace {

struct Case {
  int rate;
  int channels;
};

// Everything a host does with a running stream: pieces of every size up to max_frames, settings
// changed, learning started, stopped and taken out, curves read and set, resets.
void drive(zelmar_float_stream* stream, const zelmar_settings* other_settings,
           const zelmar_settings* settings, int channels, long& calls) {
  constexpr size_t kMaxFrames = 1024;
  std::vector<std::vector<float>> buffers(2, std::vector<float>(kMaxFrames));
  std::vector<float> curve(ZELMAR_CURVE_LENGTH);
  std::vector<float> survey(ZELMAR_SURVEY_LENGTH);
  std::mt19937 random(7);
  std::uniform_int_distribution<size_t> piece_size(0, kMaxFrames);
  float* pointers[2] = {buffers[0].data(), buffers[channels - 1].data()};
  long t = 0;
  const auto run = [&](int pieces) {
    for (int p = 0; p < pieces; ++p) {
      const size_t frames = piece_size(random);
      for (size_t i = 0; i < frames; ++i, ++t) {
        buffers[0][i] = static_cast<float>(0.5 * std::sin(t * 0.03));
        buffers[1][i] = t % 5000 == 0 ? NAN : static_cast<float>(0.3 * std::sin(t * 0.011));
      }
      zelmar_float_stream_process(stream, pointers, pointers, frames);
    }
  };
  int windows = 0;
  g_heap_calls = 0;
  g_counting = true;
  run(100);
  zelmar_float_stream_learn(stream, 1);
  run(200);
  zelmar_float_stream_set_settings(stream, other_settings);
  run(100);
  zelmar_float_stream_learn(stream, 0);
  zelmar_float_stream_curve(stream, curve.data());
  run(100);
  zelmar_float_stream_learn(stream, 1);
  run(150);
  zelmar_float_stream_stop_learning(stream, survey.data(), &windows);
  zelmar_float_stream_set_curve(stream, curve.data());
  zelmar_float_stream_set_settings(stream, settings);
  zelmar_float_stream_reset(stream);
  run(150);
  g_counting = false;
  calls = g_heap_calls;
}

class HeapCalls : public testing::TestWithParam<Case> {};

TEST_P(HeapCalls, NoneOnTheMakingThreadNorAnother) {
  const Case c = GetParam();
  zelmar_settings* settings = zelmar_settings_new();
  zelmar_settings* other = zelmar_settings_new();
  const char* preset[] = {"ZedeRU"};
  ASSERT_EQ(zelmar_settings_from_words(other, preset, 1), ZELMAR_OK);
  zelmar_float_stream* stream = zelmar_float_stream_new(settings, c.rate, c.channels, 1024, nullptr);
  ASSERT_NE(stream, nullptr);
  long calls = -1;
  drive(stream, other, settings, c.channels, calls);
  EXPECT_EQ(calls, 0) << "heap calls on the thread that made the stream";
  std::thread audio([&] { drive(stream, other, settings, c.channels, calls); });
  audio.join();
  EXPECT_EQ(calls, 0) << "heap calls on another thread";
  zelmar_float_stream_free(stream);
  zelmar_settings_free(other);
  zelmar_settings_free(settings);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeapCalls,
                         testing::Values(Case{44100, 2}, Case{44100, 1}, Case{48000, 2},
                                         Case{96000, 1}, Case{22050, 2}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::to_string(info.param.rate) + "Hz" +
                                  std::to_string(info.param.channels) + "Channels";
                         });

}  // namespace
