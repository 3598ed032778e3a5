// "--threads N": how many threads one run may use (engine/run_threads.h). Like --report it may
// stand anywhere after the program's name and is taken out of the arguments before their
// positions are counted.
#pragma once

#include <vector>

namespace zelmar {

constexpr const char* kThreadsOption = "--threads";

struct ThreadsOption {
  bool given = false;
  int count = 1;
};

// Copies `argv` (argv[0] included) into `rest` without "--threads N", and N into `option`. N is a
// whole number from 1 to kMostThreads. Returns EXIT_OK; EXIT_USAGE after one line on standard
// error when N is missing or not such a number, or the option is given twice.
int take_threads_option(int argc, const char* const* argv, std::vector<const char*>& rest,
                        ThreadsOption& option);

}  // namespace zelmar
