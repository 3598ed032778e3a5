// How many threads a run may use, as a user writes it, and how many cores there are for them.
#pragma once

namespace zelmar {

// The most threads a run takes (engine/run_threads.h keeps its runs within it).
constexpr int kMostThreads = 64;

// Reads a thread count: digits only, 1 .. kMostThreads. False for anything else.
bool read_thread_count(const char* text, int& count);

// The cores this process may run on (sched_getaffinity), at least 1.
int available_cores();

}  // namespace zelmar
