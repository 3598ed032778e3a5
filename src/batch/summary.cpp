/*
 * Renders the batch's files three ways, as a padded table, JSON and CSV, all from the same
 * per-file Figures, so the three show the same numbers and the same gaps. figures_of decides what
 * a file shows from its status and the SummaryShape. Each renderer writes a missing figure its own
 * way: "-" in the table, null in JSON, an empty field in CSV. Exit codes are reduced to what a
 * shell sees.
 */
#include "batch/summary.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text_escape.h"

namespace zelmar::batch {
namespace {

const char* result_word(FileStatus status) {
  switch (status) {
    case FileStatus::done:
      return "done";
    case FileStatus::skipped:
      return "skipped";
    case FileStatus::failed:
      return "failed";
    case FileStatus::waiting:
      break;
  }
  // waiting falls through to "not run", as does any value outside the listed cases.
  return "not run";
}

// The low eight bits, as a shell's $? shows them: 256 becomes 0 and -1 becomes 255.
int shell_status(int exit_code) { return exit_code & 0xff; }

// A file's figures as the summary shows them; NaN where it has none.
struct Figures {
  double in_lufs = NAN;         // the input file as read
  double processed_lufs = NAN;  // the processed sound before the loudness stage
  double out_lufs = NAN;
  double peak_dbtp = NAN;
  double gain_db = NAN;
  int limited = -1;  // 0, 1, or -1 for unknown
};

Figures figures_of(const BatchFile& file, const SummaryShape& shape) {
  Figures f;
  // A failed file shows no figures, even when the stage reported some.
  if (!file.has_figures || file.status == FileStatus::failed) return f;
  f.in_lufs = file.input_file_lufs;
  f.processed_lufs = file.figures.input_lufs;
  if (file.status == FileStatus::skipped) return f;  // only measured for the album
  f.out_lufs = file.figures.output_lufs;
  f.peak_dbtp = file.figures.output_true_peak_dbtp;
  // Gain and limiting are shown only when the stage changed the level; otherwise they stay NaN and
  // -1.
  if (shape.level_changed) {
    f.gain_db = file.figures.gain_db;
    f.limited = file.figures.limited ? 1 : 0;
  }
  return f;
}

std::string table_number(double value) {
  if (!std::isfinite(value)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string padded(const std::string& text, size_t width, bool right = false) {
  // Text already as wide as `width` is returned whole, so a long value pushes later columns right.
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

std::string csv_field(const std::string& text) {
  // Only fields holding a comma, quote, CR or LF are quoted, each quote doubled: a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string limited_word(int limited) { return limited < 0 ? "" : limited ? "yes" : "no"; }

}  // namespace

std::string summary_table(const std::vector<BatchFile>& files, const SummaryShape& shape) {
  size_t counts[4] = {};
  // Starts at 5, the length of "album", so the album row's name fits the column.
  size_t name_width = 5;
  for (const BatchFile& file : files) {
    ++counts[static_cast<int>(file.status)];
    name_width = std::max(name_width, file.input.size());
  }
  char line[200];
  std::snprintf(line, sizeof line, "%zu file%s: %zu done, %zu skipped (written before), %zu failed\n",
                files.size(), files.size() == 1 ? "" : "s", counts[static_cast<int>(FileStatus::done)],
                counts[static_cast<int>(FileStatus::skipped)],
                counts[static_cast<int>(FileStatus::failed)]);
  std::string text = line;
  // Without a gain the sound before the stage is the sound written: its figures once.
  std::string heads = padded("file", name_width) + "  result";
  if (shape.level_changed) {
    heads += "    LUFS in  LUFS processed  LUFS out  dBTP out  gain dB  limited";
  } else if (shape.figures) {
    heads += "    LUFS in  LUFS out  dBTP out";
  }
  text += heads + "\n";
  for (const BatchFile& file : files) {
    // Width 7 fits "skipped" and "not run", the longest result words.
    std::string row = padded(file.input, name_width) + "  " + padded(result_word(file.status), 7);
    const Figures f = figures_of(file, shape);
    if (file.status == FileStatus::failed) {
      row += "  exit status " + std::to_string(shell_status(file.exit_code)) + ": " + file.reason;
    } else if (shape.level_changed) {
      row += padded(table_number(f.in_lufs), 10, true) +
             padded(table_number(f.processed_lufs), 16, true) +
             padded(table_number(f.out_lufs), 10, true) + padded(table_number(f.peak_dbtp), 10, true) +
             padded(table_number(f.gain_db), 9, true) + "  " + limited_word(f.limited);
    } else if (shape.figures) {
      row += padded(table_number(f.in_lufs), 10, true) + padded(table_number(f.out_lufs), 10, true) +
             padded(table_number(f.peak_dbtp), 10, true);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    text += row + "\n";
  }
  if (shape.album != nullptr) {
    // The nine spaces after the name stand for the "  " gap and the 7-wide result. The blank 10
    // skips "LUFS in", so the album's before loudness falls under "LUFS processed", and its after
    // loudness under "LUFS out". Another blank 10 skips "dBTP out" before the gain.
    std::string row = padded("album", name_width) + "         " + padded("", 10) +
                      padded(table_number(shape.album->before_lufs), 16, true) +
                      padded(table_number(shape.album->after_lufs), 10, true) + padded("", 10) +
                      padded(table_number(shape.album->gain_db), 9, true);
    text += row + "\n";
  }
  return text;
}

bool summary_format_for(const std::string& path, SummaryFormat& format) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "out.d/sum" has no extension and gives false.
  // A name ending in a dot has an empty extension, which matches neither.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const char* extension = path.c_str() + dot + 1;
  if (strcasecmp(extension, "json") == 0) {
    format = SummaryFormat::json;
  } else if (strcasecmp(extension, "csv") == 0) {
    format = SummaryFormat::csv;
  } else {
    return false;
  }
  return true;
}

std::string summary_json(const std::vector<BatchFile>& files, const SummaryShape& shape,
                         int exit_status) {
  std::string text = "{\n  \"files\": [";
  for (size_t i = 0; i < files.size(); ++i) {
    const BatchFile& file = files[i];
    const Figures f = figures_of(file, shape);
    const bool failed = file.status == FileStatus::failed;
    // A comma comes before each entry after the first, so none trails; an empty list gives "[]".
    text += i == 0 ? "\n" : ",\n";
    text += "    {\"input\": " + json_string(file.input) + ", \"output\": " +
            json_string(file.output) + ", \"result\": \"" + result_word(file.status) +
            "\", \"exit_status\": " + std::to_string(failed ? shell_status(file.exit_code) : 0) +
            ",\n     \"loudness_in_lufs\": " + json_number(f.in_lufs, 2) +
            ", \"loudness_processed_lufs\": " + json_number(f.processed_lufs, 2) +
            ", \"loudness_out_lufs\": " + json_number(f.out_lufs, 2) +
            ", \"true_peak_out_dbtp\": " + json_number(f.peak_dbtp, 2) +
            ", \"gain_db\": " + json_number(f.gain_db, 2) + ", \"limited\": " +
            (f.limited < 0 ? "null" : f.limited ? "true" : "false") +
            ",\n     \"reason\": " + (failed ? json_string(file.reason) : "null") + "}";
  }
  text += files.empty() ? "],\n" : "\n  ],\n";
  if (shape.album != nullptr) {
    text += "  \"album\": {\"loudness_before_lufs\": " + json_number(shape.album->before_lufs, 2) +
            ", \"loudness_after_lufs\": " + json_number(shape.album->after_lufs, 2) +
            ", \"gain_db\": " + json_number(shape.album->gain_db, 2) + "},\n";
  }
  // The batch's own status is reduced like each file's; files that did not fail report 0.
  return text + "  \"exit_status\": " + std::to_string(shell_status(exit_status)) + "\n}\n";
}

std::string summary_csv(const std::vector<BatchFile>& files, const SummaryShape& shape) {
  const auto number = [](double value) {
    // json_number's "null" for a missing figure becomes an empty CSV field.
    const std::string text = json_number(value, 2);
    return text == "null" ? std::string() : text;
  };
  std::string text =
      "input,output,result,exit_status,loudness_in_lufs,loudness_processed_lufs,loudness_out_lufs,"
      "true_peak_out_dbtp,gain_db,limited,reason\r\n";
  for (const BatchFile& file : files) {
    const Figures f = figures_of(file, shape);
    const bool failed = file.status == FileStatus::failed;
    text += csv_field(file.input) + "," + csv_field(file.output) + "," + result_word(file.status) +
            "," + std::to_string(failed ? shell_status(file.exit_code) : 0) + "," +
            number(f.in_lufs) + "," + number(f.processed_lufs) + "," + number(f.out_lufs) + "," +
            number(f.peak_dbtp) + "," +
            number(f.gain_db) + "," + limited_word(f.limited) + "," +
            (failed ? csv_field(file.reason) : "") + "\r\n";
  }
  if (shape.album != nullptr) {
    // The album row has "album" as both input and result, with output, in, peak, limited and
    // reason empty. Its before, after and gain go under loudness_processed_lufs, loudness_out_lufs
    // and gain_db.
    text += "album,,album,0,," + number(shape.album->before_lufs) + "," +
            number(shape.album->after_lufs) + ",," + number(shape.album->gain_db) + ",,\r\n";
  }
  return text;
}

}  // namespace zelmar::batch
