// What the loudness stage after the processing did (the codec helper runs it, see
// loudness_stage.h): the figures of its console line, of the processing report, and of the line
// that carries them from the helper to the program.
#pragma once

#include <string>
#include <vector>

namespace zelmar {

// What the stage did, for the console line and the report. Loudness values are NaN where there is
// no measurement (silence, or under 0.4 s of sound); the true peak is -infinity for silence.
struct LoudnessOutcome {
  bool measured = false;         // the input to the stage had a measurable loudness
  double input_lufs = 0.0;       // the processed sound before the stage
  double input_true_peak_dbtp = 0.0;
  double gain_db = 0.0;          // the one gain applied (before any limiting)
  bool limited = false;          // a limiter held the true peaks under the ceiling
  double deepest_limiting_db = 0.0;  // the limiter's largest reduction, dB (positive)
  double limited_percent = 0.0;  // share of frames the limiter reduced, %
  double output_lufs = 0.0;      // the sound as written, before quantisation
  double output_true_peak_dbtp = 0.0;
};

// "loudness: -19.6 -> -14.0 LUFS, gain +5.6 dB, limited (max 2.1 dB, 0.8 % of samples), true peak
// -1.1 dBTP", or with "linear" in place of the limiter's part.
std::string loudness_outcome_line(const LoudnessOutcome& outcome);

// The outcome in one line of numbers for the helper's report, and back.
std::string loudness_outcome_fields(const LoudnessOutcome& outcome);
bool parse_loudness_outcome(const std::string& fields, LoudnessOutcome& outcome);

// The energies of a sound's gating blocks (gated_loudness.h) in one line of numbers, and back
// (false for anything but numbers).
std::string block_energies_text(const std::vector<double>& blocks);
bool parse_block_energies(const std::string& text, std::vector<double>& blocks);

}  // namespace zelmar
