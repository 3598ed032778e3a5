// What the user asks of the finished sound's level: an integrated loudness to reach and a ceiling
// for its true peaks. Either, both or neither; and for a batch of files, an album's one gain and
// the figures its summary shows.
#pragma once

namespace zelmar {

// The ranges a target and a ceiling are taken in.
constexpr double kLowestLoudnessTarget = -70.0;  // LUFS
constexpr double kHighestLoudnessTarget = -5.0;
constexpr double kLowestPeakCeiling = -9.0;      // dBTP
constexpr double kHighestPeakCeiling = 0.0;
// The ceiling that comes with a loudness target when none is given.
constexpr double kDefaultPeakCeiling = -1.0;

// What the loudness stage measures and hands back besides what its target needs.
enum class LoudnessMeasure {
  target,       // only what the target needs (no stage without one)
  figures,      // the written sound's loudness and true peak, also without a target
  blocks,       // those, and the energies of its gating blocks (an album's loudness)
  blocks_only,  // the figures and blocks of the processed sound, writing nothing
};

struct LoudnessTarget {
  bool has_loudness = false;
  double loudness_lufs = 0.0;  // integrated loudness (EBU R 128 / ITU-R BS.1770)
  bool has_ceiling = false;
  double ceiling_dbtp = 0.0;   // highest true peak (8x oversampled)
  // A gain to apply as it is, in place of a loudness to reach: an album's one gain for every
  // track. Not with has_loudness.
  bool has_gain = false;
  double gain_db = 0.0;
  LoudnessMeasure measure = LoudnessMeasure::target;

  // True when the stage changes the level: it reads the processed sound more than once.
  bool changes_level() const { return has_loudness || has_ceiling || has_gain; }
  // True when the run has a loudness stage after the processing.
  bool active() const { return changes_level() || measure != LoudnessMeasure::target; }
  // True when the stage takes the processed sound before any quantisation: when it changes the
  // level (the sound is quantised once, at its end), and for an album's first look, which must see
  // the sound the level change will. A stage that only measures sees the sound as it is written.
  bool keeps_float() const { return changes_level() || measure == LoudnessMeasure::blocks_only; }
};

}  // namespace zelmar
