/*
 * Turns codec requests and answers into text records and back, for passing between the program and
 * its helper. Each record is a version line followed by one "name value" line per field, with
 * backslashes and line breaks escaped in values. visit_request and visit_answer list the fields
 * once for both RecordWriter and RecordReader, and they choose the later fields by the order
 * field, which is visited first. The reader splits all lines into a map up front; each visited
 * field then consumes its line, and finish reports any line left over. canonical_header writes the
 * fixed WAV header of the canonical two-channel sound.
 */
#include "codec/codec_protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace zelmar {
namespace {

// The first line of each record; a program that changes a record's fields changes its number.
constexpr const char* kRequestVersion = "zelmar2-codec-request 1";
constexpr const char* kAnswerVersion = "zelmar2-codec-answer 1";

// A value of a field as its line holds it, with a line break and a backslash escaped.
std::string escaped(const std::string& value) {
  std::string text;
  // Since lines end at '\n', a value's line break must become backslash-n, and a real backslash is
  // doubled so the two cannot be confused: a value a\b is written a\\b.
  for (const char c : value) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else {
      text += c;
    }
  }
  return text;
}

// The inverse of escaped: a backslash followed by anything but a backslash or n, or a backslash at
// the very end, makes the text unreadable.
bool unescape(const std::string& text, std::string& value) {
  value.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      value += text[i];
    } else if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == 'n')) {
      value += text[++i] == 'n' ? '\n' : '\\';
    } else {
      return false;
    }
  }
  return true;
}

std::string number_text(double value) {
  // Plain formatting, as everywhere in the helper (its sandbox): 17 digits give the double back.
  char text[32];
  // %.17g writes 0.1 as 0.10000000000000001, which strtod reads back to the same double.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// strtod reads "nan" and "-inf" back, as a loudness outcome may hold them.
bool read_number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // Empty text is refused, since strtod would stop at its end and seem to succeed; text with
  // anything after the number is refused too, such as "1.5x".
  return !text.empty() && *end == '\0';
}

// A level that may be absent ("-"), as a loudness target's parts are.
struct Level {
  // Held as references, so reading a Level writes straight into the record's flag and value; each
  // visit builds one as a temporary.
  bool& given;
  double& value;
};

// A field's value of each type as text, and back (false for text it cannot be).
std::string value_text(const std::string& value) { return value; }
bool read_value(const std::string& text, std::string& value) {
  value = text;
  return true;
}

template <class Whole>
bool read_whole(const std::string& text, Whole& value) {
  // Digits alone: no sign, no blanks.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // errno is cleared so that an out-of-range value from strtoll can be detected through ERANGE.
  errno = 0;
  const long long got = std::strtoll(text.c_str(), nullptr, 10);
  // The cap keeps narrower types exact: "3000000000" is refused for an int. The digits-only check
  // already rules out negatives.
  if (errno != 0 || got > std::numeric_limits<Whole>::max()) return false;
  value = static_cast<Whole>(got);
  return true;
}
std::string value_text(int64_t value) { return std::to_string(value); }
bool read_value(const std::string& text, int64_t& value) { return read_whole(text, value); }
std::string value_text(int value) { return std::to_string(value); }
bool read_value(const std::string& text, int& value) { return read_whole(text, value); }

std::string value_text(bool value) { return value ? "yes" : "no"; }
bool read_value(const std::string& text, bool& value) {
  // Only the exact tokens yes and no are accepted.
  if (text != "yes" && text != "no") return false;
  value = text == "yes";
  return true;
}

std::string value_text(double value) { return number_text(value); }
bool read_value(const std::string& text, double& value) { return read_number(text, value); }

std::string value_text(const Level& level) { return level.given ? number_text(level.value) : "-"; }
bool read_value(const std::string& text, const Level& level) {
  // "-" means absent and leaves the value untouched; any other text must be a number.
  level.given = text != "-";
  return !level.given || read_number(text, level.value);
}

// Numbers separated by single spaces; empty for none.
std::string value_text(const std::vector<double>& numbers) {
  std::string text;
  for (const double number : numbers) {
    if (!text.empty()) text += ' ';
    text += number_text(number);
  }
  return text;
}
bool read_value(const std::string& text, std::vector<double>& numbers) {
  // Empty text gives no numbers. Each space ends a number, so a leading space or two spaces in a
  // row make an empty number, and the read fails.
  numbers.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    double number = 0.0;
    if (!read_number(text.substr(start, end - start), number)) return false;
    numbers.push_back(number);
    start = end + 1;
  }
  return true;
}

// The enumerations by their tokens.
template <class Enum>
struct Token {
  Enum value;
  const char* text;
};
constexpr Token<CodecOrder> kOrders[] = {{CodecOrder::decode, "decode"},
                                         {CodecOrder::encode, "encode"},
                                         {CodecOrder::album_tags, "album-tags"}};
constexpr Token<CanonicalSamples> kCanonicalSamples[] = {{CanonicalSamples::automatic, "auto"},
                                                         {CanonicalSamples::floats, "float"}};
constexpr Token<SampleType> kSampleTypes[] = {{SampleType::int16, "int16"},
                                              {SampleType::float32, "float"}};
constexpr Token<LoudnessMeasure> kMeasures[] = {{LoudnessMeasure::target, "target"},
                                                {LoudnessMeasure::figures, "figures"},
                                                {LoudnessMeasure::blocks, "blocks"},
                                                {LoudnessMeasure::blocks_only, "blocks-only"}};

constexpr const auto& tokens_of(CodecOrder) { return kOrders; }
constexpr const auto& tokens_of(CanonicalSamples) { return kCanonicalSamples; }
constexpr const auto& tokens_of(SampleType) { return kSampleTypes; }
constexpr const auto& tokens_of(LoudnessMeasure) { return kMeasures; }

// Chosen only for types with a tokens_of overload. A value missing from its table is written as
// "?", which no read accepts.
template <class Enum, class = decltype(tokens_of(Enum{}))>
std::string value_text(Enum value) {
  for (const Token<Enum>& token : tokens_of(value)) {
    if (token.value == value) return token.text;
  }
  return "?";
}
template <class Enum, class = decltype(tokens_of(Enum{}))>
bool read_value(const std::string& text, Enum& value) {
  for (const Token<Enum>& token : tokens_of(value)) {
    if (text == token.text) {
      value = token.value;
      return true;
    }
  }
  return false;
}
std::string value_text(OutputFormat value) { return output_format_token(value); }
bool read_value(const std::string& text, OutputFormat& value) {
  return output_format_from_token(text.c_str(), value);
}

// Writes a record's fields as lines, after its version line.
class RecordWriter {
 public:
  explicit RecordWriter(const char* version) : text_(std::string(version) + "\n") {}
  template <class Value>
  void field(const char* name, const Value& value) {
    text_ += name;
    text_ += ' ';
    text_ += escaped(value_text(value));
    text_ += '\n';
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Reads a record's fields from its lines, in the order the record's fields are visited; the
// first problem stops it.
class RecordReader {
 public:
  // A line is split at its first space, so names hold no spaces while values may. A final line
  // break leaves no empty line behind, but an empty line within the text counts as no field.
  RecordReader(const std::string& text, const char* version) {
    size_t start = 0;
    bool first = true;
    while (start < text.size() && problem_.empty()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (first) {
        first = false;
        read_version(line, version);
        continue;
      }
      const size_t space = line.find(' ');
      std::string value;
      if (space == std::string::npos || !unescape(line.substr(space + 1), value)) {
        problem_ = "a line that is no field: '" + line + "'";
      } else if (!lines_.emplace(line.substr(0, space), value).second) {
        problem_ = "field '" + line.substr(0, space) + "' given twice";
      }
    }
    // Empty text never reaches the version check, so it is caught here.
    if (first) problem_ = "no version line";
  }

  template <class Value>
  void field(const char* name, Value&& value) {
    // After the first problem, later visits do nothing, so that problem is the one reported.
    if (!problem_.empty()) return;
    const auto line = lines_.find(name);
    if (line == lines_.end()) {
      problem_ = std::string("missing field '") + name + "'";
    } else if (!read_value(line->second, value)) {
      problem_ = std::string("field '") + name + "' has a value it cannot have: '" +
                 line->second + "'";
    } else {
      // A field once read is removed, so whatever remains at finish is unknown.
      lines_.erase(line);
    }
  }

  // After the visit: true when every line was a field of the record.
  bool finish(std::string& problem) {
    if (problem_.empty() && !lines_.empty()) {
      // The map is sorted, so the alphabetically first unknown name is the one reported.
      problem_ = "unknown field '" + lines_.begin()->first + "'";
    }
    problem = problem_;
    return problem_.empty();
  }

 private:
  void read_version(const std::string& line, const char* version) {
    const std::string wanted(version);
    // kind is the length up to and including the last space. For "zelmar2-codec-request 1", a line
    // must start with "zelmar2-codec-request " to be a version line at all, and must then match
    // whole, so "zelmar2-codec-request 2" gives unknown version '2'.
    const size_t kind = wanted.rfind(' ') + 1;
    if (line.compare(0, kind, wanted, 0, kind) != 0) {
      problem_ = "no version line";
    } else if (line != wanted) {
      problem_ = "unknown version '" + line.substr(kind) + "'";
    }
  }

  std::map<std::string, std::string> lines_;
  std::string problem_;
};

// Each record's fields, visited by the writer and the reader alike (so the two cannot disagree);
// a reader has the fields visited before a choice already read.
template <class Fields>
void visit_request(Fields& fields, CodecRequest& r) {
  // The order comes first so that the reader has it before the switch picks the rest.
  fields.field("order", r.order);
  fields.field("name", r.name);
  switch (r.order) {
    case CodecOrder::decode:
      fields.field("samples", r.samples);
      fields.field("measure-loudness", r.measure_loudness);
      break;
    case CodecOrder::encode:
      fields.field("format", r.format);
      fields.field("frames", r.target.frames);
      fields.field("rate", r.target.rate);
      fields.field("channels", r.target.channels);
      fields.field("depth", r.target.depth);
      fields.field("source-offset", r.source_offset);
      fields.field("source-frames", r.source_frames);
      fields.field("source-samples", r.source_type);
      fields.field("loudness", Level{r.loudness.has_loudness, r.loudness.loudness_lufs});
      fields.field("true-peak", Level{r.loudness.has_ceiling, r.loudness.ceiling_dbtp});
      fields.field("gain", Level{r.loudness.has_gain, r.loudness.gain_db});
      fields.field("measure", r.loudness.measure);
      fields.field("keep-written", r.keep_written);
      fields.field("carry-tags", r.carry_tags);
      // tags-name appears only when carry-tags is yes; a reader that meets it with carry-tags no
      // reports it as an unknown field.
      if (r.carry_tags) fields.field("tags-name", r.tags_name);
      fields.field("name-dropped-tags", r.name_dropped_tags);
      fields.field("replaygain", r.replaygain);
      break;
    case CodecOrder::album_tags:
      fields.field("format", r.format);
      fields.field("album-loudness", r.album_lufs);
      fields.field("album-true-peak", r.album_true_peak_dbtp);
      break;
  }
}

template <class Fields>
void visit_answer(Fields& fields, CodecAnswer& a) {
  fields.field("order", a.order);
  switch (a.order) {
    case CodecOrder::decode:
      fields.field("frames", a.shape.frames);
      fields.field("rate", a.shape.rate);
      fields.field("channels", a.shape.channels);
      fields.field("depth", a.shape.depth);
      fields.field("alac", a.shape.alac);
      fields.field("loudness", a.shape.lufs);
      break;
    case CodecOrder::encode: {
      EncodeResult& e = a.encoded;
      fields.field("description", e.description);
      fields.field("stage", e.stage_ran);
      // The loudness figures and blocks are carried only when the stage ran.
      if (e.stage_ran) {
        LoudnessOutcome& o = e.outcome;
        fields.field("measured", o.measured);
        fields.field("input-loudness", o.input_lufs);
        fields.field("input-true-peak", o.input_true_peak_dbtp);
        fields.field("gain", o.gain_db);
        fields.field("limited", o.limited);
        fields.field("deepest-limiting", o.deepest_limiting_db);
        fields.field("limited-percent", o.limited_percent);
        fields.field("output-loudness", o.output_lufs);
        fields.field("output-true-peak", o.output_true_peak_dbtp);
        fields.field("blocks", e.blocks);
      }
      fields.field("written-rate", e.written_rate);
      fields.field("written-channels", e.written_channels);
      break;
    }
    case CodecOrder::album_tags:
      // An album-tags answer carries nothing but its order.
      break;
  }
}

}  // namespace

std::string request_text(const CodecRequest& request) {
  RecordWriter writer(kRequestVersion);
  // The visit takes a non-const record because the reader fills it, so the writer works on a copy.
  CodecRequest fields = request;
  visit_request(writer, fields);
  return writer.text();
}

bool read_request(const std::string& text, CodecRequest& request, std::string& problem) {
  RecordReader reader(text, kRequestVersion);
  // Reset first, so fields that the order does not include keep their defaults.
  request = CodecRequest{};
  visit_request(reader, request);
  return reader.finish(problem);
}

std::string answer_text(const CodecAnswer& answer) {
  RecordWriter writer(kAnswerVersion);
  CodecAnswer fields = answer;
  visit_answer(writer, fields);
  return writer.text();
}

bool read_answer(const std::string& text, CodecOrder expected, CodecAnswer& answer,
                 std::string& problem) {
  RecordReader reader(text, kAnswerVersion);
  answer = CodecAnswer{};
  visit_answer(reader, answer);
  if (!reader.finish(problem)) return false;
  // A well-formed answer to another order is still refused: a decode answer where an encode was
  // asked fails here.
  if (answer.order != expected) {
    problem = "an answer to " + value_text(answer.order) + ", not to " + value_text(expected);
    return false;
  }
  return true;
}

namespace {

void put_le(unsigned char* at, uint32_t value, int bytes) {
  // Lowest byte first: 16 written in 4 bytes gives the bytes 16, 0, 0, 0.
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void canonical_header(unsigned char header[CANONICAL_HEADER_BYTES], SampleType type,
                      int64_t data_bytes) {
  // The RIFF size at offset 4 is the data size plus 36, which counts the header bytes after that
  // field and before the data. The data size is therefore capped so that the sum fits in 32 bits,
  // and a longer sound gets the capped sizes.
  const auto data_size = static_cast<uint32_t>(std::min<int64_t>(data_bytes, 0xFFFFFFFFLL - 36));
  // Two channels per frame: with 2-byte samples a frame is 4 bytes.
  const int frame_bytes = 2 * sample_bytes(type);
  std::memcpy(header, "RIFF", 4);
  put_le(header + 4, data_size + 36, 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_le(header + 16, 16, 4);
  put_le(header + 20, type == SampleType::int16 ? 1 : 3, 2);  // integer PCM, IEEE float
  put_le(header + 22, 2, 2);
  put_le(header + 24, CANONICAL_RATE, 4);
  // The byte rate is the rate times the frame size, and the block align that follows is the frame
  // size.
  put_le(header + 28, static_cast<uint32_t>(CANONICAL_RATE * frame_bytes), 4);
  put_le(header + 32, static_cast<uint32_t>(frame_bytes), 2);
  put_le(header + 34, static_cast<uint32_t>(8 * sample_bytes(type)), 2);
  std::memcpy(header + 36, "data", 4);
  put_le(header + 40, data_size, 4);
}

}  // namespace zelmar
