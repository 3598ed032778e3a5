#include "dsp/quantize_threads.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace zelmar {
namespace {

// A thread is worth starting for no fewer samples than this (about a tenth of a second of stereo).
constexpr size_t kFewestPerThread = size_t{1} << 13;

}  // namespace

void dither_to_16_bits_on_threads(const float* samples, size_t count, Dither& dither,
                                  int16_t* out, int threads) {
  const size_t pieces = std::clamp<size_t>(count / kFewestPerThread, 1,
                                           static_cast<size_t>(std::max(threads, 1)));
  const size_t piece = count / pieces;  // the last piece also takes the remainder
  std::vector<Dither> starts(pieces, dither);
  for (size_t p = 1; p < pieces; ++p) {
    starts[p] = starts[p - 1];
    starts[p].skip(piece);
  }
  const auto round_piece = [&](size_t p) {
    const size_t first = p * piece;
    const size_t length = p + 1 == pieces ? count - first : piece;
    dither_to_16_bits(samples + first, length, starts[p], out + first);
  };
  std::vector<std::thread> workers;
  size_t p = 1;
  try {
    workers.reserve(pieces - 1);
    for (; p < pieces; ++p) workers.emplace_back(round_piece, p);
  } catch (const std::exception&) {
    // No thread to be had: the pieces not yet started are rounded here.
  }
  for (size_t rest = p; rest < pieces; ++rest) round_piece(rest);
  round_piece(0);
  for (std::thread& worker : workers) worker.join();
  dither = starts[pieces - 1];
}

}  // namespace zelmar
