// Line charts as inline SVG for the report page: axes with ticks and units, a grid, a legend,
// vertical markers, and lines that break where a value is missing (NaN).
#pragma once

#include <string>
#include <vector>

namespace zelmar::report {

struct ChartAxis {
  std::string title;    // with its unit, e.g. "Time (s)"
  double min = 0;
  double max = 1;
  bool logarithmic = false;
  std::vector<double> ticks;         // labelled grid lines
  std::vector<double> minor_ticks;   // unlabelled grid lines
  int decimals = 0;                  // of the tick labels
  bool frequency_labels = false;     // 1000 as "1k", 20000 as "20k"
};

struct ChartLine {
  std::string name;     // in the legend
  std::string colour;   // CSS colour
  double width = 2;
  std::string dash;     // SVG stroke-dasharray, empty for a solid line
  std::vector<double> x;
  std::vector<double> y;  // NaN: no value, the line breaks
};

struct ChartMarker {
  double x = 0;           // a vertical line across the plot
  std::string label;
  std::string colour;
};

struct Chart {
  std::string id;         // for the page (element id)
  std::string caption;    // text alternative for screen readers
  ChartAxis x_axis;
  ChartAxis y_axis;
  std::vector<ChartLine> lines;
  std::vector<ChartMarker> markers;
  int height = 360;       // in the chart's units; the width is always 1100
};

// Ticks at 1, 2 or 5 x 10^k spacing covering min..max, about `wanted` of them.
std::vector<double> nice_ticks(double min, double max, int wanted);

// The chart as one <svg> element that scales to the width of its container.
std::string svg_chart(const Chart& chart);

}  // namespace zelmar::report
