// What a batch did, file by file: the table on standard error at its end, and the same as a JSON
// or CSV file (--summary).
#pragma once

#include <string>
#include <vector>

#include "batch/album.h"
#include "batch/batch_file.h"

namespace zelmar::batch {

// How the summary's figures read.
struct SummaryShape {
  bool figures = false;        // the files have loudness figures (a loudness stage, --measure)
  bool level_changed = false;  // the stage applied a gain (--loudness, --true-peak, --album)
  const AlbumLoudness* album = nullptr;  // the album's figures, with --album
};

// The table: a line counting the files by what became of them, then one row per file (input, what
// became of it, with figures: the loudness in LUFS of the input file as read ("LUFS in"), of the
// processed sound before the loudness stage's gain ("LUFS processed", when the stage changes the
// level) and as written ("LUFS out"), the true peak out in dBTP, the gain in dB and whether it was
// limited), a failure's exit status and reason, and the album's loudness before the stage (under
// "LUFS processed") and after, with its gain.
std::string summary_table(const std::vector<BatchFile>& files, const SummaryShape& shape);

enum class SummaryFormat { json, csv };

// The format a summary file's name asks for (".json" or ".csv", any case); false for any other.
bool summary_format_for(const std::string& path, SummaryFormat& format);

// The summary as a JSON document: {"files": [{"input", "output", "result" ("done", "skipped" or
// "failed"), "exit_status", "loudness_in_lufs" (the input file), "loudness_processed_lufs" (before
// the stage), "loudness_out_lufs", "true_peak_out_dbtp",
// "gain_db", "limited", "reason"}...], "album": {"loudness_before_lufs", "loudness_after_lufs",
// "gain_db"} (with --album only), "exit_status"}; figures a file lacks are null. Exit statuses are
// as a shell sees them (0..255).
std::string summary_json(const std::vector<BatchFile>& files, const SummaryShape& shape,
                         int exit_status);

// The summary as CSV (RFC 4180): a header row with the JSON's member names, a row per file, and
// with --album a row "album" with its loudness before and after and its gain.
std::string summary_csv(const std::vector<BatchFile>& files, const SummaryShape& shape);

}  // namespace zelmar::batch
