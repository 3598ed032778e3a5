/*
 * Works out an album's loudness and its one gain from the tracks' gating-block energies.
 * album_gain gates the first pass's blocks of every track that did not fail as one list.
 * album_after runs once the tracks are written: it gates the written blocks of the done tracks
 * together with the skipped tracks' first-pass blocks raised by the gain.
 */
#include "batch/album.h"

#include <cmath>

#include "dsp/loudness/gated_loudness.h"

namespace zelmar::batch {

AlbumLoudness album_gain(const std::vector<BatchFile>& tracks, double target_lufs) {
  std::vector<const std::vector<double>*> blocks;
  for (const BatchFile& track : tracks) {
    if (track.status != FileStatus::failed) blocks.push_back(&track.measured_blocks);
  }
  AlbumLoudness album;
  album.before_lufs = gated_loudness(blocks);
  album.measured = std::isfinite(album.before_lufs);
  // For example, a target of -14 and a measured -20 give a gain of 6 dB.
  album.gain_db = album.measured ? target_lufs - album.before_lufs : 0.0;
  // Stays NaN until album_after fills it after the writing stage.
  album.after_lufs = std::nan("");
  return album;
}

void album_after(const std::vector<BatchFile>& tracks, AlbumLoudness& album) {
  // A gain of g dB multiplies every block's energy by 10^(g/10).
  const double energy_gain = std::pow(10.0, album.gain_db / 10.0);
  std::vector<std::vector<double>> raised;
  // The reserve keeps `raised` from reallocating, which would leave the pointers already pushed
  // into `blocks` dangling.
  raised.reserve(tracks.size());
  std::vector<const std::vector<double>*> blocks;
  for (const BatchFile& track : tracks) {
    if (track.status == FileStatus::done) {
      blocks.push_back(&track.written_blocks);
    } else if (track.status == FileStatus::skipped) {
      raised.emplace_back(track.measured_blocks);
      for (double& energy : raised.back()) energy *= energy_gain;
      blocks.push_back(&raised.back());
    }
  }
  album.after_lufs = gated_loudness(blocks);
}

}  // namespace zelmar::batch
