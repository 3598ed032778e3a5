// The report's text handling: any bytes in a file name end up as valid UTF-8 that cannot break
// out of HTML or JSON.

#include <gtest/gtest.h>

#include <string>

#include "common/text_escape.h"

namespace {

using namespace zelmar;

// Each case gives one raw byte string and what each of the three functions makes of it on its own.
struct EscapeCase {
  const char* what;
  std::string text;
  std::string utf8;  // valid_utf8
  std::string html;  // html_text
  std::string json;  // json_string
};

const EscapeCase kEscapeCases[] = {
    {"plain ASCII", "in.wav", "in.wav", "in.wav", "\"in.wav\""},
    {"markup", "<img src=x onerror=alert(1)>.wav", "<img src=x onerror=alert(1)>.wav",
     "&lt;img src=x onerror=alert(1)&gt;.wav", "\"<img src=x onerror=alert(1)>.wav\""},
    {"quotes and ampersand", "a\"b'c&d", "a\"b'c&d", "a&quot;b&#39;c&amp;d", "\"a\\\"b'c&d\""},
    {"backslash", "a\\b", "a\\b", "a\\b", "\"a\\\\b\""},
    {"newline, tab, bell, delete", "a\nb\tc\x07\x7f", "a\nb\tc\x07\x7f",
     "a\xE2\x90\x8A" "b\xE2\x90\x89" "c\xE2\x90\x87\xE2\x90\xA1", "\"a\\nb\\tc\\u0007\\u007F\""},
    {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3), "a\xE2\x90\x80" "b",
     "\"a\\u0000b\""},
    {"valid accents and emoji kept", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5",
     "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xF0\x9F\x8E\xB5\""},
    {"Latin-1 byte", "caf\xE9.wav", "caf\xEF\xBF\xBD.wav", "caf\xEF\xBF\xBD.wav",
     "\"caf\xEF\xBF\xBD.wav\""},
    {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"truncated sequence before ASCII", "\xE2\x82<", "\xEF\xBF\xBD<", "\xEF\xBF\xBD&lt;",
     "\"\xEF\xBF\xBD<\""},
    {"truncated at the end", "x\xF0\x9F\x8E", "x\xEF\xBF\xBD", "x\xEF\xBF\xBD",
     "\"x\xEF\xBF\xBD\""},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"line separator", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b",
     "\"a\\u2028b\""},
};

TEST(ReportText, EveryByteSequenceBecomesSafeText) {
  for (const EscapeCase& c : kEscapeCases) {
    SCOPED_TRACE(c.what);
    // Each function is fed the raw text, so html_text and json_string must repair invalid bytes
    // themselves, as their expected outputs show.
    EXPECT_EQ(valid_utf8(c.text), c.utf8);
    EXPECT_EQ(html_text(c.text), c.html);
    EXPECT_EQ(json_string(c.text), c.json);
  }
}

}  // namespace
