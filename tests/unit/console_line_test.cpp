// A failed run's reason is the last line its console text shows, as a terminal would show it: the
// progress counter's carriage returns rewrite a line, and a counter left without its line break
// is no message.

#include <gtest/gtest.h>

#include "lib/file_run.h"

namespace {

TEST(ConsoleLine, TheReasonIsTheLastLineShown) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"banner\nInput file 'x' could not be opened\n", "Input file 'x' could not be opened"},
      {"block 2 ...   \rblock 1 ...   \rError writing output file\n", "Error writing output file"},
      {"converting x\nInput file 'x' could not be decoded: lost sync\npreparing EQ curve...   \r",
       "Input file 'x' could not be decoded: lost sync"},
      {"Not enough memory\n\n  \n\r\n", "Not enough memory"},
      {"a line\nblock 3 ...\r   \r", "a line"},
      {"block 3 ...\rblock 2 ...   \r", "block 2 ..."},
      {"", ""},
      {"\r\n\r", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zelmar::lib::last_console_line(c.text), c.reason) << testing::PrintToString(c.text);
  }
}

}  // namespace
