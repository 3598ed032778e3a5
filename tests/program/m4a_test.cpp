// M4A in and out: ALAC kept lossless (16-bit ALAC processed as its WAV is, 24 bits kept), AAC
// keeping the frame count and the timing through the edit list (and open to a tagger), damaged
// files refused, standard output refused, batch outputs named .m4a, and the helper sandboxed
// while it decodes one. The fixtures are made at test time with the ffmpeg program; the M4A files
// written are read back with the helper's own MP4 reader.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec_protocol.h"
#include "codec/m4a/m4a_reader.h"
#include "sound_files.h"
#include "whole_program.h"

// Declared so that posix_spawn can hand the helper the test's own environment.
extern char** environ;

namespace {

using namespace whole_program;

// Every fixture is made at this rate; expected lengths such as 0.3 * kRate frames (13230) are
// derived from it.
constexpr int kRate = 44100;

// Stereo noise, different in each channel, with a slow swell: a sharp cross-correlation peak and
// work for the compressors. Its samples are kept to `bits` bits.
Sound noise(double seconds, int bits) {
  // Samples are interleaved: each frame pushes channel 0 and then channel 1.
  Sound sound{kRate, 2, {}};
  // A fixed seed makes the noise the same on every run, so fixtures and expected values repeat.
  uint32_t state = 12345;
  // The grid step is 2^(1 - bits): for 16 bits it is 1/32768 and for 24 bits 1/8388608, the values
  // a PCM sample of that depth maps to.
  const double step = std::ldexp(1.0, 1 - bits);
  // Truncated to whole frames, e.g. 0.7 s gives 30870 frames.
  const auto frames = static_cast<size_t>(seconds * kRate);
  for (size_t i = 0; i < frames; ++i) {
    // A 1.5 Hz sine moves the amplitude between 0.05 and 0.25, so no sample gets near full scale.
    const double swell = 0.15 + 0.1 * std::sin(2 * kPi * 1.5 * static_cast<double>(i) / kRate);
    for (int c = 0; c < 2; ++c) {
      // Linear congruential step in 32-bit unsigned arithmetic; wrapping is intended and well
      // defined.
      state = state * 1664525u + 1013904223u;
      // The top 24 bits over 2^23 span [0, 2), so subtracting 1 gives roughly [-1, 1) before the
      // swell scales it.
      const double value = swell * (static_cast<double>(state >> 8) / 8388608.0 - 1.0);
      // Rounding to the grid makes a write at `bits` depth store the value exactly.
      sound.samples.push_back(static_cast<float>(std::round(value / step) * step));
    }
  }
  return sound;
}

// Runs ffmpeg quietly in `folder` (its fixtures only).
void ffmpeg(const ScratchFolder& folder, std::vector<std::string> arguments) {
  // Prepended so every call is quiet, never waits on the terminal and overwrites an existing
  // fixture.
  arguments.insert(arguments.begin(), {"-v", "error", "-nostdin", "-y"});
  ProgramLimits limits;
  limits.timeout_seconds = kHangSeconds;
  const ProgramRun run = run_program("/usr/bin/ffmpeg", arguments, folder.path().string(), limits);
  // A failed ASSERT here returns from this helper only, not from the calling test.
  ASSERT_EQ(run.exit_status, 0) << run.start_error;
}

// What read_m4a gathers: `opened` reflects reader.open, `error` is the reader's text whether or
// not opening worked, `declared` is the frame count the container states.
struct M4aSound {
  bool opened = false;
  std::string error;
  std::string description;
  std::string depth;
  int64_t declared = 0;
  std::vector<float> samples;  // interleaved
};

M4aSound read_m4a(const fs::path& path) {
  M4aSound sound;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened gives opened false and an empty error.
  if (fd < 0) return sound;
  const std::unique_ptr<zelmar::M4aReader> made = zelmar::make_ffmpeg_m4a_reader();
  zelmar::M4aReader& reader = *made;
  sound.opened = reader.open(fd);
  if (sound.opened) {
    sound.description = reader.description();
    sound.depth = reader.depth_token();
    sound.declared = reader.declared_frames();
    // Room for 4096 frames of every channel, matching the frame count passed to read.
    std::vector<float> piece(4096 * static_cast<size_t>(reader.channels()));
    // read returns frames, not floats; the loop stops at zero or a negative return.
    for (int64_t got; (got = reader.read(piece.data(), 4096)) > 0;) {
      // Only the frames actually read are copied: got frames times the channel count.
      sound.samples.insert(sound.samples.end(), piece.begin(),
                           piece.begin() + got * reader.channels());
    }
  }
  // Taken after reading too, so a failure part-way shows in the message the tests print.
  sound.error = reader.error();
  close(fd);
  return sound;
}

// Maps 16-bit values onto the same scale noise() uses, e.g. 16384 becomes 0.5, so comparisons with
// decoded floats can be exact.
std::vector<float> as_floats(const std::vector<short>& samples) {
  std::vector<float> floats;
  for (const short s : samples) floats.push_back(static_cast<float>(s) / 32768.0f);
  return floats;
}

// The reference is the program's own WAV output for the same 16-bit noise with --every-frame, so
// the ALAC run must give exactly the samples the WAV run gives, not just something close to the
// input.
TEST(M4a, SixteenBitAlacIsProcessedAsItsWavWithEveryFrameAndStaysAlac) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", noise(0.7, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ffmpeg(folder, {"-i", "in.wav", "-c:a", "alac", "in.m4a"});
  const RunWithErrors wav = run_zelmar_with_errors(folder, {"in.wav", "ref.wav", "--every-frame"});
  ASSERT_EQ(wav.program.exit_status, 0) << wav.standard_error;
  const RunWithErrors m4a = run_zelmar_with_errors(folder, {"in.m4a", "out.m4a"});
  ASSERT_EQ(m4a.program.exit_status, 0) << m4a.standard_error;
  // The whole console text is fixed: the 16-bit depth must show both in the input description and
  // in the written file's.
  EXPECT_EQ(m4a.standard_error,
            "converting in.m4a (M4A ALAC, 44100 Hz, 2 channels, 16-bit) to 16-bit stereo 44100 Hz\n"
            "wrote out.m4a (M4A ALAC, 44100 Hz, 2 channels, 16-bit)\n");

  const ReadBack reference = read_sound(folder / "ref.wav");
  const M4aSound out = read_m4a(folder / "out.m4a");
  ASSERT_TRUE(out.opened) << out.error;
  EXPECT_EQ(out.depth, "16");
  // Exact float equality: any lossy step or different processing path would break it.
  EXPECT_EQ(out.samples, as_floats(reference.samples)) << "not the WAV's samples";
}

TEST(M4a, AacInAndOutKeepsTheFramesAndTheTiming) {
  ScratchFolder folder;
  const Sound input = noise(0.7, 16);
  ASSERT_TRUE(write_sound(folder / "in.wav", input, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ffmpeg(folder, {"-i", "in.wav", "-c:a", "aac", "-b:a", "256k", "in.m4a"});
  const RunWithErrors wav = run_zelmar_with_errors(folder, {"in.wav", "ref.wav", "--every-frame"});
  ASSERT_EQ(wav.program.exit_status, 0) << wav.standard_error;
  const std::vector<float> reference = as_floats(read_sound(folder / "ref.wav").samples);

  // Written: exactly the input's frames, the priming left out through the edit list.
  const RunWithErrors written = run_zelmar_with_errors(folder, {"in.wav", "out.m4a"});
  ASSERT_EQ(written.program.exit_status, 0) << written.standard_error;
  EXPECT_NE(written.standard_error.find("wrote out.m4a (M4A AAC, 44100 Hz, 2 channels)\n"),
            std::string::npos)
      << written.standard_error;
  const M4aSound out = read_m4a(folder / "out.m4a");
  ASSERT_TRUE(out.opened) << out.error;
  EXPECT_EQ(out.declared, input.frames());
  EXPECT_EQ(static_cast<int64_t>(out.samples.size()) / 2, input.frames());
  // A peak at lag 0 means the written AAC lines up with the reference with the encoder priming
  // removed, not shifted.
  EXPECT_EQ(correlation_peak(reference, out.samples, 1100), 0);
  // A plain M4A that a tagger edits, the sound untouched.
  {
    // Scoped so the tagger saves and closes the file before it is read again.
    TagLib::MP4::File tagged((folder / "out.m4a").c_str());
    ASSERT_TRUE(tagged.isValid());
    tagged.tag()->setTitle("Interview");
    ASSERT_TRUE(tagged.save());
  }
  EXPECT_EQ(TagLib::MP4::File((folder / "out.m4a").c_str()).tag()->title(), "Interview");
  // The audio read after tagging must equal the audio before it, so the edit touched metadata
  // only.
  EXPECT_EQ(read_m4a(folder / "out.m4a").samples, out.samples);

  // Read: the frames the container declares, lined up with the WAV's.
  const M4aSound in = read_m4a(folder / "in.m4a");
  ASSERT_TRUE(in.opened) << in.error;
  // Reading an AAC input is checked separately from writing one, starting from the ffmpeg-made
  // file.
  const RunWithErrors read = run_zelmar_with_errors(folder, {"in.m4a", "out.wav"});
  ASSERT_EQ(read.program.exit_status, 0) << read.standard_error;
  EXPECT_TRUE(read.standard_error.starts_with(
      "converting in.m4a (M4A AAC, 44100 Hz, 2 channels) to float stereo 44100 Hz\n"))
      << read.standard_error;
  const ReadBack back = read_sound(folder / "out.wav");
  // The program's WAV output has exactly the frame count the container declares.
  EXPECT_EQ(back.info.frames, in.declared);
  // ffmpeg states the length in milliseconds.
  EXPECT_NEAR(static_cast<double>(in.declared), static_cast<double>(input.frames()), kRate / 1000);
  EXPECT_EQ(correlation_peak(reference, as_floats(back.samples), 1100), 0);
}

TEST(M4a, TwentyFourBitAlacKeepsItsTwentyFourBits) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", noise(0.3, 24), SF_FORMAT_WAV | SF_FORMAT_PCM_24));
  // The s32p sample format makes ffmpeg's ALAC encoder store more than 16 bits.
  ffmpeg(folder, {"-i", "in.wav", "-c:a", "alac", "-sample_fmt", "s32p", "in.m4a"});
  const struct {
    std::vector<std::string> arguments;
  } cases[] = {{{"in.m4a", "out.m4a"}}, {{"in.wav", "out.m4a", "--output-format", "alac"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const RunWithErrors run = run_zelmar_with_errors(folder, c.arguments);
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    EXPECT_NE(run.standard_error.find("wrote out.m4a (M4A ALAC, 44100 Hz, 2 channels, 24-bit)\n"),
              std::string::npos)
        << run.standard_error;
    const M4aSound out = read_m4a(folder / "out.m4a");
    ASSERT_TRUE(out.opened) << out.error;
    EXPECT_EQ(out.depth, "24");
    // 13230 frames of two channels give 26460 floats.
    EXPECT_EQ(static_cast<int64_t>(out.samples.size()), static_cast<int64_t>(0.3 * kRate) * 2);
    // Samples on the 24-bit grid, and not on the 16-bit one.
    int below_16_bits = 0;
    for (const float s : out.samples) {
      // On the 24-bit grid each sample times 2^23 is a whole number.
      const double steps = static_cast<double>(s) * 8388608.0;
      ASSERT_EQ(steps, std::round(steps));
      // A whole number of steps that is not a multiple of 256 has non-zero low 8 bits, which a
      // 16-bit sample cannot have.
      if (std::fmod(steps, 256.0) != 0.0) ++below_16_bits;
    }
    // Noise has its low bits set in nearly every sample, while a path that cut to 16 bits would
    // give none here, so more than half is a clear threshold.
    EXPECT_GT(below_16_bits, static_cast<int>(out.samples.size()) / 2);
  }
}

// An M4A's atoms carried into another format and into an M4A again: the common fields and the
// cover's bytes kept, its stale loudness atoms left behind, fresh ReplayGain atoms on request.
TEST(M4a, TagsAndCoverGoBothWays) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", noise(0.4, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ffmpeg(folder, {"-i", "in.wav", "-c:a", "alac", "in.m4a"});
  // A PNG signature followed by text: declared as PNG without being a real image, and later
  // compared byte for byte.
  const TagLib::ByteVector cover("\x89PNG\r\n\x1a\n not really a picture", 28);
  {
    TagLib::MP4::File tagged((folder / "in.m4a").c_str());
    ASSERT_TRUE(tagged.isValid());
    TagLib::MP4::Tag* tag = tagged.tag();
    tag->setTitle("Interview");
    tag->setArtist("Host");
    tag->setAlbum("Season 2");
    tag->setTrack(7);
    tag->setItem("covr", TagLib::MP4::CoverArtList().append(
                             TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, cover)));
    // Loudness atoms planted on the input; the outputs must not carry them over.
    tag->setItem("----:com.apple.iTunes:iTunNORM", TagLib::StringList("00000100 00000100"));
    tag->setItem("----:com.apple.iTunes:replaygain_track_gain", TagLib::StringList("+3.00 dB"));
    ASSERT_TRUE(tagged.save());
  }
  // Collects every property key and every unsupported item name, then looks for the planted
  // loudness names in either case.
  const auto stale = [](const TagLib::File& file) {
    std::string found;
    const TagLib::PropertyMap properties = file.properties();
    for (const auto& [key, values] : properties) found += key.to8Bit(true) + " ";
    for (const TagLib::String& item : properties.unsupportedData()) found += item.to8Bit(true) + " ";
    return found.find("iTunNORM") != std::string::npos ||
           found.find("REPLAYGAIN_TRACK_GAIN") != std::string::npos ||
           found.find("replaygain_track_gain") != std::string::npos;
  };

  const RunWithErrors to_flac = run_zelmar_with_errors(folder, {"in.m4a", "out.flac"});
  ASSERT_EQ(to_flac.program.exit_status, 0) << to_flac.standard_error;
  TagLib::FLAC::File flac((folder / "out.flac").c_str());
  ASSERT_TRUE(flac.isValid());
  EXPECT_EQ(flac.tag()->title(), "Interview");
  EXPECT_EQ(flac.tag()->artist(), "Host");
  EXPECT_EQ(flac.tag()->album(), "Season 2");
  EXPECT_EQ(flac.tag()->track(), 7u);
  ASSERT_EQ(flac.pictureList().size(), 1u);
  EXPECT_EQ(flac.pictureList().front()->data(), cover);
  EXPECT_EQ(flac.pictureList().front()->mimeType(), "image/png");
  EXPECT_FALSE(stale(flac));

  // The FLAC output goes back into an M4A with --replaygain, so the gain atoms found there must be
  // newly made, not the planted ones.
  const RunWithErrors to_m4a =
      run_zelmar_with_errors(folder, {"out.flac", "again.m4a", "--replaygain"});
  ASSERT_EQ(to_m4a.program.exit_status, 0) << to_m4a.standard_error;
  TagLib::MP4::File again((folder / "again.m4a").c_str());
  ASSERT_TRUE(again.isValid());
  EXPECT_EQ(again.tag()->title(), "Interview");
  EXPECT_EQ(again.tag()->artist(), "Host");
  EXPECT_EQ(again.tag()->track(), 7u);
  const TagLib::MP4::CoverArtList covers = again.tag()->item("covr").toCoverArtList();
  ASSERT_EQ(covers.size(), 1u);
  EXPECT_EQ(covers.front().data(), cover);
  EXPECT_EQ(covers.front().format(), TagLib::MP4::CoverArt::PNG);
  const TagLib::StringList gain =
      again.tag()->item("----:com.apple.iTunes:replaygain_track_gain").toStringList();
  ASSERT_EQ(gain.size(), 1u);
  // Only the unit is checked, since the computed gain depends on the sound.
  EXPECT_TRUE(gain.front().to8Bit(true).ends_with(" dB")) << gain.front().to8Bit(true);
  EXPECT_TRUE(again.tag()->contains("----:com.apple.iTunes:replaygain_track_peak"));
}

// The size field of the first box of `type` in `bytes` set to `size`.
std::string with_box_size(std::string bytes, const std::string& type, const std::string& size) {
  // Finds the first occurrence of the four type letters anywhere in the bytes; the 32-bit size
  // field sits in the 4 bytes before it.
  const size_t at = bytes.find(type);
  // An empty result stands for "not found"; the damaged-files test asserts each case is non-empty.
  if (at == std::string::npos || at < 4) return "";
  // The size is overwritten in place, so the file length stays the same.
  bytes.replace(at - 4, 4, size);
  return bytes;
}

// `bytes` without the first box of `type`.
std::string without_box(std::string bytes, const std::string& type) {
  const size_t at = bytes.find(type);
  if (at == std::string::npos || at < 4) return "";
  const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[i])); };
  // The box size is a big-endian 32-bit value and covers the whole box, its header included.
  const size_t size = byte(at - 4) << 24 | byte(at - 3) << 16 | byte(at - 2) << 8 | byte(at - 1);
  // Erasing from the size field removes the header and the body together.
  bytes.erase(at - 4, size);
  return bytes;
}

TEST(M4a, DamagedFilesAreOneLineAndLeaveNothing) {
  ScratchFolder fixtures;
  ASSERT_TRUE(write_sound(fixtures / "in.wav", noise(0.5, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // The index first, so that a cut leaves the index whole and the sound short.
  ffmpeg(fixtures, {"-i", "in.wav", "-c:a", "aac", "-movflags", "+faststart", "aac.m4a"});
  ffmpeg(fixtures, {"-i", "in.wav", "-c:a", "alac", "-movflags", "+faststart", "alac.m4a"});
  // A missing fixture becomes an empty string, which the asserts below catch.
  const std::string aac = read_file(fixtures / "aac.m4a").value_or("");
  const std::string alac = read_file(fixtures / "alac.m4a").value_or("");
  ASSERT_FALSE(aac.empty());
  const struct {
    const char* behaviour;
    std::string bytes;
  } cases[] = {
      {"aac cut short", aac.substr(0, aac.size() / 2)},
      {"alac cut short", alac.substr(0, alac.size() / 2)},
      {"aac cut inside its index", aac.substr(0, 200)},
      {"no moov box", without_box(aac, "moov")},
      {"moov box larger than the file", with_box_size(aac, "moov", "\x7f\xff\xff\xf0")},
      {"sample sizes box of a bogus size", with_box_size(alac, "stsz", std::string("\0\0\0\x09", 4))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // A fresh folder per case, so the listing compares only what this run leaves.
    ScratchFolder folder;
    ASSERT_FALSE(c.bytes.empty());
    ASSERT_TRUE(write_file(folder / "in.m4a", c.bytes));
    const std::vector<std::string> before = folder_listing(folder.path());
    const RunWithErrors run = run_zelmar_with_errors(folder, {"in.m4a", "out.m4a"});
    // 255 is the input-failure code, and the helper must end normally rather than by a signal.
    EXPECT_EQ(run.program.exit_status, 255);
    EXPECT_EQ(run.program.killed_by_signal, 0);
    const std::string line = "Input file 'in.m4a' could not be decoded: ";
    const size_t at = run.standard_error.find(line);
    ASSERT_NE(at, std::string::npos) << run.standard_error;
    // The first newline after the message is the last byte of standard error, so the failure is
    // exactly one line at the end.
    EXPECT_EQ(run.standard_error.find('\n', at), run.standard_error.size() - 1)
        << "more after the line: " << run.standard_error;
    // Neither out.m4a nor a temporary file may remain after the refusal.
    EXPECT_EQ(folder_listing(folder.path()), before) << "a file was left behind";
  }
}

TEST(M4a, StandardOutputIsRefusedAndBatchOutputsAreNamedM4a) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "a.wav", noise(0.2, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ffmpeg(folder, {"-i", "a.wav", "-c:a", "alac", "b.m4a"});
  const RunWithErrors piped =
      run_zelmar_with_errors(folder, {"a.wav", "-", "--output-format", "m4a"});
  // 254 is the code for refusing the output; nothing at all reaches standard output.
  EXPECT_EQ(piped.program.exit_status, 254);
  EXPECT_EQ(piped.program.standard_output, "");
  EXPECT_TRUE(piped.standard_error.ends_with(
      "\nOutput file '-' cannot be M4A, which needs a seekable file: name an output file "
      "instead\n"))
      << piped.standard_error;

  const RunWithErrors batch = run_zelmar_with_errors(
      folder, {"--out-dir", "out", "a.wav", "b.m4a", "--output-format", "alac"});
  ASSERT_EQ(batch.program.exit_status, 0) << batch.standard_error;
  for (const char* name : {"out/a.m4a", "out/b.m4a"}) {
    SCOPED_TRACE(name);
    const M4aSound out = read_m4a(folder / name);
    ASSERT_TRUE(out.opened) << out.error;
    EXPECT_TRUE(out.description.starts_with("M4A ALAC, 44100 Hz, 2 channels, 16-bit"));
    // 0.2 s is 8820 frames, 17640 floats.
    EXPECT_EQ(static_cast<int64_t>(out.samples.size()), static_cast<int64_t>(0.2 * kRate) * 2);
  }
}

// The real helper decoding an M4A, held mid-way by a full pipe while its /proc status is read.
TEST(M4a, TheHelperDecodesAnM4aUnderTheSeccompFilterWithoutNewPrivileges) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", noise(1.0, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ffmpeg(folder, {"-i", "in.wav", "-c:a", "aac", "in.m4a"});
  // The helper binary is looked up beside the main program.
  const std::string helper =
      (fs::path(ZELMAR_BINARY).parent_path() / "zelmar2-codec-m4a").string();
  const int input = open((folder / "in.m4a").c_str(), O_RDONLY | O_CLOEXEC);
  const int report = open((folder / "report").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int sound[2];
  ASSERT_EQ(pipe2(sound, O_CLOEXEC), 0);
  ASSERT_GE(input, 0);
  ASSERT_GE(report, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on descriptors 3, 4 and 5, so only these survive into the helper
  // while the O_CLOEXEC originals close.
  posix_spawn_file_actions_adddup2(&actions, input, 3);
  posix_spawn_file_actions_adddup2(&actions, sound[1], 4);
  posix_spawn_file_actions_adddup2(&actions, report, 5);
  zelmar::CodecRequest request;
  request.order = zelmar::CodecOrder::decode;
  request.name = "in.m4a";
  request.samples = zelmar::CanonicalSamples::floats;
  // The serialized request goes to the helper as its single argument.
  const std::string order = zelmar::request_text(request);
  const char* argv[] = {helper.c_str(), order.c_str(), nullptr};
  pid_t child = -1;
  const int spawned = posix_spawn(&child, helper.c_str(), &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so the read loop sees end of file once the helper exits.
  close(sound[1]);
  close(input);
  close(report);
  ASSERT_EQ(spawned, 0);
  // The canonical header comes once the file is open and its first sound decoded; a second's
  // float sound is more than the pipe holds, so the helper waits, still decoding, for the rest.
  char header[44];
  // Returns only once the helper has opened the file and started decoding, so it is alive when its
  // status is read.
  ASSERT_EQ(read(sound[0], header, sizeof header), static_cast<ssize_t>(sizeof header));
  // Read while the helper blocks on the full pipe, so the status shows the running decoder.
  const std::string status =
      read_file("/proc/" + std::to_string(child) + "/status").value_or("");
  std::vector<char> rest(1 << 16);
  size_t drained = 0;
  // Draining lets the helper finish; without it the helper would stay blocked and waitpid would
  // hang.
  for (ssize_t got; (got = read(sound[0], rest.data(), rest.size())) > 0;) drained += static_cast<size_t>(got);
  close(sound[0]);
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) << wait_status;
  // 176400 bytes; one second of stereo float is 352800, so the helper must have kept going after
  // the status read.
  EXPECT_GT(drained, static_cast<size_t>(kRate) * 4) << "the sound ended early";
  EXPECT_NE(status.find("\nNoNewPrivs:\t1\n"), std::string::npos) << status;
  // Seccomp 2 is the kernel's filter mode, and NoNewPrivs 1 shows the flag set before it.
  EXPECT_NE(status.find("\nSeccomp:\t2\n"), std::string::npos) << status;
}

}  // namespace
