/*
 * Fixture helpers. Paths are joined onto the build-time ZELMAR_TEST_DATA folder, raw float files
 * are read whole and rebuilt value by value, and float arrays are compared by their 32-bit
 * patterns.
 */
#include "test_data.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

std::string test_data_path(const std::string& relative) {
  return std::string(ZELMAR_TEST_DATA) + "/" + relative;
}

std::vector<float> load_float32_file(const std::string& relative, size_t count) {
  std::ifstream file(test_data_path(relative), std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so no bytes are read and the size check
  // turns that into an empty result.
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>()};
  // For example, count 3 needs exactly 12 bytes, and 11 or 13 give an empty vector. With count 0
  // an empty result looks the same as a successful read.
  if (bytes.size() != 4 * count) return {};
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) {
    // Assembled byte by byte so that the files read the same on any host byte order.
    const uint32_t pattern = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                             uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
    values[i] = std::bit_cast<float>(pattern);
  }
  return values;
}

BitMismatches compare_bits(const float* actual, const float* expected, size_t count,
                           NanMatch nans) {
  BitMismatches result;
  for (size_t i = 0; i < count; ++i) {
    // Two NaNs pass here whatever their sign and payload, but a NaN against a number still reaches
    // the bit test and differs.
    if (nans == NanMatch::any_nan && std::isnan(actual[i]) && std::isnan(expected[i])) continue;
    if (std::bit_cast<uint32_t>(actual[i]) == std::bit_cast<uint32_t>(expected[i])) continue;
    // The loop runs upward, so `first` is set once, at the lowest mismatch.
    if (result.count == 0) result.first = i;
    ++result.count;
  }
  return result;
}
