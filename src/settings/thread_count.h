// How many threads a run may use, as a user writes it.
#pragma once

namespace zelmar {

// The most threads a run takes (engine/run_threads.h keeps its runs within it).
constexpr int kMostThreads = 64;

// Reads a thread count: digits only, 1 .. kMostThreads. False for anything else.
bool read_thread_count(const char* text, int& count);

}  // namespace zelmar
