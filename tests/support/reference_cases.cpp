/*
 * Reads the tab-separated case table into ReferenceCase rows and formats console-text mismatches
 * for failure messages. load_reference_cases skips blank lines and '#' lines and passes every
 * other line to parse_row. A row that cannot be read still becomes a case carrying table_error, so
 * the problem shows as a failing test rather than a missing one. The remaining functions turn case
 * ids into test names and show where two console texts part.
 */
#include "reference_cases.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Empty parts are kept: "a\t\tb" gives three parts, and text without the separator, even empty
// text, gives one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

ReferenceCase parse_row(const std::string& line, int line_number) {
  ReferenceCase c;
  std::vector<std::string> columns = split(line, '\t');
  // A row with the wrong number of columns gets an id made from its line number, so it still shows
  // up as its own failing case.
  if (columns.size() != 7) {
    c.id = "line_" + std::to_string(line_number);
    c.table_error = "cases.tsv line " + std::to_string(line_number) + " has " +
                    std::to_string(columns.size()) + " columns, want 7";
    return c;
  }
  c.id = columns[0];
  c.input = columns[1];
  // An empty argv column means no arguments at all, not one empty argument.
  if (!columns[2].empty()) c.arguments = split(columns[2], ' ');
  const std::string& exit = columns[3];
  // The whole column must be a number: "12a" parses 12 but stops before the 'a', so it is
  // rejected.
  auto [end, error] = std::from_chars(exit.data(), exit.data() + exit.size(), c.exit_status);
  if (error != std::errc() || end != exit.data() + exit.size()) {
    c.table_error = "cases.tsv line " + std::to_string(line_number) + ": bad exit status '" + exit + "'";
  }
  c.output = columns[4];
  c.sha256 = columns[5];
  c.bytes = columns[6];
  return c;
}

}  // namespace

std::filesystem::path reference_case_folder() {
  return std::filesystem::path(ZELMAR_TEST_DATA) / "conformance";
}

std::vector<ReferenceCase> load_reference_cases() {
  std::ifstream table(reference_case_folder() / "cases.tsv");
  if (!table) {
    ReferenceCase missing;
    missing.id = "cases_tsv";
    missing.table_error = "cannot read " + (reference_case_folder() / "cases.tsv").string();
    return {missing};
  }
  std::vector<ReferenceCase> cases;
  std::string line;
  // Skipped lines are counted too, so the numbers in messages match the file.
  for (int line_number = 1; std::getline(table, line); ++line_number) {
    if (line.empty() || line[0] == '#') continue;
    cases.push_back(parse_row(line, line_number));
  }
  return cases;
}

std::string reference_case_name(const testing::TestParamInfo<ReferenceCase>& info) {
  std::string name = info.param.id;
  // "mono-48k.wav" becomes "mono_48k_wav"; the cast to unsigned char keeps isalnum defined for
  // bytes above 0x7F.
  std::replace_if(name.begin(), name.end(), [](unsigned char ch) { return !std::isalnum(ch); }, '_');
  return name;
}

std::string visible(const std::string& text) {
  std::string shown;
  for (unsigned char ch : text) {
    // Newlines and tabs stay as they are so the layout stays readable, while a bare carriage
    // return is spelled out so it cannot hide text.
    if (ch == '\r') {
      shown += "\\r";
    } else if (ch < 0x20 && ch != '\n' && ch != '\t') {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", ch);
      shown += code;
    } else {
      shown += static_cast<char>(ch);
    }
  }
  return shown;
}

size_t first_difference(const std::string& a, const std::string& b) {
  size_t common = std::min(a.size(), b.size());
  // Only the common prefix is compared, so mismatch never reads past the shorter string; "abc"
  // against "ab" gives 2.
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
}

std::string describe_stdout_difference(const std::string& want, const std::string& got) {
  std::ostringstream out;
  out << "standard output differs at byte " << first_difference(want, got) << " (want " << want.size()
      << " bytes, got " << got.size() << ")\n--- want ---\n"
      << visible(want) << "\n--- got ---\n"
      << visible(got) << "\n------------";
  return out.str();
}
