// Writes the seed files of fuzz_decode into the folder given: short sounds in the containers the
// decode path reads, made through libsndfile (M4A through the helper's own writer), each also cut
// in half and with damaged bytes in its middle. Run by scripts/make-decode-corpus.sh; the files
// are kept small (2048 frames at most).
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/m4a/m4a_writer.h"

namespace {

// One seed: its file name (an .m4a ending selects the M4A writer), the format word, the rate and
// the channel count.
struct Seed {
  const char* name;
  int format;
  int rate;
  int channels;
};

// For .m4a entries, format is not a libsndfile container: 0 selects AAC and a PCM depth selects
// ALAC at that depth.
constexpr Seed kSeeds[] = {
    {"wav16_mono_8000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1},
    {"wav24_stereo_48000.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2},
    {"wavfloat_stereo_44100.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2},
    {"aiff16_mono_22050.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1},
    {"flac16_stereo_44100.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
    {"flac24_mono_96000.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 1},
    {"mp3_stereo_44100.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
    {"mp3_mono_22050.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1},
    {"vorbis_stereo_44100.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2},
    {"opus_mono_48000.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1},
    {"aac_stereo_44100.m4a", 0, 44100, 2},
    {"alac24_mono_48000.m4a", SF_FORMAT_PCM_24, 48000, 1},
    {"alac16_stereo_44100.m4a", SF_FORMAT_PCM_16, 44100, 2},
};

// An M4A seed (format 0 for AAC, else ALAC of that depth).
bool make_m4a(const std::string& path, const Seed& seed, const std::vector<float>& samples) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::unique_ptr<zelmar::M4aWriter> made = zelmar::make_ffmpeg_m4a_writer();
  zelmar::M4aWriter& writer = *made;
  // The depth passed below is 24 only for PCM_24. AAC is opened with 16 as well.
  const bool alac = seed.format != 0;
  const size_t frames = samples.size() / static_cast<size_t>(seed.channels);
  bool written = writer.open(fd, alac, seed.format == SF_FORMAT_PCM_24 ? 24 : 16, seed.rate,
                             seed.channels);
  if (written && alac) {
    std::vector<int32_t> integers;
    // Scales to 24-bit full scale, then multiplies by 256 to fill the top of a 32-bit integer. The
    // 16-bit ALAC seed uses the same scale. Example: 0.5 gives lround(4194303.5) = 4194304, times
    // 256 = 1073741824.
    for (const float s : samples) integers.push_back(static_cast<int32_t>(std::lround(s * 8388607.0)) * 256);
    written = writer.add_integers(integers.data(), frames);
  } else if (written) {
    written = writer.add_floats(samples.data(), frames);
  }
  // finish runs only if every earlier step succeeded. The descriptor is closed below either way.
  written = written && writer.finish();
  return close(fd) == 0 && written;
}

bool make(const std::string& path, const Seed& seed) {
  // A tenth of a second capped at 2048 frames: 8000 Hz gives 800 frames, while 44100 Hz and above
  // give 2048.
  const int frames = std::min(seed.rate / 10, 2048);
  std::vector<float> samples;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < seed.channels; ++c) {
      // Channel c advances 0.05 × (c + 1) radians per frame at half amplitude, so the two stereo
      // channels differ.
      samples.push_back(0.5f * static_cast<float>(std::sin(0.05 * i * (c + 1))));
    }
  }
  if (path.ends_with(".m4a")) return make_m4a(path, seed, samples);
  SF_INFO info{};
  info.samplerate = seed.rate;
  info.channels = seed.channels;
  info.format = seed.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const sf_count_t put = sf_writef_float(file, samples.data(), frames);
  // The file is closed even after a short write. Success needs both the close and every frame
  // written.
  return sf_close(file) == 0 && put == frames;
}

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The slash lets each seed's path be built by plain concatenation.
  const std::string folder = std::string(argv[1]) + "/";
  for (const Seed& seed : kSeeds) {
    const std::string path = folder + seed.name;
    if (!make(path, seed)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
      return 1;
    }
    // The file just written is read back to derive its cut and damaged variants.
    const std::string whole = read_all(path);
    // The cut variant keeps the first half of the bytes, e.g. 1001 bytes become 500.
    write_all(folder + "cut_" + seed.name, whole.substr(0, whole.size() / 2));
    std::string damaged = whole;
    // XORs with 0x5A up to 64 bytes starting at a third of the size. The second bound stops at the
    // end for small files, e.g. 90 bytes flips bytes 30..89.
    for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 64 && i < damaged.size(); ++i) {
      damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    }
    write_all(folder + "damaged_" + seed.name, damaged);
  }
  return 0;
}
