// The processing report as one JSON document, for pipelines: the same numbers and series as the
// page. Values without a measurement are null.
#pragma once

#include <string>

#include "report/report.h"
#include "report/report_input.h"

namespace zelmar::report {

// The whole document, ending in a newline. Layout (units in the key names):
// {"report": "zelmar2 processing report", "version": 1,
//  "files": {"input", "output"}, "settings": [{"name", "value"}...],
//  "duration_seconds", "processing_seconds", "crossover_hz",
//  "loudness": {"input": {...}, "before_loudness_stage": null or {...}, "output": {...}} with
//    integrated_lufs, range_lu, true_peak_dbtp, sample_peak_dbfs, max_short_term_lufs,
//    true_peak_above_ceiling, "normalization": [{"target_lufs", "gain_db",
//    "true_peak_after_dbtp"}...],
//  "loudness_stage": null or {"target_lufs", "ceiling_dbtp", "gain_db", "limited",
//    "deepest_limiting_db", "limited_percent", "output_integrated_lufs", "output_true_peak_dbtp"},
//  "short_term": {"window_seconds": 3, "start_seconds", "interval_seconds", "input_lufs": [...],
//    "before_loudness_stage_lufs": null or [...], "output_lufs": [...]},
//  "spectrum": {"frequencies_hz": [...], "input_db": [...], "before_loudness_stage_db": null or
//    [...], "output_db": [...]},
// With a loudness stage, "output" is the sound as the stage wrote it and "before_loudness_stage"
// the sound the processing gave it.
//  "eq_correction": null or {"frequencies_hz": [...], "db": [...]},
//  "gain_reduction": {"interval_seconds", "series": [{"name", "db": [...]}...]},
//  "loudness_library": "libebur128 1.2.6"}
std::string report_json(const ReportInput& input, const ReportMeasurements& measurements);

}  // namespace zelmar::report
