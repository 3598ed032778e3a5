// The codec helper's request and answer as text and back: every field comes back as it was, and
// text that is not this program's record is refused with a line that says why.

#include "codec/codec_protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace zelmar;

// Sets only the fields a decode uses and leaves the rest at their defaults. The refusal table
// appends an encode-only field to this record's text and expects it to be rejected.
CodecRequest decode_request() {
  CodecRequest request;
  request.order = CodecOrder::decode;
  request.name = "in.flac";
  request.samples = CanonicalSamples::floats;
  request.measure_loudness = true;
  return request;
}

// Every encode field away from its default; names with the characters a line must escape.
CodecRequest encode_request() {
  CodecRequest request;
  request.order = CodecOrder::encode;
  request.name = "out\nput \\n.flac";
  request.format = OutputFormat::ogg_opus;
  request.target = {123456789012, 96000, 1, "24", false};
  request.source_offset = 8192;
  request.source_frames = 123;
  request.source_type = SampleType::float32;
  request.loudness.has_loudness = true;
  // A long digit string, so a writer that printed too few digits would read back a different
  // double. The round-trip test compares this field exactly.
  request.loudness.loudness_lufs = -14.300000000000001;
  request.loudness.has_ceiling = true;
  request.loudness.ceiling_dbtp = -1.0;
  request.loudness.measure = LoudnessMeasure::blocks;
  request.keep_written = true;
  // carry_tags is what lets tags_name into the text. With it off, the refusal table shows a
  // tags-name line refused as unknown.
  request.carry_tags = true;
  request.tags_name = "- a\\b\n";
  request.name_dropped_tags = true;
  request.replaygain = true;
  return request;
}

CodecRequest album_request() {
  CodecRequest request;
  request.order = CodecOrder::album_tags;
  request.name = "album/01.mp3";
  request.format = OutputFormat::mp3;
  // Another long-digit value, compared exactly after reading back.
  request.album_lufs = -9.8765432109876543;
  request.album_true_peak_dbtp = 0.1;
  return request;
}

CodecAnswer decode_answer() {
  CodecAnswer answer;
  answer.order = CodecOrder::decode;
  answer.shape = {441000, 48000, 1, "none", true, -11.299999999999999};
  return answer;
}

// A stage that measured nothing (NaN loudness, silence's -infinity peak) and its blocks.
CodecAnswer encode_answer() {
  CodecAnswer answer;
  answer.order = CodecOrder::encode;
  EncodeResult& e = answer.encoded;
  e.description = "FLAC, 48000 Hz, 1 channel, 24-bit";
  e.stage_ran = true;
  // NaN and -HUGE_VAL must survive as text and come back as NaN and minus infinity, which is
  // checked separately below.
  e.outcome = {false, NAN, -HUGE_VAL, 5.25, true, 2.125, 0.8, NAN, -1.0000000000000002};
  // 1e-300 checks that very small values are not lost in the text form.
  e.blocks = {1e-300, 0.5, 3.0};
  e.written_rate = 48000;
  e.written_channels = 1;
  return answer;
}

TEST(CodecProtocol, RecordsComeBackFieldForField) {
  // Each record is written, read and written again. Identical text shows nothing was lost or
  // changed, and the direct field comparisons confirm that escaping and number formatting give
  // back exact values.
  for (const CodecRequest& request : {decode_request(), encode_request(), album_request()}) {
    const std::string text = request_text(request);
    SCOPED_TRACE(text);
    CodecRequest read;
    std::string problem;
    ASSERT_TRUE(read_request(text, read, problem)) << problem;
    EXPECT_EQ(request_text(read), text);
    EXPECT_EQ(read.name, request.name);
    EXPECT_EQ(read.tags_name, request.tags_name);
    EXPECT_EQ(read.loudness.loudness_lufs, request.loudness.loudness_lufs);  // every bit
    EXPECT_EQ(read.album_lufs, request.album_lufs);
  }
  // An encode answer whose stage ran but whose results are all defaults, so a record with nothing
  // measured must round-trip too.
  CodecAnswer measured_only = encode_answer();
  measured_only.encoded = {};
  measured_only.encoded.stage_ran = true;
  CodecAnswer album_answer;
  album_answer.order = CodecOrder::album_tags;
  for (const CodecAnswer& answer : {decode_answer(), encode_answer(), measured_only, album_answer}) {
    const std::string text = answer_text(answer);
    SCOPED_TRACE(text);
    CodecAnswer read;
    std::string problem;
    // The reader is told which order the answer belongs to. An answer to another order is refused,
    // as the refusal table shows.
    ASSERT_TRUE(read_answer(text, answer.order, read, problem)) << problem;
    EXPECT_EQ(answer_text(read), text);
  }
  CodecAnswer read;
  std::string problem;
  ASSERT_TRUE(read_answer(answer_text(encode_answer()), CodecOrder::encode, read, problem));
  // NaN never compares equal, so it is checked with isnan, while minus infinity and the other
  // values compare exactly.
  EXPECT_TRUE(std::isnan(read.encoded.outcome.input_lufs));
  EXPECT_EQ(read.encoded.outcome.input_true_peak_dbtp, -HUGE_VAL);
  EXPECT_EQ(read.encoded.blocks, encode_answer().encoded.blocks);
  EXPECT_EQ(read.encoded.outcome.output_true_peak_dbtp, -1.0000000000000002);
}

// `text` with `from` replaced by `to` (which must be there).
std::string changed(const std::string& text, const std::string& from, const std::string& to) {
  // If `from` is missing, the failed EXPECT marks the test, but the text comes back unchanged so
  // the remaining cases still run.
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.substr(0, at) + to + text.substr(at + from.size());
}

struct Refusal {
  const char* what;
  // `expected` is read only when `answer` is true, so request cases leave it as {}.
  bool answer;  // an answer read as one to `expected`, else a request
  CodecOrder expected;
  std::string text;
  const char* problem;
};

TEST(CodecProtocol, ForeignRecordsAreRefusedWithTheReason) {
  const std::string decode = request_text(decode_request());
  const std::string encode = request_text(encode_request());
  const std::string answer = answer_text(encode_answer());
  // Each case breaks one rule and expects exactly this problem text. The request reader wants a
  // "request N" line first, which an answer's text does not have, and figure fields such as blocks
  // are accepted only after "stage yes".
  const Refusal refusals[] = {
      {"empty", false, {}, "", "no version line"},
      {"the old positional order", false, {}, "decode\nin.flac\nauto\n", "no version line"},
      {"an answer for a request", false, {}, answer, "no version line"},
      {"a later version", false, {}, changed(decode, "request 1\n", "request 2\n"),
       "unknown version '2'"},
      {"a missing field", false, {}, changed(decode, "samples float\n", ""),
       "missing field 'samples'"},
      {"an unknown field", false, {}, decode + "colour blue\n", "unknown field 'colour'"},
      {"another order's field", false, {}, decode + "format flac\n", "unknown field 'format'"},
      {"tags' name without tags", false, {},
       changed(encode, "carry-tags yes\n", "carry-tags no\n"), "unknown field 'tags-name'"},
      {"a field twice", false, {}, decode + "name again\n", "field 'name' given twice"},
      {"a word for a number", false, {}, changed(encode, "rate 96000\n", "rate fast\n"),
       "field 'rate' has a value it cannot have: 'fast'"},
      {"a negative count", false, {}, changed(encode, "source-frames 123\n", "source-frames -1\n"),
       "field 'source-frames' has a value it cannot have: '-1'"},
      {"an unknown order", false, {}, changed(decode, "order decode\n", "order transcode\n"),
       "field 'order' has a value it cannot have: 'transcode'"},
      {"a line without a value", false, {}, changed(decode, "samples float\n", "samples\n"),
       "a line that is no field: 'samples'"},
      {"an unknown escape", false, {}, changed(decode, "name in.flac\n", "name in\\t.flac\n"),
       "a line that is no field: 'name in\\t.flac'"},
      {"an answer to another order", true, CodecOrder::decode, answer,
       "an answer to encode, not to decode"},
      {"figures without a stage", true, CodecOrder::encode,
       changed(answer, "stage yes\n", "stage no\n"), "unknown field 'blocks'"},
      {"an answer's later version", true, CodecOrder::encode,
       changed(answer, "answer 1\n", "answer 7\n"), "unknown version '7'"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    std::string problem;
    if (refusal.answer) {
      CodecAnswer read;
      // Both readers return false and describe the fault in `problem`. The match is on the exact
      // wording, so rewording a message changes what these tests expect.
      EXPECT_FALSE(read_answer(refusal.text, refusal.expected, read, problem));
    } else {
      CodecRequest read;
      EXPECT_FALSE(read_request(refusal.text, read, problem));
    }
    EXPECT_EQ(problem, refusal.problem);
  }
}

}  // namespace
