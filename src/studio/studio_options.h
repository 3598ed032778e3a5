// The studio's command line: zelmar2 --studio [INPUT] [--port N] [--no-browser], the words in any
// order (zelmar2 hands such a command line over to zelmar2-studio unchanged; its options are read
// by the command line's option table).
#pragma once

#include <string>

namespace zelmar::studio {

struct StudioOptions {
  std::string input;    // the file to open, or "" for none
  int port = 0;         // 0: a free port the system picks
  bool open_browser = true;
  bool help = false;    // -h or --help: the usage text, nothing started
};

// The usage line, for the errors below and --help.
constexpr const char* kStudioUsage =
    "Usage: zelmar2 --studio [INPUT] [--port N] [--no-browser]\n";

// What --help adds to it.
constexpr const char* kStudioHelp =
    "Starts a local web studio on 127.0.0.1 and opens it in the browser (xdg-open) unless\n"
    "--no-browser is given; prints its address with the access token on one line and runs until\n"
    "SIGINT or SIGTERM. --port N chooses the port (default: a free one). INPUT, or a file opened\n"
    "on the page, is processed in a 30 s excerpt at every change of a setting, heard against the\n"
    "original at the same loudness, and exported as the command line shown writes it.\n";

}  // namespace zelmar::studio
