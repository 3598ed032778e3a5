/*
 * Renders a Chart as one SVG string, drawn in a fixed order. The order is the plot frame, then
 * minor and major grid lines, tick labels, axis titles, markers and lines inside a clip path, and
 * finally the legend. `px` and `py` map data values onto the plot box through `share`, which
 * handles linear or logarithmic axes. The tick lists come from the caller, for example from
 * `nice_ticks`, and drawing them does not check them against the axis range. Every coordinate is
 * written through `fixed`.
 */
#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text_escape.h"

namespace zelmar::report {
namespace {

constexpr double kWidth = 1100;
constexpr double kLeft = 72;    // room for the y tick labels and title
constexpr double kRight = 24;
constexpr double kTop = 44;     // room for the legend
constexpr double kBottom = 56;  // room for the x tick labels and title

std::string fixed(double value, int decimals = 1) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  if (out == "-0" || out == "-0.0" || out == "-0.00") out.erase(0, 1);
  return out;
}

// A tick label: minus signs as U+2212; frequencies in Hz or k.
std::string tick_label(const ChartAxis& axis, double value) {
  std::string text;
  if (axis.frequency_labels && value >= 1000) {
    // Whole thousands lose their decimals, so 2000 prints as 2k and 1500 as 1.5k. Values under
    // 1000 use the axis's decimals.
    text = fixed(value / 1000, std::fmod(value, 1000) == 0 ? 0 : 1) + "k";
  } else {
    text = fixed(value, axis.decimals);
  }
  if (!text.empty() && text[0] == '-') text.replace(0, 1, "\xE2\x88\x92");
  return text;
}

// Maps a value onto 0..1 of the axis.
double share(const ChartAxis& axis, double value) {
  // A logarithmic axis needs a positive min, max and value. On a 20 to 20000 axis, 200 maps to
  // 1/3.
  if (axis.logarithmic) {
    return (std::log10(value) - std::log10(axis.min)) /
           (std::log10(axis.max) - std::log10(axis.min));
  }
  return (value - axis.min) / (axis.max - axis.min);
}

}  // namespace

std::vector<double> nice_ticks(double min, double max, int wanted) {
  std::vector<double> ticks;
  // Returns empty for an empty or reversed range, or when `wanted` is below 1.
  if (!(max > min) || wanted < 1) return ticks;
  const double raw = (max - min) / wanted;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  // The step is the smallest of 1, 2, 5 or 10 times the power of ten below the raw spacing that is
  // at least that spacing. Example: 0 to 100 with 4 wanted gives raw 25, magnitude 10, step 50 and
  // ticks 0, 50 and 100.
  for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * magnitude;
    if (step >= raw) break;
  }
  // The 1e-9 tolerances keep an end that is a multiple of the step despite rounding. A tick within
  // rounding of zero is written as exactly 0.
  for (double t = std::ceil(min / step - 1e-9) * step; t <= max + step * 1e-9; t += step) {
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return ticks;
}

std::string svg_chart(const Chart& c) {
  const double height = c.height;
  const double plot_w = kWidth - kLeft - kRight;
  const double plot_h = height - kTop - kBottom;
  const auto px = [&](double x) { return kLeft + share(c.x_axis, x) * plot_w; };
  // `py` flips the share because SVG y grows downwards, so the axis minimum lands at the bottom of
  // the plot.
  const auto py = [&](double y) { return kTop + (1.0 - share(c.y_axis, y)) * plot_h; };
  std::string s;
  s += "<svg id=\"" + c.id + "\" class=\"chart\" viewBox=\"0 0 " + fixed(kWidth, 0) + " " +
       fixed(height, 0) + "\" role=\"img\" aria-label=\"" + html_text(c.caption) +
       "\" xmlns=\"http://www.w3.org/2000/svg\">\n";
  // The clip path's id is the chart id plus -plot, so charts on one page keep separate clips as
  // long as their ids differ.
  s += "<defs><clipPath id=\"" + c.id + "-plot\"><rect x=\"" + fixed(kLeft) + "\" y=\"" +
       fixed(kTop) + "\" width=\"" + fixed(plot_w) + "\" height=\"" + fixed(plot_h) +
       "\"/></clipPath></defs>\n";
  s += "<rect class=\"plot\" x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kTop) + "\" width=\"" +
       fixed(plot_w) + "\" height=\"" + fixed(plot_h) + "\"/>\n";
  // Grid and tick labels.
  const auto grid = [&](const std::vector<double>& x_ticks, const std::vector<double>& y_ticks) {
    std::string lines;
    for (const double t : x_ticks) {
      lines += "<line x1=\"" + fixed(px(t)) + "\" x2=\"" + fixed(px(t)) + "\" y1=\"" +
               fixed(kTop) + "\" y2=\"" + fixed(kTop + plot_h) + "\"/>";
    }
    for (const double t : y_ticks) {
      lines += "<line x1=\"" + fixed(kLeft) + "\" x2=\"" + fixed(kLeft + plot_w) + "\" y1=\"" +
               fixed(py(t)) + "\" y2=\"" + fixed(py(t)) + "\"/>";
    }
    return lines;
  };
  // The minor grid is drawn first so the labelled grid lines are painted over it.
  s += "<g class=\"grid minor\">" + grid(c.x_axis.minor_ticks, c.y_axis.minor_ticks);
  s += "</g>\n<g class=\"grid\">" + grid(c.x_axis.ticks, c.y_axis.ticks);
  s += "</g>\n<g class=\"ticks x\">";
  for (const double t : c.x_axis.ticks) {
    s += "<text x=\"" + fixed(px(t)) + "\" y=\"" + fixed(kTop + plot_h + 20) + "\">" +
         tick_label(c.x_axis, t) + "</text>";
  }
  s += "</g>\n<g class=\"ticks y\">";
  for (const double t : c.y_axis.ticks) {
    s += "<text x=\"" + fixed(kLeft - 8) + "\" y=\"" + fixed(py(t) + 4.5) + "\">" +
         tick_label(c.y_axis, t) + "</text>";
  }
  s += "</g>\n";
  s += "<text class=\"axis-title\" x=\"" + fixed(kLeft + plot_w / 2) + "\" y=\"" +
       fixed(height - 10) + "\">" + html_text(c.x_axis.title) + "</text>\n";
  s += "<text class=\"axis-title\" transform=\"translate(18 " + fixed(kTop + plot_h / 2) +
       ") rotate(-90)\">" + html_text(c.y_axis.title) + "</text>\n";
  // Markers, then the lines, clipped to the plot.
  s += "<g clip-path=\"url(#" + c.id + "-plot)\">\n";
  // Markers come before the lines so the lines cover them. Both sit inside the clipped group, so
  // anything outside the axis range is cut at the plot edge.
  for (const ChartMarker& m : c.markers) {
    const double x = px(m.x);
    s += "<line class=\"marker\" x1=\"" + fixed(x) + "\" x2=\"" + fixed(x) + "\" y1=\"" +
         fixed(kTop) + "\" y2=\"" + fixed(kTop + plot_h) + "\" stroke=\"" + m.colour + "\"/>";
    s += "<text class=\"marker-label\" x=\"" + fixed(x + 6) + "\" y=\"" + fixed(kTop + 16) +
         "\" fill=\"" + m.colour + "\">" + html_text(m.label) + "</text>\n";
  }
  for (const ChartLine& line : c.lines) {
    std::string d;
    bool pen_down = false;
    const size_t count = std::min(line.x.size(), line.y.size());
    // Only the first min(x, y) points are drawn. A non-finite x or y lifts the pen, so the next
    // finite point starts a new subpath with M. A line with no finite point gets an empty path.
    for (size_t i = 0; i < count; ++i) {
      if (!std::isfinite(line.y[i]) || !std::isfinite(line.x[i])) {
        pen_down = false;
        continue;
      }
      d += pen_down ? "L" : "M";
      d += fixed(px(line.x[i])) + " " + fixed(py(line.y[i]));
      pen_down = true;
    }
    s += "<path class=\"series\" d=\"" + d + "\" stroke=\"" + line.colour + "\" stroke-width=\"" +
         fixed(line.width) + "\"";
    if (!line.dash.empty()) s += " stroke-dasharray=\"" + line.dash + "\"";
    s += "><title>" + html_text(line.name) + "</title></path>\n";
  }
  s += "</g>\n";
  // Legend across the top, left-aligned with the plot.
  s += "<g class=\"legend\">";
  double x = kLeft;
  for (const ChartLine& line : c.lines) {
    s += "<line x1=\"" + fixed(x) + "\" x2=\"" + fixed(x + 28) + "\" y1=\"20\" y2=\"20\" stroke=\"" +
         line.colour + "\" stroke-width=\"" + fixed(std::max(line.width, 2.5)) + "\"";
    if (!line.dash.empty()) s += " stroke-dasharray=\"" + line.dash + "\"";
    s += "/><text x=\"" + fixed(x + 36) + "\" y=\"25\">" + html_text(line.name) + "</text>";
    // The next entry's position estimates the label's width at 8.2 units per byte of the name,
    // then adds 28 units of space.
    x += 36 + 8.2 * static_cast<double>(line.name.size()) + 28;
  }
  s += "</g>\n</svg>\n";
  return s;
}

}  // namespace zelmar::report
