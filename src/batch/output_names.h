// Where a batch writes: each output's path under the output folder, the checks that refuse a
// batch before anything runs, and the folders made for the outputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_file.h"
#include "codec/output_format.h"

namespace zelmar::batch {

// `relative` under `out_dir`, its extension replaced by the one of `format` when a format is
// chosen (added where the name has none).
std::string output_path(const std::string& out_dir, const std::string& relative,
                        const std::optional<OutputFormat>& format);

// Checks that no two files of `files` write the same output and that no output is an input (the
// same file, by any name, of any file of the batch). False with `error` set to the line that
// refuses the batch. Files that failed already take no part.
bool outputs_are_apart(const std::vector<BatchFile>& files, std::string& error);

// True when `path` names an existing regular file (an output done by an earlier run).
bool output_exists(const std::string& path);

// Makes `folder` and the folders above it that are missing, appending each one made to `made`.
// False, with errno set, when one cannot be made.
bool make_folders(const std::string& folder, std::vector<std::string>& made);

// The folder part of `path` ("." for none).
std::string folder_of(const std::string& path);

// Removes the folders of `made` that are empty, the deepest first: what a stopped or failed batch
// made for outputs it did not write.
void remove_empty_folders(const std::vector<std::string>& made);

}  // namespace zelmar::batch
