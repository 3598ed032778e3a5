/*
 * Builds each report chart as a Chart description (axes, line series, markers) and passes it to
 * svg_chart, which turns it into inline SVG. The four public builders share the helpers above
 * them. value_range finds the finite extremes across several series. level_axis rounds those
 * extremes to a step and picks the ticks. time_axis and frequency_axis fix the x axes, and times
 * and band_values turn measurements into matching x and y vectors. NaN values are left out of the
 * scaling, and each builder falls back to fixed bounds when no finite value exists.
 * chart_style_sheet returns the CSS classes that this SVG uses.
 */
#include "report/report_charts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/svg_chart.h"

namespace zelmar::report {
namespace {

// Okabe-Ito colours, distinguishable with the common colour-vision deficiencies.
constexpr const char* kBlue = "#0072B2";
constexpr const char* kVermillion = "#D55E00";
constexpr const char* kSkyBlue = "#56B4E9";
constexpr const char* kOrange = "#E69F00";
constexpr const char* kGreen = "#009E73";
constexpr const char* kPurple = "#CC79A7";

constexpr const char* kChartStyle = R"(
svg.chart { display: block; width: 100%; height: auto; margin-top: 6px; }
svg.chart text { font: 14px system-ui, -apple-system, "Segoe UI", Roboto, Arial, sans-serif; fill: #1b1f24; }
svg.chart .plot { fill: #fff; stroke: #9aa3ad; }
svg.chart .grid line { stroke: #e2e6ea; }
svg.chart .grid.minor line { stroke: #f2f4f6; }
svg.chart .ticks text { font-size: 13px; fill: #4a525c; }
svg.chart .ticks.x text, svg.chart .axis-title { text-anchor: middle; }
svg.chart .ticks.y text { text-anchor: end; }
svg.chart .axis-title { font-weight: 600; }
svg.chart .series { fill: none; stroke-linejoin: round; stroke-linecap: round; }
svg.chart .marker { stroke-width: 2; stroke-dasharray: 7 5; }
svg.chart .marker-label { font-size: 13px; font-weight: 600; }
)";

// Finite minimum and maximum over some series; false when there is no finite value.
bool value_range(const std::vector<const std::vector<double>*>& series, double& low, double& high) {
  // Low starts at +infinity and high at -infinity, so the first finite value replaces both. With
  // no finite value, low stays above high and the function returns false.
  low = std::numeric_limits<double>::infinity();
  high = -low;
  for (const auto* values : series) {
    for (const double v : *values) {
      // NaN and infinite values, such as stretches too quiet to measure, are skipped so they
      // cannot stretch the axis.
      if (!std::isfinite(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  return low <= high;
}

ChartAxis time_axis(double duration) {
  ChartAxis axis;
  axis.title = "Time (s)";
  axis.min = 0;
  // A zero or negative duration gives the range 0..1, so the axis never collapses to one point.
  axis.max = duration > 0 ? duration : 1;
  axis.ticks = nice_ticks(axis.min, axis.max, 10);
  return axis;
}

ChartAxis level_axis(const char* title, double low, double high, double step) {
  ChartAxis axis;
  axis.title = title;
  // Rounds the bounds outward to multiples of step. For example, low -23.4 and high 1.2 with step
  // 5 give -25..5.
  axis.min = std::floor(low / step) * step;
  axis.max = std::ceil(high / step) * step;
  // Equal bounds after rounding (for example low = high = 0) become min..min + step, so the range
  // is never empty.
  if (axis.max <= axis.min) axis.max = axis.min + step;
  axis.ticks = nice_ticks(axis.min, axis.max, 8);
  // When neighbouring ticks are less than 1 apart, the labels get one decimal so that two ticks do
  // not show the same whole number.
  if (axis.ticks.size() >= 2 && axis.ticks[1] - axis.ticks[0] < 1) axis.decimals = 1;
  return axis;
}

ChartAxis frequency_axis() {
  ChartAxis axis;
  axis.title = "Frequency (Hz)";
  axis.min = 20;
  axis.max = 20000;
  axis.logarithmic = true;
  axis.frequency_labels = true;
  axis.ticks = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
  // Minor ticks go at 3, 4, 6, 7, 8 and 9 times each decade, strictly inside 20..20000. Decade 10
  // gives 30..90; decade 10000 gives none, since 30000 and up lie outside the range.
  for (double decade = 10; decade <= 10000; decade *= 10) {
    for (const int m : {3, 4, 6, 7, 8, 9}) {
      if (m * decade > 20 && m * decade < 20000) axis.minor_ticks.push_back(m * decade);
    }
  }
  return axis;
}

std::vector<double> times(size_t count, double start, double interval) {
  std::vector<double> x(count);
  // The x value of sample i is start + i × interval. For example, start 3 and interval 0.5 give 3,
  // 3.5, 4 and so on.
  for (size_t i = 0; i < count; ++i) x[i] = start + static_cast<double>(i) * interval;
  return x;
}

std::vector<double> band_values(const std::vector<FrequencyPoint>& points, bool frequencies) {
  std::vector<double> values;
  // With frequencies true it takes hz (the x values), otherwise db (the y values). Two calls on
  // the same points give x and y vectors of equal length in the same order.
  for (const FrequencyPoint& p : points) values.push_back(frequencies ? p.hz : p.db);
  return values;
}

// Marks the crossover frequency on a frequency chart.
void add_crossover(const ReportInput& input, Chart& chart) {
  // Only a crossover strictly inside the frequency axis is marked, so 0 or an out-of-range value
  // adds no marker.
  if (input.crossover_hz > 20 && input.crossover_hz < 20000) {
    chart.markers.push_back({input.crossover_hz,
                             "crossover " + format_number(input.crossover_hz, 0) + " Hz",
                             kPurple});
  }
}

}  // namespace

std::string short_term_chart(const ReportInput& input, const ReportMeasurements& m) {
  const LoudnessResult& in = m.input_loudness;
  const LoudnessResult& out = m.output_loudness;
  Chart chart;
  chart.id = "short-term";
  chart.caption = "Short-term loudness of input and output over time";
  chart.x_axis = time_axis(input.duration_seconds);
  double low = 0;
  double high = 0;
  // The scaling includes the before-stage series as well as input and output. With no finite value
  // at all, it uses -40..0 LUFS.
  if (!value_range({&in.short_term_lufs, &out.short_term_lufs,
                    &m.before_stage_loudness.short_term_lufs},
                   low, high)) {
    low = -40;
    high = 0;
  }
  // Pads 2 LU on each side and clamps the result to -70..3. For example, -31.4..-8.2 becomes
  // -33.4..-6.2, which rounds to -35..-5 with step 5.
  chart.y_axis = level_axis("Short-term loudness (LUFS)", std::max(low - 2, -70.0),
                            std::min(high + 2, 3.0), 5);
  chart.lines.push_back({"Input", kBlue, 1.8, "",
                         times(in.short_term_lufs.size(), in.short_term_start_seconds,
                               in.short_term_interval_seconds),
                         in.short_term_lufs});
  if (input.has_before_stage_sound) {
    const LoudnessResult& before = m.before_stage_loudness;
    chart.lines.push_back({"Before the loudness stage", kOrange, 1.6, "6 3",
                           times(before.short_term_lufs.size(), before.short_term_start_seconds,
                                 before.short_term_interval_seconds),
                           before.short_term_lufs});
  }
  chart.lines.push_back({"Output", kVermillion, 2.2, "",
                         times(out.short_term_lufs.size(), out.short_term_start_seconds,
                               out.short_term_interval_seconds),
                         out.short_term_lufs});
  const double end = chart.x_axis.max;
  // Each integrated loudness is a two-point horizontal line from 0 to the end of the x axis.
  chart.lines.push_back({"Input, integrated", kBlue, 1.5, "3 4", {0, end},
                         {in.integrated_lufs, in.integrated_lufs}});
  chart.lines.push_back({"Output, integrated", kVermillion, 1.5, "3 4", {0, end},
                         {out.integrated_lufs, out.integrated_lufs}});
  return svg_chart(chart);
}

std::string spectrum_chart(const ReportInput& input, const ReportMeasurements& m) {
  Chart chart;
  chart.id = "spectrum";
  chart.caption = "Long-term average spectrum of input and output";
  chart.x_axis = frequency_axis();
  const std::vector<double> in_db = band_values(m.input_spectrum, false);
  const std::vector<double> out_db = band_values(m.output_spectrum, false);
  const std::vector<double> before_db = band_values(m.before_stage_spectrum, false);
  double low = 0;
  double high = 0;
  if (!value_range({&in_db, &out_db, &before_db}, low, high)) high = 0;
  // The top is the highest level plus 3 dB, rounded up to a multiple of 10. For example, a high of
  // -12.5 gives a top of 0.
  const double top = std::ceil((high + 3) / 10) * 10;
  // The bottom is 3 dB under the lowest level, but never more than 90 dB below the top. For
  // example, a low of -95 with top 0 gives -90.
  chart.y_axis = level_axis("Average level (dB, 1/12 octave)", std::max(low - 3, top - 90), top,
                            10);
  chart.lines.push_back({"Input", kBlue, 1.8, "", band_values(m.input_spectrum, true), in_db});
  if (input.has_before_stage_sound) {
    chart.lines.push_back({"Before the loudness stage", kOrange, 1.6, "6 3",
                           band_values(m.before_stage_spectrum, true), before_db});
  }
  chart.lines.push_back({"Output", kVermillion, 2.2, "", band_values(m.output_spectrum, true),
                         out_db});
  add_crossover(input, chart);
  return svg_chart(chart);
}

std::string eq_chart(const ReportInput& input) {
  Chart chart;
  chart.id = "eq-correction";
  chart.caption = "Correction curve of the automatic equalizer";
  chart.height = 300;
  chart.x_axis = frequency_axis();
  const std::vector<double> db = band_values(input.eq_correction, false);
  double low = 0;
  double high = 0;
  // With no finite correction both bounds become 0, giving an axis of -1..1 before rounding.
  if (!value_range({&db}, low, high)) low = high = 0;
  // The range always includes 0, with 1 dB of margin. For example, -4.2..2.5 becomes -5.2..3.5,
  // which rounds to -10..5 with step 5.
  chart.y_axis = level_axis("Correction (dB)", std::min(low, 0.0) - 1, std::max(high, 0.0) + 1, 5);
  chart.lines.push_back({"Equalizer correction from the survey", kGreen, 2.4, "",
                         band_values(input.eq_correction, true), db});
  add_crossover(input, chart);
  return svg_chart(chart);
}

std::string gain_chart(const ReportInput& input) {
  Chart chart;
  chart.id = "gain-reduction";
  chart.caption = "Gain reduction of each band's compressor over time";
  chart.x_axis = time_axis(input.duration_seconds);
  std::vector<const std::vector<double>*> all;
  for (const GainSeries& series : input.gain_reduction) all.push_back(&series.db);
  double low = 0;
  double high = 0;
  // With no finite value the bottom falls back to -1, so the y axis still gets a range.
  if (!value_range(all, low, high)) low = -1;
  // The top is fixed at 0 and the bottom reaches at least -1. The step grows with depth: 5 below
  // -12, 2 below -4, otherwise 1. For example, -7.3 gives step 2 and an axis of -8..0.
  chart.y_axis = level_axis("Gain reduction (dB)", std::min(low, -1.0), 0.0,
                            low < -12 ? 5 : low < -4 ? 2 : 1);
  // Colours and dash patterns cycle through four styles by series index, so a fifth series looks
  // the same as the first.
  const char* colours[] = {kBlue, kSkyBlue, kVermillion, kOrange};
  const char* dashes[] = {"", "7 4", "", "7 4"};
  for (size_t i = 0; i < input.gain_reduction.size(); ++i) {
    const GainSeries& series = input.gain_reduction[i];
    chart.lines.push_back({series.name, colours[i % 4], 2.0, dashes[i % 4],
                           times(series.db.size(), 0.0, input.gain_interval_seconds), series.db});
  }
  return svg_chart(chart);
}

std::string chart_style_sheet() { return kChartStyle; }

}  // namespace zelmar::report
