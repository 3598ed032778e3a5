// The processing report: which format a file name asks for, the measurements of both sounds, and
// the figures derived from them that both formats show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/loudness.h"
#include "report/report_input.h"

namespace zelmar::report {

enum class ReportFormat { html, json };

// The format a report file name asks for by its ending: ".html" or ".json" (in any letter case);
// nothing for any other name.
std::optional<ReportFormat> report_format_for(std::string_view path);

// Measurements of the input and the output sound, and of the sound before the loudness stage
// when the input has one (has_before_stage_sound).
struct ReportMeasurements {
  LoudnessResult input_loudness;
  LoudnessResult output_loudness;
  LoudnessResult before_stage_loudness;
  std::vector<FrequencyPoint> input_spectrum;   // long-term average, dB per band (spectrum.h)
  std::vector<FrequencyPoint> output_spectrum;
  std::vector<FrequencyPoint> before_stage_spectrum;
};

// Reads the sounds of `input` once each and measures their loudness and spectrum, all at once on
// a thread each when `threads` is above 1 (the figures are the same either way). Returns false
// and sets `error` (one line, naming the file: the first of input, before the stage and output
// that failed) when a file cannot be read or the loudness library cannot measure.
bool measure_sounds(const ReportInput& input, ReportMeasurements& measurements,
                    std::string& error, int threads = 1);

// What loudness normalization on playback to `target_lufs` would do to a sound.
struct PlaybackNormalization {
  double target_lufs;
  double gain_db;               // target - integrated loudness; NaN without a measurement
  double true_peak_after_dbtp;  // the true peak raised or lowered by that gain; NaN as above
};
PlaybackNormalization playback_normalization(const LoudnessResult& loudness, double target_lufs);

// The playback targets the report shows, in LUFS.
constexpr double kPlaybackTargets[] = {-14.0, -16.0};
// True peaks above this level (dBTP) are flagged: the usual ceiling for lossy encoding.
constexpr double kTruePeakCeiling = -1.0;

// One line for a batch log, e.g. for label "in:"
// "loudness in:  -16.2 LUFS integrated, 7.4 LU range, -0.3 dBTP true peak"
// ("no integrated loudness", "no loudness range", "no true peak" for missing values).
std::string loudness_line(std::string_view label, const LoudnessResult& loudness);

// `value` with `decimals` decimals and an explicit sign when `signed_form` (e.g. "+2.3"), using a
// real minus sign U+2212 when `typographic`; "no measurement" for NaN. For the console and pages.
std::string format_number(double value, int decimals, bool signed_form = false,
                          bool typographic = false);

}  // namespace zelmar::report
