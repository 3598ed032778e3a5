// The manual page lists the options from the same table as --help: the part of man/zelmar2.1
// between its option table markers is what the table writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/options.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBegin = ".\\\" option table begins\n";
constexpr const char* kEnd = ".\\\" option table ends\n";

TEST(Manual, ListsTheOptionTable) {
  const fs::path manual = fs::path(ZELMAR_TEST_DATA) / ".." / ".." / "man" / "zelmar2.1";
  std::ifstream in(manual);
  ASSERT_TRUE(in) << manual;
  std::stringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();
  const size_t begin = text.find(kBegin);
  const size_t end = text.find(kEnd);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const size_t body = begin + std::string(kBegin).size();
  const std::string expected = zelmar::options_manual_text();
  if (std::getenv("ZELMAR_UPDATE_MANUAL") != nullptr) {
    text.replace(body, end - body, expected);
    std::ofstream(manual) << text;
    return;
  }
  EXPECT_EQ(text.substr(body, end - body), expected)
      << "run this test with ZELMAR_UPDATE_MANUAL=1 to write the table into the manual";
}

}  // namespace
