// The two kinds of sample a run streams, and their conversion into and out of the processors'
// single-precision channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zelmar {

// 16-bit integers (the exact path: the program's own format, kept bit for bit) or single-precision
// floats with 1.0 at full scale (the float path: every other source, nothing rounded to 16 bits).
enum class SampleType { int16, float32 };

// Bytes of one sample of the type.
constexpr int sample_bytes(SampleType type) { return type == SampleType::int16 ? 2 : 4; }

// The sample type of a C++ type (int16_t or float).
template <class Sample>
constexpr SampleType sample_type_of() {
  static_assert(std::is_same_v<Sample, int16_t> || std::is_same_v<Sample, float>,
                "samples are int16_t or float");
  return std::is_same_v<Sample, int16_t> ? SampleType::int16 : SampleType::float32;
}

// A 16-bit sample s as a float sample: s / 32768, exact (1.0 full scale).
inline float sample16_to_float(int16_t sample) { return static_cast<float>(sample) / 32768.0f; }

// sample16_to_float of `count` samples into `floats`.
inline void samples16_to_floats(const int16_t* samples, size_t count, float* floats) {
  for (size_t i = 0; i < count; ++i) floats[i] = sample16_to_float(samples[i]);
}

// left[f] = window[2f] x scale and right[f] = window[2f + 1] x scale, each product formed in
// double precision and rounded to single precision, for `frames` stereo frames.
void split_channels(const int16_t* window, float scale, int frames, float* left, float* right);

// The same for float samples (the float path). A float times a float is exact in double
// precision, so this is also the single-precision product.
void split_float_channels(const float* window, float scale, int frames, float* left,
                          float* right);

// A float path's output sample from a value z on the scale where the 16-bit path writes z x 32767
// truncated (to_sample16 in dsp/block/dynamics.h): z x 32767 / 32768, rounded to single precision
// once, neither truncated nor saturated, so that a 16-bit source's sound keeps its level; not a
// number gives 0.
float to_float_sample(double z);

// to_float_sample of left[j] and right[j] into out[2j] and out[2j + 1], for `frames` frames.
void interleave_float_samples(const float* left, const float* right, int frames, float* out);

}  // namespace zelmar
