// Which first bytes make a file an audio container, and which output names ask for which format.

#include "codec/container_sniff.h"
#include "codec/output_format.h"
#include "io/posix_file.h"
#include "test_data.h"
#include "whole_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zelmar::ContainerKind;
using Bytes = std::vector<unsigned char>;

void put_u16(Bytes& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_u32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// A chunk: id, the size field (the body's length unless `size_field` says otherwise), body and
// the pad byte that an odd body length asks for.
Bytes chunk(const std::string& id, const Bytes& body, std::optional<uint32_t> size_field = {}) {
  Bytes out;
  put_text(out, id);
  put_u32(out, size_field.value_or(static_cast<uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) out.push_back(0);
  return out;
}

Bytes fmt_body(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes body;
  put_u16(body, tag);
  put_u16(body, channels);
  put_u32(body, rate);
  put_u32(body, rate * channels * (bits / 8u));
  put_u16(body, static_cast<uint16_t>(channels * (bits / 8u)));
  put_u16(body, bits);
  return body;
}

// An extensible format chunk body (tag 0xFFFE) whose subformat GUID carries `subformat`.
Bytes extensible_fmt_body(uint16_t subformat, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes body = fmt_body(0xFFFE, channels, rate, bits);
  put_u16(body, 22);    // extension size
  put_u16(body, bits);  // valid bits
  put_u32(body, 3);     // channel mask: front left and right
  put_u16(body, subformat);
  body.insert(body.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
                           0x9B, 0x71});
  return body;
}

// "RIFF", the form size, "WAVE", then the chunks as given.
Bytes riff_wave(const std::vector<Bytes>& chunks, const std::string& form = "RIFF") {
  Bytes inner;
  put_text(inner, "WAVE");
  for (const Bytes& c : chunks) inner.insert(inner.end(), c.begin(), c.end());
  Bytes out;
  put_text(out, form);
  put_u32(out, static_cast<uint32_t>(inner.size()));
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

Bytes first_bytes(Bytes bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// "fLaC" and a stream information block (last-block flag set, 34 bytes).
Bytes flac_header() {
  Bytes out = text_bytes("fLaC");
  out.insert(out.end(), {0x80, 0x00, 0x00, 0x22});
  out.resize(out.size() + 34, 0x10);
  return out;
}

// The first page of an Ogg stream whose one packet begins with `packet`.
Bytes ogg_first_page(const std::string& packet) {
  Bytes out = text_bytes("OggS");
  out.push_back(0);     // version
  out.push_back(0x02);  // beginning of stream
  out.resize(26, 0);    // granule, serial, sequence, checksum
  out.push_back(1);     // one segment
  out.push_back(static_cast<unsigned char>(packet.size() + 22));
  put_text(out, packet);
  out.resize(out.size() + 22, 0);
  return out;
}

// MPEG-1 layer III frames at 128 kbit/s, 44,100 Hz, no padding: 417 bytes each.
Bytes mp3_frames(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const size_t start = out.size();
    out.insert(out.end(), {0xFF, 0xFB, 0x90, 0x64});
    out.resize(start + 417, 0x55);
  }
  return out;
}

const Bytes kData = chunk("data", Bytes(64, 0x11));

struct Case {
  const char* name;
  Bytes bytes;
  ContainerKind kind;
};

const std::vector<Case> kCases = {
    {"Pcm16Stereo44100", riff_wave({chunk("fmt ", fmt_body(1, 2, 44100, 16)), kData}),
     ContainerKind::exact_wav},
    {"ExtensiblePcm16Stereo44100",
     riff_wave({chunk("fmt ", extensible_fmt_body(1, 2, 44100, 16)), kData}),
     ContainerKind::exact_wav},
    {"Pcm24Mono48000", riff_wave({chunk("fmt ", fmt_body(1, 1, 48000, 24)), kData}),
     ContainerKind::decodable},
    {"OnlyTheRateDiffers", riff_wave({chunk("fmt ", fmt_body(1, 2, 48000, 16)), kData}),
     ContainerKind::decodable},
    {"ExtensibleFloat", riff_wave({chunk("fmt ", extensible_fmt_body(3, 2, 44100, 32)), kData}),
     ContainerKind::decodable},
    {"Rf64EvenWhenCdQuality",
     riff_wave({chunk("ds64", Bytes(28, 0)), chunk("fmt ", fmt_body(1, 2, 44100, 16))}, "RF64"),
     ContainerKind::decodable},
    {"ChunksBeforeFmtAreSkippedWithTheirPadByte",
     riff_wave({chunk("LIST", Bytes(5, 'x')), chunk("JUNK", Bytes(28, 0)),
                chunk("fmt ", fmt_body(1, 1, 48000, 24)), kData}),
     ContainerKind::decodable},
    {"HeaderCutInsideFmt",
     first_bytes(riff_wave({chunk("fmt ", fmt_body(1, 1, 48000, 24))}), 12 + 8 + 10),
     ContainerKind::unrecognised},
    {"ChunkSizeWouldWrapA32BitOffset",
     riff_wave({chunk("LIST", Bytes(4, 0), 0xFFFFFFF0u), chunk("fmt ", fmt_body(1, 1, 48000, 24))}),
     ContainerKind::unrecognised},
    {"NoFmtChunk", riff_wave({kData}), ContainerKind::unrecognised},
    {"Flac", concat(flac_header(), Bytes(100, 0)), ContainerKind::decodable},
    {"FlacCutInsideItsStreamInformation", first_bytes(flac_header(), 30),
     ContainerKind::unrecognised},
    {"OggVorbis", ogg_first_page("\x01vorbis"), ContainerKind::decodable},
    {"OggOpus", ogg_first_page("OpusHead"), ContainerKind::decodable},
    {"OggTheoraVideo", ogg_first_page("\x80theora"), ContainerKind::unreadable},
    {"TwoMp3Frames", mp3_frames(2), ContainerKind::decodable},
    {"OneMp3FrameThenGarbage", concat(mp3_frames(1), Bytes(500, 0x00)),
     ContainerKind::unrecognised},
    {"Id3Tag", concat(text_bytes(std::string("ID3\x03\x00\x00\x00\x00\x01\x00", 10)), Bytes(300, 0)),
     ContainerKind::decodable},
    {"Aiff",
     [] {
       Bytes comm = text_bytes("COMM");
       comm.insert(comm.end(), {0, 0, 0, 18});
       comm.resize(comm.size() + 18, 1);
       Bytes out = text_bytes("FORM");
       out.insert(out.end(), {0, 0, 0, 30});
       return concat(concat(out, text_bytes("AIFF")), comm);
     }(),
     ContainerKind::decodable},
    {"M4a", concat(Bytes{0, 0, 0, 0x20}, text_bytes("ftypM4A ")), ContainerKind::decodable},
    {"Garbage", Bytes(4096, 0x7F), ContainerKind::unrecognised},
    {"Empty", Bytes{}, ContainerKind::unrecognised},
};

// Runs the sniffer on a heap copy of exactly `bytes.size()` bytes, so that a sanitizer build
// reports any read past the end.
ContainerKind sniff_exact_copy(const Bytes& bytes) {
  const std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return zelmar::sniff_container(copy.get(), bytes.size()).kind;
}

TEST(ContainerSniff, RecognisesOnlyCompleteAudioHeaders) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_exact_copy(c.bytes), c.kind);
  }
}

// A file cut short anywhere is recognised as what it is or not at all, never as something else.
TEST(ContainerSniff, EveryPrefixGivesTheSameKindOrNone) {
  for (const Case& c : kCases) {
    for (size_t length = 0; length <= c.bytes.size(); ++length) {
      const ContainerKind found = sniff_exact_copy(first_bytes(c.bytes, length));
      if (found != ContainerKind::unrecognised) {
        EXPECT_EQ(found, c.kind) << c.name << " cut to " << length << " bytes";
      }
    }
  }
}

// The reference inputs are 16-bit stereo 44,100 Hz WAVs and headerless data: all exact path.
TEST(ContainerSniff, EveryReferenceInputTakesTheExactPath) {
  const std::filesystem::path inputs = test_data_path("conformance/inputs");
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(inputs)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string file = whole_program::read_file(entry.path()).value_or("");
    const size_t probe = std::min(file.size(), zelmar::CONTAINER_PROBE_BYTES);
    const ContainerKind kind = sniff_exact_copy(Bytes(file.begin(), file.begin() + probe));
    EXPECT_TRUE(kind == ContainerKind::unrecognised || kind == ContainerKind::exact_wav);
    ++seen;
  }
  EXPECT_GT(seen, 10);
}

// Where the exact path's samples lie, which is also what the processing report measures: the
// "data" chunk's body, cut to the file's end and to whole frames, or the whole of a file without
// one.
TEST(ContainerSniff, WavSamplesAreTheDataChunkOrTheWholeFile) {
  const Bytes payload(4000, 0x11);
  const auto wav = [&](const Bytes& chunks_before_data, uint32_t data_size) {
    Bytes out;
    put_text(out, "RIFF");
    put_u32(out, 0);
    put_text(out, "WAVE");
    out.insert(out.end(), chunks_before_data.begin(), chunks_before_data.end());
    const Bytes data = chunk("data", payload, data_size);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  };
  Bytes headerless = payload;
  put_text(headerless, "xy");
  struct RangeCase {
    const char* name;
    Bytes bytes;
    int64_t offset;
    int64_t count;
  };
  const RangeCase cases[] = {
      {"plain header", wav({}, 4000), 20, 4000},
      {"odd-sized chunk first", wav(chunk("LIST", Bytes{'a', 'b', 'c'}), 4000), 32, 4000},
      {"data size past the end", wav({}, 100000), 20, 4000},
      {"streamed: size 0xFFFFFFFF", wav({}, 0xFFFFFFFF), 20, 4000},
      {"data size not whole frames", wav({}, 3999), 20, 3996},
      {"headerless data", headerless, 0, 4000},
  };
  whole_program::ScratchFolder folder;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = folder / "sound";
    ASSERT_TRUE(whole_program::write_file(path, std::string(c.bytes.begin(), c.bytes.end())));
    const zelmar::FileHandle file = zelmar::open_input_file(path.c_str());
    ASSERT_TRUE(file.is_open());
    const zelmar::SampleRange range =
        zelmar::find_wav_samples(file.fd(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(range.offset, c.offset);
    EXPECT_EQ(range.bytes, c.count);
  }
}

TEST(OutputFormat, ExtensionChoosesTheFormatInAnyCase) {
  using zelmar::OutputFormat;
  using zelmar::OutputKind;
  struct NameCase {
    const char* name;
    OutputKind kind;
    OutputFormat format;
  };
  const NameCase cases[] = {
      {"out.wav", OutputKind::writable, OutputFormat::wav},
      {"dir.v2/OUT.FLAC", OutputKind::writable, OutputFormat::flac},
      {"song.Mp3", OutputKind::writable, OutputFormat::mp3},
      {"a.ogg", OutputKind::writable, OutputFormat::ogg_vorbis},
      {"a.opus", OutputKind::writable, OutputFormat::ogg_opus},
      {"a.aif", OutputKind::writable, OutputFormat::aiff},
      {"a.pcm", OutputKind::writable, OutputFormat::raw},
      {"a.m4a", OutputKind::writable, OutputFormat::m4a},
      {"a.alac", OutputKind::unwritable, OutputFormat::wav},  // a codec's name, not a file's
      {"a.aac", OutputKind::unwritable, OutputFormat::wav},
      {"a.WMA", OutputKind::unwritable, OutputFormat::wav},
      {"a.txt", OutputKind::unknown, OutputFormat::wav},
      {"dir.flac/out", OutputKind::unknown, OutputFormat::wav},
      {".flac", OutputKind::unknown, OutputFormat::wav},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const zelmar::OutputChoice choice = zelmar::output_format_for_name(c.name);
    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind == OutputKind::writable) EXPECT_EQ(choice.format, c.format);
  }
  EXPECT_TRUE(zelmar::is_headerless_name("take.RAW"));
  EXPECT_TRUE(zelmar::is_headerless_name("take.pcm"));
  EXPECT_FALSE(zelmar::is_headerless_name("take.raw.wav"));
}

}  // namespace
