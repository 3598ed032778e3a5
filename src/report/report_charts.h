// The report's charts as inline SVG (svg_chart.h), built from its plain data: the page draws them,
// and so does anything else that shows the same figures the same way (the studio).
#pragma once

#include <string>

#include "report/report.h"
#include "report/report_input.h"

namespace zelmar::report {

// Short-term loudness of input and output over the input's duration, with their integrated
// loudness dashed.
std::string short_term_chart(const ReportInput& input, const ReportMeasurements& measurements);

// The long-term average spectra of input and output over 20 Hz..20 kHz, the crossover marked.
std::string spectrum_chart(const ReportInput& input, const ReportMeasurements& measurements);

// The automatic equalizer's correction (input.eq_correction), the crossover marked.
std::string eq_chart(const ReportInput& input);

// The gain reduction series (input.gain_reduction) over time from 0 on.
std::string gain_chart(const ReportInput& input);

// The style rules the charts need (class "chart" and its parts), for a page's style sheet.
std::string chart_style_sheet();

}  // namespace zelmar::report
