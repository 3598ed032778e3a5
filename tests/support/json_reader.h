#pragma once
// A small strict JSON reader for checking the program's JSON output: it accepts exactly the
// grammar of RFC 8259 (UTF-8 text, no trailing commas, no raw control characters in strings).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  bool boolean = false;
  double number = 0;
  std::string text;  // decoded, as UTF-8
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;

  // The member `name` of an object, or nothing.
  const JsonValue* at(const std::string& name) const {
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
  }
};

// The document's value, or nothing (with `error` set) when it is not valid JSON.
std::optional<JsonValue> read_json(const std::string& document, std::string& error);
