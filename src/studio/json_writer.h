// Writing a JSON document piece by piece, the commas and quoting taken care of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelmar::studio {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The name of the next member of an object.
  JsonWriter& key(std::string_view name);
  // Any bytes, as valid UTF-8 with every character that needs it escaped.
  JsonWriter& string(std::string_view text);
  // A number with up to `digits` significant digits; NaN or an infinity as null.
  JsonWriter& number(double value, int digits = 10);
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  const std::string& text() const { return text_; }

 private:
  void before_value();

  std::string text_;
  std::vector<bool> first_;  // per open object or array: no member written yet
  bool after_key_ = false;
};

}  // namespace zelmar::studio
