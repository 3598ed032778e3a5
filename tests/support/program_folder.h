#pragma once
// A copy of the program in a folder of its own, beside companion programs of the test's choosing.
// The program starts the zelmar2-codec and zelmar2-report beside itself, so a test can hold a
// helper until it lets it go, leave one out, or put a broken one in its place. Run the copy by
// setting ZELMAR_BINARY_OVERRIDE to program().

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "whole_program.h"

namespace whole_program {

// A named pipe that holds whoever reads it until the test lets them go. The test keeps the only
// writing end (not inherited by the programs it starts); a reader's read returns once that end is
// closed. Once let go, the pipe's name is gone too, so later readers do not wait.
class Gate {
 public:
  explicit Gate(fs::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0600) == 0) writer_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Gate() { let_go(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  bool ready() const { return writer_ >= 0; }
  const fs::path& path() const { return path_; }
  void let_go() {
    std::error_code ignored;
    fs::remove(path_, ignored);
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

 private:
  fs::path path_;
  int writer_ = -1;
};

class ProgramFolder {
 public:
  // The program copied (it finds its companions through its own path, which a link would not
  // change), the real companions linked beside it.
  ProgramFolder() {
    const fs::path program = program_under_test();
    real_folder_ = program.parent_path();
    std::error_code error;
    fs::copy_file(program, folder_ / "zelmar2", error);
    ok_ = !error && program.filename() == "zelmar2";  // not an emulator's wrapper script
    for (const char* name : {"zelmar2-codec", "zelmar2-report"}) {
      fs::create_symlink(real_folder_ / name, folder_ / name, error);
      ok_ = ok_ && !error;
    }
  }

  // False where the program cannot be copied and run from another folder.
  bool ready() const { return ok_; }
  std::string program() const { return (folder_ / "zelmar2").string(); }
  const fs::path& path() const { return folder_.path(); }

  // Puts a shell script in place of the companion `name`; "$REAL" in it is the real companion.
  void replace_with_script(const std::string& name, const std::string& body) {
    fs::remove(folder_ / name);
    write_file(folder_ / name, "#!/bin/sh\nREAL='" + (real_folder_ / name).string() + "'\n" + body);
    fs::permissions(folder_ / name, fs::perms::owner_all);
  }
  // The companion `name` held at `gate` before it starts when its arguments hold `word` (the
  // file a call is about), then the real one.
  void hold_at(const std::string& name, const Gate& gate, const std::string& word) {
    replace_with_script(name, "case \"$*\" in *'" + word + "'*) { read -r _ < '" +
                                  gate.path().string() + "'; } 2>/dev/null ;; esac\n" +
                                  "exec \"$REAL\" \"$@\"\n");
  }
  void remove(const std::string& name) { fs::remove(folder_ / name); }
  // A regular file of the companion's name that may not be run.
  void make_unrunnable(const std::string& name) {
    fs::remove(folder_ / name);
    write_file(folder_ / name, "#!/bin/sh\nexit 0\n");
    fs::permissions(folder_ / name, fs::perms::owner_read | fs::perms::owner_write);
  }

 private:
  ScratchFolder folder_;
  fs::path real_folder_;
  bool ok_ = false;
};

}  // namespace whole_program
