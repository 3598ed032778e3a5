/*
 * Assembles the whole report page as one string. The fixed CSS and the chart CSS go in the head.
 * The body has a header, a run-and-settings section, the loudness tables, an optional
 * loudness-stage section, and the charts. Each helper returns one HTML fragment, a table or a
 * cell, which report_html joins in page order. Numbers go through format_number in typographic
 * form, and non-finite values become "no measurement" cells. Text from outside the program (file
 * names, settings, the measurement note) passes through html_text.
 */
#include "report/report_html.h"

#include <cmath>
#include <cstdio>

#include "common/text_escape.h"
#include "report/report_charts.h"

namespace zelmar::report {
namespace {

constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { margin: 0; background: #f4f5f7; color: #1b1f24;
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }
main { max-width: 1180px; margin: 0 auto; padding: 20px 24px 32px; }
header h1 { font-size: 24px; margin: 0 0 4px; }
header p { margin: 0; color: #4a525c; overflow-wrap: anywhere; }
header .files b { color: #1b1f24; }
section { background: #fff; border: 1px solid #dde1e6; border-radius: 8px; padding: 14px 18px;
  margin-top: 16px; }
h2 { font-size: 18px; margin: 0 0 8px; }
p.note { color: #4a525c; margin: 6px 0 0; font-size: 14px; }
.columns { display: grid; grid-template-columns: repeat(auto-fit, minmax(330px, 1fr)); gap: 8px 28px; }
small { font-size: 13px; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
th, td { text-align: left; padding: 4px 10px 4px 0; border-bottom: 1px solid #eceff2; vertical-align: top; }
td.num, th.num { text-align: right; padding-right: 14px; white-space: nowrap; }
thead th { font-size: 13px; color: #4a525c; font-weight: 600; border-bottom: 2px solid #dde1e6; }
.missing { color: #7a828c; font-style: italic; }
.warn { color: #a33c00; font-weight: 600; }
.ok { color: #1d6b45; }
.swatch { display: inline-block; width: 12px; height: 12px; border-radius: 2px; vertical-align: -1px;
  margin-right: 6px; }
footer { color: #4a525c; font-size: 13px; margin-top: 14px; }
)";

// A value with its unit for a table cell; "—" with a hint where there is no measurement.
std::string cell(double value, const char* unit, int decimals = 1, bool signed_form = false) {
  // A NaN or infinite value becomes a greyed "no measurement" cell instead of a number.
  if (!std::isfinite(value)) {
    return "<td class=\"num missing\" title=\"no measurement\">no measurement</td>";
  }
  return "<td class=\"num\">" + format_number(value, decimals, signed_form, true) + " " + unit +
         "</td>";
}

std::string duration_text(double seconds) {
  char text[64];
  // The duration is shown as minutes:seconds with one decimal, followed by the total seconds. For
  // example, 125.37 s gives whole 125 and minute 2, then 5.37 padded to "05.4", so the text is
  // "2:05.4 (125.4 s)".
  const int whole = static_cast<int>(seconds);
  std::snprintf(text, sizeof text, "%d:%04.1f (%.1f s)", whole / 60,
                seconds - 60.0 * (whole / 60), seconds);
  return text;
}

// With `before_stage`, a column of the sound before the loudness stage between input and output.
std::string loudness_table(const ReportMeasurements& m, bool before_stage) {
  const LoudnessResult& in = m.input_loudness;
  const LoudnessResult& out = m.output_loudness;
  const LoudnessResult& mid = m.before_stage_loudness;
  // One table row holds the value for each sound, plus two units: one for the absolute values and
  // one for the change, since a difference of LUFS values is in LU.
  struct Row {
    const char* name;
    double input;
    double before_stage;
    double output;
    const char* unit;
    const char* change_unit;
  };
  const Row rows[] = {
      {"Integrated loudness", in.integrated_lufs, mid.integrated_lufs, out.integrated_lufs, "LUFS",
       "LU"},
      {"Loudness range", in.range_lu, mid.range_lu, out.range_lu, "LU", "LU"},
      {"True peak", in.true_peak_dbtp, mid.true_peak_dbtp, out.true_peak_dbtp, "dBTP", "dB"},
      {"Sample peak", in.sample_peak_dbfs, mid.sample_peak_dbfs, out.sample_peak_dbfs, "dBFS",
       "dB"},
      {"Maximum short-term loudness", in.max_short_term_lufs, mid.max_short_term_lufs,
       out.max_short_term_lufs, "LUFS", "LU"},
  };
  std::string s =
      "<table class=\"loudness\"><thead><tr><th>Measure</th><th class=\"num\">"
      "<span class=\"swatch\" style=\"background:#0072B2\"></span>Input</th>";
  if (before_stage) {
    s += "<th class=\"num\"><span class=\"swatch\" style=\"background:#E69F00\"></span>"
         "Before the stage</th>";
  }
  s += "<th class=\"num\"><span class=\"swatch\" style=\"background:#D55E00\"></span>Output</th>"
       "<th class=\"num\">Change</th></tr></thead><tbody>\n";
  for (const Row& row : rows) {
    s += "<tr><th>" + std::string(row.name) + "</th>" + cell(row.input, row.unit) +
         (before_stage ? cell(row.before_stage, row.unit) : "") + cell(row.output, row.unit) +
         cell(row.output - row.input, row.change_unit, 1, true) + "</tr>\n";
  }
  return s + "</tbody></table>\n";
}

std::string peak_verdict(double true_peak) {
  if (!std::isfinite(true_peak)) return "<td class=\"num missing\">no measurement</td>";
  // Only peaks strictly above the ceiling are flagged; a true peak of exactly -1.0 dBTP shows as
  // "no".
  return true_peak > kTruePeakCeiling ? "<td class=\"num warn\">yes</td>"
                                      : "<td class=\"num ok\">no</td>";
}

std::string normalization_cell(const LoudnessResult& loudness, double target) {
  // For example, an integrated loudness of -20.5 LUFS with target -14 gives +6.5 dB. The peak
  // after that gain is shown only when it is finite, and in warning style above the ceiling.
  const PlaybackNormalization n = playback_normalization(loudness, target);
  if (!std::isfinite(n.gain_db)) return "<td class=\"num missing\">no measurement</td>";
  std::string s = "<td class=\"num\">" + format_number(n.gain_db, 1, true, true) + " dB";
  if (std::isfinite(n.true_peak_after_dbtp)) {
    const bool over = n.true_peak_after_dbtp > kTruePeakCeiling;
    s += std::string("<br><small class=\"") + (over ? "warn" : "ok") + "\">peak then " +
         format_number(n.true_peak_after_dbtp, 1, false, true) + " dBTP</small>";
  }
  return s + "</td>";
}

std::string normalization_table(const ReportMeasurements& m) {
  std::string s =
      "<table class=\"normalization\"><thead><tr><th>Normalization on playback</th>"
      "<th class=\"num\">Input</th><th class=\"num\">Output</th></tr></thead><tbody>\n";
  // Adds one row per playback target in kPlaybackTargets, in that order.
  for (const double target : kPlaybackTargets) {
    s += "<tr><th>Gain to " + format_number(target, 0, false, true) + " LUFS</th>" +
         normalization_cell(m.input_loudness, target) +
         normalization_cell(m.output_loudness, target) + "</tr>\n";
  }
  // This label writes the ceiling out as text, so a change to kTruePeakCeiling needs this label
  // and the page note below changed to match.
  s += "<tr><th>True peak above \xE2\x88\x92" "1 dBTP</th>" +
       peak_verdict(m.input_loudness.true_peak_dbtp) +
       peak_verdict(m.output_loudness.true_peak_dbtp) + "</tr>\n";
  return s + "</tbody></table>\n";
}

std::string run_table(const ReportInput& input) {
  std::string s = "<table class=\"run\"><tbody>\n";
  s += "<tr><th>Input file</th><td>" + html_text(input.input_name) + "</td></tr>\n";
  s += "<tr><th>Output file</th><td>" + html_text(input.output_name) + "</td></tr>\n";
  s += "<tr><th>Duration</th><td>" + duration_text(input.duration_seconds) + "</td></tr>\n";
  std::string speed;
  // The speed appears only when both times are positive, which avoids dividing by zero. For
  // example, 300 s of sound processed in 6 s gives a ratio of 50.
  if (input.processing_seconds > 0 && input.duration_seconds > 0) {
    speed = " (" + format_number(input.duration_seconds / input.processing_seconds, 0) +
            " \xC3\x97 real time)";
  }
  s += "<tr><th>Processing time</th><td>" + format_number(input.processing_seconds, 2) + " s" +
       speed + "</td></tr>\n";
  s += "<tr><th>Crossover</th><td>" + format_number(input.crossover_hz, 0) + " Hz</td></tr>\n";
  return s + "</tbody></table>\n";
}

std::string loudness_stage_table(const LoudnessStageFigures& st) {
  std::string s = "<table class=\"run\"><tbody>\n";
  s += "<tr><th>Loudness target</th>" + cell(st.target_lufs, "LUFS") + "</tr>\n";
  s += "<tr><th>True-peak ceiling</th>" + cell(st.ceiling_dbtp, "dBTP") + "</tr>\n";
  s += "<tr><th>Gain</th>" + cell(st.gain_db, "dB", 1, true) + "</tr>\n";
  // The limiter row depends on the limited flag: its deepest reduction and the share of limited
  // samples, or a note that the gain alone sufficed.
  if (st.limited) {
    s += "<tr><th>Limiter</th><td class=\"num\">deepest " +
         format_number(st.deepest_limiting_db, 1, false, true) + " dB, " +
         format_number(st.limited_percent, 1, false, true) + " % of samples</td></tr>\n";
  } else {
    s += "<tr><th>Limiter</th><td>not needed: the gain alone (linear)</td></tr>\n";
  }
  s += "<tr><th>Written: integrated loudness</th>" + cell(st.output_lufs, "LUFS") + "</tr>\n";
  s += "<tr><th>Written: true peak</th>" + cell(st.output_true_peak_dbtp, "dBTP") + "</tr>\n";
  return s + "</tbody></table>\n";
}

std::string settings_table(const ReportInput& input) {
  std::string s = "<table class=\"settings\"><tbody>\n";
  for (const SettingRow& row : input.settings) {
    // A setting with an empty name is a standalone note. It spans both columns in warning style.
    if (row.name.empty()) {
      s += "<tr><td colspan=\"2\" class=\"warn\">" + html_text(row.value) + "</td></tr>\n";
    } else {
      s += "<tr><th>" + html_text(row.name) + "</th><td>" + html_text(row.value) +
           "</td></tr>\n";
    }
  }
  return s + "</tbody></table>\n";
}

}  // namespace

std::string report_html(const ReportInput& input, const ReportMeasurements& m) {
  // The Content-Security-Policy meta tag allows nothing but inline styles, so the page loads no
  // scripts or outside resources.
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  s += "<title>zelmar2 report: " + html_text(input.input_name) + "</title>\n";
  s += "<style>" + std::string(kStyle) + chart_style_sheet() +
       "</style>\n</head>\n<body>\n<main>\n";
  s += "<header><h1>zelmar2 processing report</h1><p class=\"files\"><b>" +
       html_text(input.input_name) + "</b> \xE2\x86\x92 <b>" + html_text(input.output_name) +
       "</b></p>";
  // The measurement note appears only when there is one.
  if (!input.measurement_note.empty()) {
    s += "<p class=\"note\">" + html_text(input.measurement_note) + "</p>";
  }
  s += "</header>\n";

  s += "<section><div class=\"columns\"><div><h2>Run</h2>" + run_table(input) +
       "</div><div><h2>Settings</h2>" + settings_table(input) + "</div></div></section>\n";

  s += "<section><h2>Loudness (EBU R 128)</h2><div class=\"columns\"><div>" +
       loudness_table(m, input.has_before_stage_sound) +
       "</div><div>" + normalization_table(m) + "</div></div>\n";
  s += "<p class=\"note\">Normalization: the gain a player aiming at that loudness would "
       "apply (positive: turned up) and the true peak after it; peaks above \xE2\x88\x92" "1 dBTP "
       "in orange. "
       "\xE2\x80\x9CNo measurement\xE2\x80\x9D: silence, or too little sound to measure.</p>"
       "</section>\n";

  // The loudness-stage section appears only when there was a stage. Its closing note depends on
  // whether a before-stage sound was measured, since that decides what the Output figures
  // describe.
  if (input.has_loudness_stage) {
    s += "<section><h2>Loudness target</h2>" + loudness_stage_table(input.loudness_stage) +
         "<p class=\"note\">After the processing, one gain brings the sound to the target; "
         "where it would lift a true peak over the ceiling, a limiter holds the peaks under it. " +
         std::string(input.has_before_stage_sound
                         ? "Output, in the figures and charts, is the sound as this stage wrote "
                           "it; \xE2\x80\x9C" "Before the stage\xE2\x80\x9D is the sound the "
                           "processing gave it."
                         : "The figures above this section are of the sound before this stage.") +
         "</p></section>\n";
  }

  s += "<section><h2>Short-term loudness</h2>" + short_term_chart(input, m) +
       "<p class=\"note\">Loudness of the 3 s before each moment, every 0.5 s; dashed: the "
       "integrated loudness.</p></section>\n";

  s += "<section><h2>Average spectrum</h2>" + spectrum_chart(input, m);
  // The equalizer chart sits inside the spectrum section and appears only when a correction curve
  // exists.
  if (!input.eq_correction.empty()) {
    s += "<h2>Automatic equalizer</h2>" + eq_chart(input) +
         "<p class=\"note\">The correction the equalizer applies at each frequency, from its "
         "survey of the whole input (before the tilt and the band gains).</p>";
  }
  s += "</section>\n";

  s += "<section><h2>Gain reduction</h2>" + gain_chart(input) +
       "<p class=\"note\">The deepest gain of each band\xE2\x80\x99s compressor in each stretch "
       "of " + format_number(input.gain_interval_seconds * 1000, 0) +
       " ms; 0 dB: no compression. The compressors start at \xE2\x88\x92" "20 dB and release "
       "from there.</p></section>\n";

  // The footer names the loudness library version and the measuring methods behind the figures.
  s += "<footer>Loudness measured with libebur128 " + ebur128_version() +
       " (ITU-R BS.1770), true peaks at 8 points per sample. Spectrum: Hann windows of 16,384 samples, averaged over the "
       "channels; 0 dB is a full-scale sine.</footer>\n";
  s += "</main>\n</body>\n</html>\n";
  return s;
}

}  // namespace zelmar::report
