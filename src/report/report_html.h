// The processing report as one self-contained HTML page: tables and inline SVG charts, with no
// scripts, fonts, images or anything else fetched (a Content-Security-Policy forbids it).
#pragma once

#include <string>

#include "report/report.h"
#include "report/report_input.h"

namespace zelmar::report {

// The whole page. Every text from outside (file names, setting values) is escaped.
std::string report_html(const ReportInput& input, const ReportMeasurements& measurements);

}  // namespace zelmar::report
