/*
 * Parses a whole JSON text into a JsonValue tree by recursive descent. read_json makes a Reader
 * over the text, and document parses one value and then allows only whitespace after it. parse
 * picks object, array, string or number from the first character, and each of these moves the
 * shared byte offset at_ forward while filling the value in place. The first failure records a
 * reason and byte offset in error, and every caller then returns false at once, so a partly filled
 * value is dropped. Reader holds a reference to the text, which must outlive it.
 */
#include "json_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool document(JsonValue& value) {
    space();
    if (!parse(value, 0)) return false;
    space();
    return at_ == text_.size() || fail("text after the value");
  }

  std::string error;

 private:
  // Keeps the first, innermost reason: a bad escape in a member name reports "escape", not the
  // "member name" that object adds on its way out.
  bool fail(const std::string& why) {
    if (error.empty()) error = why + " at byte " + std::to_string(at_);
    return false;
  }
  void space() {
    while (at_ < text_.size() && std::strchr(" \t\n\r", text_[at_]) != nullptr) ++at_;
  }
  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    const size_t n = std::strlen(w);
    // compare clamps the count to what is left, so a word cut short by the end of the text does
    // not match.
    if (text_.compare(at_, n, w) != 0) return false;
    at_ += n;
    return true;
  }

  bool parse(JsonValue& v, int depth) {
    // Bounds the recursion: a value inside 65 open brackets fails, while 65 nested empty arrays
    // still pass because an empty container parses no child.
    if (depth > 64) return fail("nesting too deep");
    if (at_ >= text_.size()) return fail("end of text");
    const char c = text_[at_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = JsonValue::Kind::string;
      return string(v.text);
    }
    // Nothing to set, because every value reaching parse is freshly made and its kind is null by
    // default.
    if (word("null")) return true;
    if (word("true") || word("false")) {
      v.kind = JsonValue::Kind::boolean;
      // Both words end in 'e', but only "true" has a 'u' before it.
      v.boolean = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    return number(v);
  }

  bool object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::object;
    ++at_;
    space();
    if (take('}')) return true;
    for (;;) {
      std::string name;
      space();
      if (at_ >= text_.size() || text_[at_] != '"' || !string(name)) return fail("member name");
      space();
      if (!take(':')) return fail("':'");
      space();
      // Creating the map entry first lets the member be parsed straight into its final place.
      if (!parse(v.members[name], depth + 1)) return false;
      space();
      if (take('}')) return true;
      if (!take(',')) return fail("',' or '}'");
    }
  }

  bool array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::array;
    ++at_;
    space();
    if (take(']')) return true;
    for (;;) {
      space();
      v.items.emplace_back();
      if (!parse(v.items.back(), depth + 1)) return false;
      space();
      if (take(']')) return true;
      if (!take(',')) return fail("',' or ']'");
    }
  }

  bool number(JsonValue& v) {
    const size_t start = at_;
    take('-');
    // A leading 0 takes no more digits, so "01" reads as 0 and the caller then fails at the '1'.
    if (take('0')) {
    } else if (at_ < text_.size() && text_[at_] >= '1' && text_[at_] <= '9') {
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    } else {
      return fail("a value");
    }
    if (take('.')) {
      if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) {
        return fail("digits after '.'");
      }
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (at_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[at_]))) {
        return fail("exponent digits");
      }
      while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    v.kind = JsonValue::Kind::number;
    // Converts only the slice checked above, so strtod cannot read past the token.
    v.number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }

  // Encodes a code point as UTF-8 in one to four bytes; for example, U+00E9 becomes 0xC3 0xA9.
  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool hex4(unsigned& code) {
    // All four digits must be present before any is read.
    if (at_ + 4 > text_.size()) return fail("\\u escape");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
      else return fail("hex digit");
    }
    return true;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      // Read as unsigned, so bytes of 0x80 and above are copied unchanged rather than taken for
      // control characters.
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("raw control character in a string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      // A backslash at the very end falls through to the unterminated-string failure.
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      const char* simple = std::strchr("\"\\/bfnrt", e);
      // strchr also finds the terminating nul, so without this check a backslash followed by a
      // zero byte would be taken as a simple escape.
      if (e != '\0' && simple != nullptr) {
        // The two strings run in parallel: 'n' sits at index 5 in both, giving '\n'.
        out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
        continue;
      }
      if (e != 'u') return fail("escape");
      unsigned code = 0;
      if (!hex4(code)) return false;
      if (code >= 0xD800 && code <= 0xDBFF) {
        unsigned low = 0;
        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
          return fail("surrogate pair");
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return fail("lone surrogate");
      }
      append_utf8(out, code);
    }
    return fail("unterminated string");
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

// error is only written on failure.
std::optional<JsonValue> read_json(const std::string& document, std::string& error) {
  Reader reader(document);
  JsonValue value;
  if (!reader.document(value)) {
    error = reader.error;
    return std::nullopt;
  }
  return value;
}
