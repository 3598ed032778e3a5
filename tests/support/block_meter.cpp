#include "block_meter.h"

#include <algorithm>
#include <cmath>

#include "dsp/loudness/gated_loudness.h"

namespace zelmar {
namespace {

// A block spans four steps of 100 ms.
constexpr size_t kStepsPerBlock = 4;

}  // namespace

void BlockMeter::Deleter::operator()(ebur128_state* state) const { ebur128_destroy(&state); }

BlockMeter::BlockMeter(int channels, int rate)
    : meter_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                          EBUR128_MODE_M)),
      channels_(static_cast<size_t>(channels)),
      // The library's own step: (rate + 5) / 10 frames.
      step_frames_(static_cast<size_t>((rate + 5) / 10)) {}

BlockMeter::~BlockMeter() = default;

// The library computes a gating block whenever a whole step has been added after the first
// block's four; its momentary loudness right then is that block's loudness, computed by the same
// code over the same 400 ms. So the frames go in step by step and each block is read as it ends.
bool BlockMeter::add(const float* frames, size_t count) {
  if (!meter_) return false;
  const double gate = absolute_gate_energy();
  while (count > 0) {
    const size_t piece = std::min(count, step_frames_ - step_filled_);
    if (ebur128_add_frames_float(meter_.get(), frames, piece) != EBUR128_SUCCESS) return false;
    frames += piece * channels_;
    count -= piece;
    step_filled_ += piece;
    if (step_filled_ < step_frames_) continue;
    step_filled_ = 0;
    if (++steps_ < kStepsPerBlock) continue;
    double lufs = 0.0;
    if (ebur128_loudness_momentary(meter_.get(), &lufs) != EBUR128_SUCCESS) return false;
    if (!std::isfinite(lufs)) continue;
    const double energy = lufs_to_energy(lufs);
    if (energy >= gate) blocks_.push_back(energy);
  }
  return true;
}

}  // namespace zelmar
