// What the user asks of the finished sound's level: an integrated loudness to reach and a ceiling
// for its true peaks. Either, both or neither.
#pragma once

namespace zelmar {

// The ranges a target and a ceiling are taken in.
constexpr double kLowestLoudnessTarget = -70.0;  // LUFS
constexpr double kHighestLoudnessTarget = -5.0;
constexpr double kLowestPeakCeiling = -9.0;      // dBTP
constexpr double kHighestPeakCeiling = 0.0;
// The ceiling that comes with a loudness target when none is given.
constexpr double kDefaultPeakCeiling = -1.0;

struct LoudnessTarget {
  bool has_loudness = false;
  double loudness_lufs = 0.0;  // integrated loudness (EBU R 128 / ITU-R BS.1770)
  bool has_ceiling = false;
  double ceiling_dbtp = 0.0;   // highest true peak (8x oversampled)

  // True when the run has a loudness stage after the processing.
  bool active() const { return has_loudness || has_ceiling; }
};

}  // namespace zelmar
