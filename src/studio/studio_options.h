// The studio's command line: zelmar2 --studio [INPUT] [--port N] [--no-browser], the words in any
// order (zelmar2 hands such a command line over to zelmar2-studio unchanged).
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

// Reads argv (argv[0] the program's name). "--studio" is skipped wherever it stands; "--port"
// takes a whole number 0..65535; "-h" or "--help" asks for help. False, with `error` set to one
// line, for an option without its value, a port out of range, an option given twice, a word that
// starts with "--" and is none of these, or a second input.
bool read_studio_options(int argc, const char* const* argv, StudioOptions& options,
                         std::string& error);

}  // namespace zelmar::studio
