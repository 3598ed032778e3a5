/*
 * Loads an input file into interleaved stereo samples. load_sound opens the file and sniffs its
 * first bytes, unless the name marks headerless data. A 16-bit WAV's data range or a whole raw
 * file is read directly. Any decodable format goes to decode, which runs the codec helper into an
 * in-memory canonical WAV and reads its samples back. Both routes end in read_samples, which fills
 * the int16 or float vector by sample type. read_frames enforces whole frames and the size limit,
 * and every failure returns false with a one-line message in `error`.
 */
#include "studio/sound_source.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "codec/codec_process.h"
#include "codec/codec_protocol.h"
#include "codec/container_sniff.h"
#include "codec/named_format.h"
#include "codec/output_format.h"
#include "common/status_codes.h"
#include "io/posix_file.h"

namespace zelmar::studio {
namespace {

// Reads the stereo frames in `bytes` bytes from byte `offset` of `fd` into `samples`.
template <class Sample>
bool read_frames(int fd, int64_t offset, int64_t bytes, const std::string& name,
                 std::vector<Sample>& samples, std::string& error) {
  // A frame is two samples (left and right): 4 bytes for int16, 8 for float. A trailing partial
  // frame is dropped, so 10 bytes of int16 give 2 frames.
  const int64_t frames = bytes / static_cast<int64_t>(2 * sizeof(Sample));
  if (frames <= 0) {
    error = "'" + name + "' holds no sound";
    return false;
  }
  // The limit counts bytes, so 8-byte float frames get half as many frames as 4-byte int16 ones.
  // kMostSoundBytes / 8 frames is one hour at 44,100 Hz.
  if (frames * static_cast<int64_t>(2 * sizeof(Sample)) > kMostSoundBytes) {
    error = "'" + name + "' is longer than the studio takes (two hours of 16-bit stereo "
            "44,100 Hz sound, one hour of any other)";
    return false;
  }
  // An allocation failure for a large sound becomes an error message instead of an escaping
  // exception.
  try {
    samples.assign(static_cast<size_t>(frames * 2), Sample{});
  } catch (const std::bad_alloc&) {
    error = "not enough memory for '" + name + "'";
    return false;
  }
  const size_t wanted = samples.size() * sizeof(Sample);
  // Anything short of the full byte count, including a read error, fails the load.
  if (read_fully_at(fd, samples.data(), wanted, offset) != static_cast<ptrdiff_t>(wanted)) {
    error = "'" + name + "' could not be read";
    return false;
  }
  return true;
}

bool read_samples(int fd, int64_t offset, int64_t bytes, SampleType type, LoadedSound& sound,
                  std::string& error) {
  // sample_type is set before reading, so frames() looks at the vector that gets filled.
  sound.sample_type = type;
  return type == SampleType::int16
             ? read_frames(fd, offset, bytes, sound.name, sound.int16_samples, error)
             : read_frames(fd, offset, bytes, sound.name, sound.float_samples, error);
}

// "24-bit", "32-bit float"... for the decoder's depth token.
std::string depth_text(const std::string& depth) {
  if (depth == "float") return "32-bit float";
  if (depth == "double") return "64-bit float";
  // Any other token is taken as a bit count, so "24" gives "24-bit".
  return depth + "-bit";
}

// Decodes the file open on `input_fd` with the codec helper into the canonical WAV, then reads it.
bool decode(int input_fd, bool mp4, LoadedSound& sound, std::string& error) {
  // MP4-family containers go to a separate helper binary.
  const char* name = mp4 ? CODEC_M4A_HELPER_NAME : CODEC_HELPER_NAME;
  const std::string helper = codec_helper_path(name);
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) {
    error = std::string("the codec helper ") + name + " is missing beside the studio";
    return false;
  }
  // The decoded output goes to an anonymous in-memory file that is closed on exec, so nothing is
  // written to disk. FileHandle closes it when decode returns.
  FileHandle canonical(memfd_create("zelmar2-studio", MFD_CLOEXEC));
  if (!canonical.is_open()) {
    error = "no memory for the decoded sound";
    return false;
  }
  // As the program decodes: a 16-bit stereo 44,100 Hz source in 16-bit samples, others in float.
  CodecRequest request;
  request.order = CodecOrder::decode;
  request.name = sound.name;
  HelperFiles files;
  files.source = input_fd;
  files.output = canonical.fd();
  const HelperResult result = run_codec_helper(helper, request, files, EXIT_INPUT_FAILED);
  // The helper's own problem text is echoed to standard error whatever the exit code.
  std::fputs(result.problem.c_str(), stderr);
  if (result.exit_code != EXIT_OK) {
    error = "'" + sound.name + "' could not be decoded: it is damaged, cut short, or in a form "
            "the codec library cannot read";
    return false;
  }
  CodecAnswer answer;
  std::string problem;
  // The report only supplies the description. If it cannot be read, the description stays empty
  // and the samples are still read.
  if (read_answer(result.report, CodecOrder::decode, answer, problem)) {
    const SoundShape& shape = answer.shape;
    sound.description = sound.format + ", " + std::to_string(shape.rate) + " Hz, " +
                        std::to_string(shape.channels) +
                        (shape.channels == 1 ? " channel" : " channels");
    // A depth of "none" leaves the bit depth out of the description.
    if (shape.depth != "none") sound.description += ", " + depth_text(shape.depth);
  }
  unsigned char header[CANONICAL_HEADER_BYTES];
  SampleType type = SampleType::int16;
  // The canonical header decides whether the samples are read as int16 or float. Samples start
  // right after CANONICAL_HEADER_BYTES.
  if (read_fully_at(canonical.fd(), header, sizeof header, 0) != CANONICAL_HEADER_BYTES ||
      !canonical_sample_type(header, type)) {
    error = "'" + sound.name + "' could not be decoded";
    return false;
  }
  // Everything after the header is taken as sample data.
  const int64_t length = seek_file(canonical.fd(), 0, SEEK_END);
  return read_samples(canonical.fd(), CANONICAL_HEADER_BYTES, length - CANONICAL_HEADER_BYTES,
                      type, sound, error);
}

}  // namespace

bool load_sound(const std::string& path, const std::string& name, LoadedSound& sound,
                std::string& error) {
  // Resetting first means no samples or fields from an earlier load survive a failure.
  sound = LoadedSound{};
  sound.name = name;
  sound.path = path;
  const FileHandle input = open_input_file(path.c_str());
  if (!input.is_open()) {
    error = "'" + name + "' could not be opened";
    return false;
  }
  // The length is found by seeking to the end. The offset is then put back at 0, and a failure of
  // either seek fails the load.
  const int64_t length = seek_file(input.fd(), 0, SEEK_END);
  if (length < 0 || seek_file(input.fd(), 0, SEEK_SET) != 0) {
    error = "'" + name + "' could not be read";
    return false;
  }
  // Which way the program takes it: by its first bytes, and a name that promises what the bytes
  // are not is refused (a .raw or .pcm name is headerless data whatever they look like). The saved
  // upload keeps the name's extension, so its path says what the name says.
  ContainerGuess guess;
  // The default suits raw data: the whole file rounded down to whole 4-byte frames, so 1,000,003
  // bytes become 1,000,000.
  SampleRange samples{0, length - length % 4};
  if (!is_headerless_name(path.c_str())) {
    unsigned char head[CONTAINER_PROBE_BYTES];
    const ptrdiff_t got = read_fully_at(input.fd(), head, sizeof head, 0);
    // A failed read (a negative count) is treated as zero bytes to sniff.
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    guess = sniff_container(head, size);
    const char* promised = format_named_by(path.c_str());
    // A name is refused only when it promises a format and the content is unrecognised.
    // Unrecognised content under an unknown extension, or none, falls through and is read as raw.
    if (promised != nullptr && guess.kind == ContainerKind::unrecognised) {
      error = "'" + name + "' is named as " + promised + " audio, but its content is " +
              unrecognised_content(head, size);
      return false;
    }
    // For a plain WAV, only its sample data range is read, not the header bytes.
    if (guess.kind == ContainerKind::exact_wav) samples = find_wav_samples(input.fd(), length);
  }
  const OutputChoice own = output_format_for_name(name.c_str());
  // Exports keep the input's own format when that format can be written; otherwise they default to
  // wav.
  sound.extension = own.kind == OutputKind::writable ? output_format_token(own.format) : "wav";
  switch (guess.kind) {
    case ContainerKind::unreadable:
      error = "'" + name + "' is " + guess.name + ", which cannot be read; convert it first";
      return false;
    case ContainerKind::decodable:
      sound.format = guess.name;
      // Decodable formats end here, and exact_path stays false for them.
      return decode(input.fd(), is_mp4_container(guess), sound, error);
    case ContainerKind::exact_wav:
    case ContainerKind::unrecognised:
      break;
  }
  // Only exact WAV and raw input reach this point.
  sound.exact_path = true;
  const bool wav = guess.kind == ContainerKind::exact_wav;
  sound.format = wav ? "WAV" : "raw";
  sound.description = wav ? "WAV, 44100 Hz, 2 channels, 16-bit" : "16-bit stereo 44100 Hz samples";
  return read_samples(input.fd(), samples.offset, samples.bytes, SampleType::int16, sound, error);
}

}  // namespace zelmar::studio
