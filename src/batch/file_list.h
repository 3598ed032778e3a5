// The files a batch's inputs name: files as they are, and the audio files in folders, found
// recursively in name order with the folders' structure kept for the outputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelmar::batch {

struct FoundFile {
  std::string input;     // the path to read
  std::string relative;  // the output's path below the output folder, before any new extension
  int64_t bytes = 0;     // its size, 0 when unknown
  // Set when the entry cannot be run at all (a folder that cannot be read): the one line saying
  // why. Such an entry is a failed file of the batch.
  std::string problem;
};

// The files of `inputs` in order. A file (or a name that is nothing yet: its run then says so)
// stands for itself and keeps its own name below the output folder. A folder stands for the files
// below it whose extension names a format this program writes (.wav, .flac, .mp3, ...; any case),
// in name order (each folder's entries sorted byte by byte, walked depth first); their paths
// below the folder are kept. Names starting with a dot, links to folders and the folder
// `skipped_folder` (the output folder, when it lies inside an input folder) are passed over.
std::vector<FoundFile> find_files(const std::vector<std::string>& inputs,
                                  const std::string& skipped_folder);

// True when `name` (a file name) names a format this program reads and writes.
bool is_audio_name(const std::string& name);

}  // namespace zelmar::batch
