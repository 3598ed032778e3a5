// Integrated loudness (ITU-R BS.1770) from the energies of a sound's gating blocks: the blocks of
// 400 ms every 100 ms, each the mean square of its K-weighted samples summed over the channels.
// Several sounds together are an album: their blocks are gated as one list, as libebur128's
// ebur128_loudness_global_multiple does with their meters. Plain arithmetic, no meter: the blocks
// come from one (k_weighted_meter.h), the gating can then run anywhere.
#pragma once

#include <vector>

namespace zelmar {

// The absolute gate: blocks under -70 LUFS, as an energy, take no part.
double absolute_gate_energy();

// The loudness in LUFS of an energy (-0.691 + 10 log10), as libebur128 computes it.
double energy_to_lufs(double energy);
double lufs_to_energy(double lufs);

// The integrated loudness of the blocks of every sound in `sounds` together: the mean energy of
// the blocks at or above the absolute gate and at or above the relative gate (10 LU under the mean
// of those over the absolute gate). NaN when no block passes the gates (silence, or sound shorter
// than one block).
double gated_loudness(const std::vector<const std::vector<double>*>& sounds);

// The same for one sound.
double gated_loudness(const std::vector<double>& blocks);

}  // namespace zelmar
