/*
 * Builds the processing report as JSON text by plain string concatenation, with a fixed key order
 * and fixed indentation. `number` and `array` format every numeric value. `loudness_object` writes
 * one loudness result together with its normalization entries. `report_json` walks the input and
 * the measurements in document order. One flag, `has_before_stage_sound`, decides whether each
 * before-stage entry is an object or null. The frequency and timing axes are written once and
 * shared by the series that follow them.
 */
#include "report/report_json.h"

#include <cmath>
#include <cstdio>

#include "report/spectrum.h"
#include "common/text_escape.h"

namespace zelmar::report {
namespace {

// Every numeric value in the document goes through here. It uses two decimals unless a caller asks
// for another count: three for the durations, one for band frequencies and six for the
// gain-reduction interval.
std::string number(double value, int decimals = 2) { return json_number(value, decimals); }

template <typename Values, typename Pick>
std::string array(const Values& values, Pick pick, int decimals = 2) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += number(pick(values[i]), decimals);
  }
  return out + "]";
}

// `indent` is the indentation of the key that owns this object. The inner keys sit two spaces
// further in, and the closing brace lines up with the key, while the opening brace follows the key
// on its own line.
std::string loudness_object(const LoudnessResult& l, const char* indent) {
  const std::string in = indent;
  std::string out = "{\n";
  out += in + "  \"integrated_lufs\": " + number(l.integrated_lufs) + ",\n";
  out += in + "  \"range_lu\": " + number(l.range_lu) + ",\n";
  out += in + "  \"true_peak_dbtp\": " + number(l.true_peak_dbtp) + ",\n";
  out += in + "  \"sample_peak_dbfs\": " + number(l.sample_peak_dbfs) + ",\n";
  out += in + "  \"max_short_term_lufs\": " + number(l.max_short_term_lufs) + ",\n";
  // Null when the true peak is not finite. Otherwise the comparison is strict, so a peak exactly
  // at kTruePeakCeiling gives false.
  out += in + "  \"true_peak_above_ceiling\": " +
         (std::isfinite(l.true_peak_dbtp) ? (l.true_peak_dbtp > kTruePeakCeiling ? "true" : "false")
                                          : "null") +
         ",\n";
  out += in + "  \"normalization\": [";
  bool first = true;
  // Writes one entry per kPlaybackTargets value, in that order, each computed from this result by
  // playback_normalization. `first` keeps the separator off the first entry.
  for (const double target : kPlaybackTargets) {
    const PlaybackNormalization n = playback_normalization(l, target);
    out += first ? "" : ", ";
    first = false;
    out += "{\"target_lufs\": " + number(n.target_lufs) + ", \"gain_db\": " + number(n.gain_db) +
           ", \"true_peak_after_dbtp\": " + number(n.true_peak_after_dbtp) + "}";
  }
  out += "]\n" + in + "}";
  return out;
}

const auto kDb = [](double value) { return value; };

}  // namespace

std::string report_json(const ReportInput& input, const ReportMeasurements& m) {
  std::string out = "{\n";
  out += "  \"report\": \"zelmar2 processing report\",\n  \"version\": 1,\n";
  out += "  \"files\": {\"input\": " + json_string(input.input_name) +
         ", \"output\": " + json_string(input.output_name) + "},\n";
  // An empty note is written as null rather than as an empty string.
  out += "  \"measurement_note\": " +
         (input.measurement_note.empty() ? "null" : json_string(input.measurement_note)) + ",\n";
  out += "  \"settings\": [";
  // Each setting goes on its own line. An empty list still closes the array on the next line.
  for (size_t i = 0; i < input.settings.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"name\": " + json_string(input.settings[i].name) +
           ", \"value\": " + json_string(input.settings[i].value) + "}";
  }
  out += "\n  ],\n";
  out += "  \"duration_seconds\": " + number(input.duration_seconds, 3) + ",\n";
  out += "  \"processing_seconds\": " + number(input.processing_seconds, 3) + ",\n";
  out += "  \"crossover_hz\": " + number(input.crossover_hz) + ",\n";
  // This one flag decides all three before-stage entries (loudness, short-term series and
  // spectrum), so they are either all present or all null.
  const bool before_stage = input.has_before_stage_sound;
  out += "  \"loudness\": {\n    \"input\": " + loudness_object(m.input_loudness, "    ") +
         ",\n    \"before_loudness_stage\": " +
         (before_stage ? loudness_object(m.before_stage_loudness, "    ") : "null") +
         ",\n    \"output\": " + loudness_object(m.output_loudness, "    ") + "\n  },\n";
  if (input.has_loudness_stage) {
    const LoudnessStageFigures& st = input.loudness_stage;
    out += "  \"loudness_stage\": {\"target_lufs\": " + number(st.target_lufs) +
           ", \"ceiling_dbtp\": " + number(st.ceiling_dbtp) + ", \"gain_db\": " +
           number(st.gain_db) + ", \"limited\": " + (st.limited ? "true" : "false") +
           ", \"deepest_limiting_db\": " + number(st.deepest_limiting_db) +
           ", \"limited_percent\": " + number(st.limited_percent) +
           ", \"output_integrated_lufs\": " + number(st.output_lufs) +
           ", \"output_true_peak_dbtp\": " + number(st.output_true_peak_dbtp) + "},\n";
  } else {
    out += "  \"loudness_stage\": null,\n";
  }
  // Start and interval come from the input's short-term series only. The before-stage and output
  // series are written under that same timing.
  const LoudnessResult& li = m.input_loudness;
  out += "  \"short_term\": {\"window_seconds\": 3, \"start_seconds\": " +
         number(li.short_term_start_seconds) +
         ", \"interval_seconds\": " + number(li.short_term_interval_seconds) + ",\n";
  out += "    \"input_lufs\": " + array(li.short_term_lufs, kDb) + ",\n";
  out += "    \"before_loudness_stage_lufs\": " +
         (before_stage ? array(m.before_stage_loudness.short_term_lufs, kDb) : "null") + ",\n";
  out += "    \"output_lufs\": " + array(m.output_loudness.short_term_lufs, kDb) + "\n  },\n";
  // These pickers split each band point into its frequency and its level, so one band list yields
  // both arrays.
  const auto hz = [](const FrequencyPoint& p) { return p.hz; };
  const auto db = [](const FrequencyPoint& p) { return p.db; };
  // The band frequencies come from the input spectrum alone. The before-stage and output dB arrays
  // are paired with them by position.
  out += "  \"spectrum\": {\n    \"frequencies_hz\": " + array(m.input_spectrum, hz, 1) + ",\n";
  out += "    \"input_db\": " + array(m.input_spectrum, db) + ",\n";
  out += "    \"before_loudness_stage_db\": " +
         (before_stage ? array(m.before_stage_spectrum, db) : "null") + ",\n";
  out += "    \"output_db\": " + array(m.output_spectrum, db) + "\n  },\n";
  // An empty correction is written as null. Otherwise its own points supply the frequencies,
  // separately from the spectrum's.
  if (input.eq_correction.empty()) {
    out += "  \"eq_correction\": null,\n";
  } else {
    out += "  \"eq_correction\": {\n    \"frequencies_hz\": " +
           array(input.eq_correction, hz, 1) + ",\n";
    out += "    \"db\": " + array(input.eq_correction, db) + "\n  },\n";
  }
  out += "  \"gain_reduction\": {\"interval_seconds\": " +
         number(input.gain_interval_seconds, 6) + ", \"series\": [";
  // Every gain-reduction series is read against the single interval written just above. An empty
  // list still closes the array on the next line.
  for (size_t i = 0; i < input.gain_reduction.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"name\": " + json_string(input.gain_reduction[i].name) +
           ", \"db\": " + array(input.gain_reduction[i].db, kDb) + "}";
  }
  out += "\n  ]},\n";
  out += "  \"loudness_library\": " + json_string("libebur128 " + ebur128_version()) +
         "\n}\n";
  return out;
}

}  // namespace zelmar::report
