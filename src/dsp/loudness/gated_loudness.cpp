/*
 * Gates block energies in two passes over every sound's blocks. The first pass takes the mean of
 * the blocks at or above the absolute gate, which sets a relative gate 10 LU lower. The second
 * pass averages the blocks that pass both gates and converts that mean to LUFS.
 */
#include "dsp/loudness/gated_loudness.h"

#include <cmath>
#include <limits>

namespace zelmar {
namespace {

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kRelativeGateLu = -10.0;
constexpr double kLufsOffset = -0.691;

}  // namespace

double absolute_gate_energy() { return lufs_to_energy(kAbsoluteGateLufs); }

// log(e)/log(10) is log10(e), so an energy of 1 gives -0.691 LUFS; an energy of 0 gives minus
// infinity.
double energy_to_lufs(double energy) { return 10.0 * (std::log(energy) / std::log(10.0)) + kLufsOffset; }

double lufs_to_energy(double lufs) { return std::pow(10.0, (lufs - kLufsOffset) / 10.0); }

double gated_loudness(const std::vector<const std::vector<double>*>& sounds) {
  const double absolute_gate = absolute_gate_energy();
  double sum = 0.0;
  size_t count = 0;
  for (const std::vector<double>* blocks : sounds) {
    for (const double energy : *blocks) {
      if (energy >= absolute_gate) {
        sum += energy;
        ++count;
      }
    }
  }
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  // pow(10, -1) is 0.1, so a mean energy of 0.02 sets the relative gate at 0.002, 10 LU under the
  // mean.
  const double relative_gate = sum / static_cast<double>(count) * std::pow(10.0, kRelativeGateLu / 10.0);
  double gated = 0.0;
  size_t gated_count = 0;
  for (const std::vector<double>* blocks : sounds) {
    for (const double energy : *blocks) {
      if (energy >= absolute_gate && energy >= relative_gate) {
        gated += energy;
        ++gated_count;
      }
    }
  }
  if (gated_count == 0) return std::numeric_limits<double>::quiet_NaN();
  return energy_to_lufs(gated / static_cast<double>(gated_count));
}

// Wraps the single list as a one-element list of pointers, valid only for this call.
double gated_loudness(const std::vector<double>& blocks) { return gated_loudness({&blocks}); }

}  // namespace zelmar
