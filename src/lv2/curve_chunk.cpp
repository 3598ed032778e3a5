/*
 * Turns a float curve into a byte chunk and back. write_curve_chunk stores a version, a count and
 * each float's raw bits, all little-endian. read_curve_chunk checks size, version and count,
 * copies the bits back and rejects any non-finite value.
 */
#include "lv2/curve_chunk.h"

#include <cmath>
#include <cstring>

namespace zelmar_lv2 {
namespace {

void put_le32(uint32_t value, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t get_le32(const unsigned char* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void write_curve_chunk(const float* curve, size_t values, unsigned char* chunk) {
  put_le32(kCurveChunkVersion, chunk);
  put_le32(static_cast<uint32_t>(values), chunk + 4);
  for (size_t i = 0; i < values; ++i) {
    uint32_t bits;
    // The float goes out as its raw bits rather than through a numeric conversion, so reading it
    // back gives the identical value.
    std::memcpy(&bits, &curve[i], sizeof bits);
    put_le32(bits, chunk + kCurveChunkHeaderBytes + 4 * i);
  }
}

bool read_curve_chunk(const unsigned char* chunk, size_t size, size_t values, float* curve) {
  // Checking the size first keeps every later read inside the chunk.
  if (size != curve_chunk_bytes(values) || get_le32(chunk) != kCurveChunkVersion ||
      get_le32(chunk + 4) != values) {
    return false;
  }
  for (size_t i = 0; i < values; ++i) {
    const uint32_t bits = get_le32(chunk + kCurveChunkHeaderBytes + 4 * i);
    std::memcpy(&curve[i], &bits, sizeof bits);
    if (!std::isfinite(curve[i])) return false;
  }
  return true;
}

}  // namespace zelmar_lv2
