// Temporary files that never outlive the run, and an output that appears only when complete.
#pragma once

#include <string>

#include "io/posix_file.h"

namespace zelmar {

// Opens a new temporary file for reading and writing in $TMPDIR (or /tmp) that has no name from
// the start (O_TMPFILE; else created and unlinked at once), so nothing is left behind whatever
// ends the process. Returns a closed handle on failure, with errno set.
FileHandle open_unlinked_temporary();

// The folder open_unlinked_temporary uses, for messages.
std::string temporary_folder();

// The final output of a converted run. It is written to a file without a name in the output's
// own folder and linked or renamed into place only when complete, so that no half-written file
// ever carries the output's name. An output that exists and is not a regular file (a device such
// as /dev/null, a named pipe with a reader) is written instead by copying the complete file to it.
// Replacing an existing file keeps its permission bits; a new one gets 0600. Where the file system
// has no nameless files, a hidden named file is used and removed on failure and on SIGINT,
// SIGTERM, SIGHUP and SIGQUIT.
class StagedOutput {
 public:
  StagedOutput() = default;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  ~StagedOutput();

  // Prepares to write `path`. False, with nothing created, when it cannot be written: a folder, a
  // missing folder, a file without write permission, a pipe without a reader...
  bool prepare(const char* path);

  // Prepares to write the open descriptor `destination_fd` (standard output, for instance): the
  // output is made in a temporary file without a name and copied to it by commit(). False, with
  // errno set, when the temporary file cannot be created.
  bool prepare_descriptor(int destination_fd);

  // The descriptor to write the output to (readable, writable and seekable).
  int fd() const { return staged_.fd(); }

  // Puts the complete output in place. False on failure, with errno set; the output name then
  // still holds what it held before. The data reaches the disk when the system writes it, as for
  // any file a program writes (a rename over an older file makes the file systems in use write
  // the data first); waiting for it here would cost a tenth of a short run.
  bool commit();

 private:
  bool copy_to_destination();
  bool link_into_place();

  std::string path_;         // the output's name (a symlink's target when it named one)
  std::string named_temp_;   // the hidden name, only when the file system had no nameless files
  FileHandle staged_;
  FileHandle destination_;  // open only for outputs that are not regular files
  bool committed_ = false;
};

}  // namespace zelmar
