#pragma once
// The recorded reference cases (data/conformance/cases.tsv): one row per run of the program, with
// the console text in expected/<id>.stdout and the output file's length and SHA-256.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

struct ReferenceCase {
  std::string id;
  std::string input;                    // file copied from inputs/, or "-"
  std::vector<std::string> arguments;   // after the program name
  int exit_status = 0;
  std::string output;                   // file the run must leave behind, or "-"
  std::string sha256;                   // of that file, or "-"
  std::string bytes;                    // its length, or "-"
  std::string table_error;              // set when the row could not be read
};

// Lets test listings show the case id instead of the object's bytes.
inline void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.id; }

// The folder of cases.tsv, inputs/ and expected/.
std::filesystem::path reference_case_folder();

// Reads every case row; a missing table becomes one failing case rather than no tests at all.
std::vector<ReferenceCase> load_reference_cases();

// The case id as a test name (letters and digits, the rest as underscores).
std::string reference_case_name(const testing::TestParamInfo<ReferenceCase>& info);

// Console text with carriage returns and other control characters spelled out.
std::string visible(const std::string& text);

// The offset of the first byte where `a` and `b` differ (the shorter one's length when one
// begins the other).
size_t first_difference(const std::string& a, const std::string& b);

// Where the console text `got` departs from `want`, with both shown.
std::string describe_stdout_difference(const std::string& want, const std::string& got);
