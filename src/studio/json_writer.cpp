/*
 * Builds JSON text in one string. Each value first runs before_value, which adds a comma unless
 * the value opens its container or follows a key. first_ keeps one flag per open object or array,
 * so begin and end calls must pair up.
 */
#include "studio/json_writer.h"

#include <cmath>
#include <cstdio>

#include "common/text_escape.h"

namespace zelmar::studio {

void JsonWriter::before_value() {
  // A value right after key takes no comma, because key already placed one.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) text_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  text_ += '{';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  text_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  text_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  text_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  text_ += json_string(name) + ':';
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
  before_value();
  text_ += json_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(double value, int digits) {
  if (!std::isfinite(value)) return null();
  before_value();
  char text[40];
  // %.*g drops trailing zeros: 0.1 gives "0.1", and 1e21 gives "1e+21".
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  text_ += text;
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  text_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  text_ += "null";
  return *this;
}

}  // namespace zelmar::studio
