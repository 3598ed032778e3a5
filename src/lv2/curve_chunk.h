// The learned equalizer curve as the plug-in saves it with a session: a small header (the
// format's version and the number of values, each a little-endian 32-bit integer) followed by the
// values as little-endian 32-bit floats, so that the curve comes back bit for bit on any machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmar_lv2 {

constexpr uint32_t kCurveChunkVersion = 1;
constexpr size_t kCurveChunkHeaderBytes = 8;

// The chunk's size for `values` floats.
constexpr size_t curve_chunk_bytes(size_t values) { return kCurveChunkHeaderBytes + 4 * values; }

// Writes `values` floats of `curve` into `chunk` (curve_chunk_bytes(values) long).
void write_curve_chunk(const float* curve, size_t values, unsigned char* chunk);

// Reads a chunk of `size` bytes into `curve` (room for `values` floats). Returns false, leaving
// `curve` in an unspecified state, unless the chunk is of this version, holds exactly `values`
// values and every one of them is finite.
bool read_curve_chunk(const unsigned char* chunk, size_t size, size_t values, float* curve);

}  // namespace zelmar_lv2
