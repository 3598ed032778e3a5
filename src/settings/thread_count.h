// How many threads a run may use, as a user writes it, and how many cores there are for them.
#pragma once

namespace zelmar {

// The most threads a run takes (engine/run_threads.h keeps its runs within it).
constexpr int kMostThreads = 64;

// More threads than this gain little: the block loop's frame loop runs one window after another,
// and with the shaping of the windows shared out it is the slower part from here on (from 3
// threads with compression, 4 or more with the preset's equalizer, which the survey's and the
// shaping's transforms dominate).
constexpr int kMostUsefulThreads = 4;

// Reads a thread count: digits only, 1 .. kMostThreads. False for anything else.
bool read_thread_count(const char* text, int& count);

// The cores this process may run on (sched_getaffinity), at least 1.
int available_cores();

}  // namespace zelmar
