// An album's loudness and its one gain: the integrated loudness of all its tracks together (the
// gating blocks of every track gated as one, as if the tracks were played one after the other),
// brought to the target by the same gain for every track, so that their loudness relative to each
// other stays.
#pragma once

#include <vector>

#include "batch/batch_file.h"

namespace zelmar::batch {

struct AlbumLoudness {
  bool measured = false;  // some track had sound to measure
  double before_lufs = 0.0;  // the processed tracks together, before the gain (NaN when not measured)
  double gain_db = 0.0;      // target - before; 0 when not measured
  double after_lufs = 0.0;   // what was written (or, for a track skipped, would be unlimited)
};

// The album's loudness from the first pass's blocks of the tracks that did not fail, and the gain
// to `target_lufs`.
AlbumLoudness album_gain(const std::vector<BatchFile>& tracks, double target_lufs);

// Fills `album.after_lufs` from the written tracks' blocks; a track skipped counts with its first
// pass's blocks raised by the gain.
void album_after(const std::vector<BatchFile>& tracks, AlbumLoudness& album);

}  // namespace zelmar::batch
