// Starting the codec helper (see codec_protocol.h) and collecting its answer.
#pragma once

#include <sys/types.h>

#include <string>

#include "codec/codec_protocol.h"

namespace zelmar {

// The path of the helper `name` (zelmar2-codec, or zelmar2-codec-m4a): beside the running program
// (found through /proc/self/exe). Empty when the running program's path cannot be read.
std::string codec_helper_path(const char* name = CODEC_HELPER_NAME);

struct HelperResult {
  int exit_code = 0;   // 0, or -1 / -2 / -3 as the program's exit codes
  std::string report;  // the helper's answer as it wrote it (read_helper_answer reads it)
};

// Runs the helper at `helper` with `request`, `source_fd` and `output_fd` at the protocol's
// descriptor numbers and a pipe for its answer, and waits for it. A helper that cannot be started
// or that dies of a signal gets one line on standard error and `failure_code`; one that its
// sandbox stopped (SIGSYS) gets a line naming the request's file.
// `written_fd` and `tags_fd`, when open, go to CODEC_WRITTEN_FD and CODEC_TAGS_FD as well.
HelperResult run_codec_helper(const std::string& helper, const CodecRequest& request,
                              int source_fd, int output_fd, int failure_code,
                              int written_fd = -1, int tags_fd = -1);

// A helper started and not yet waited for: it works beside the caller, reading a source that the
// caller may still be writing (a pipe).
struct RunningHelper {
  pid_t pid = -1;
  int report_fd = -1;
  std::string helper;
  CodecRequest request;
  int failure_code = 0;
};

// The first half of run_codec_helper: starts the helper and returns at once. False (after one
// line on standard error) when it cannot be started.
bool start_codec_helper(const std::string& helper, const CodecRequest& request, int source_fd,
                        int output_fd, int failure_code, RunningHelper& running,
                        int written_fd = -1, int tags_fd = -1);

// The second half: collects the helper's report and waits for it to end, as run_codec_helper.
HelperResult finish_codec_helper(RunningHelper& running);

// The answer in `result` of a helper that ended well, to the order `order`: true with `answer`
// filled; false after one line on standard error, naming the helper `helper_name` and `file`,
// when it gave no answer or one that cannot be read.
bool read_helper_answer(const HelperResult& result, CodecOrder order, const char* helper_name,
                        const char* file, CodecAnswer& answer);

// The line for a helper that ended well without an answer.
void report_missing_answer(const char* helper_name, const char* file);

// Ends a started helper at once, without a message (the caller's side of the work failed).
void stop_codec_helper(RunningHelper& running);

// How the helper decodes on this system, as --version shows it ("seccomp filter and Landlock ABI
// 7", "NONE on this system (...)"): asked of the kernel rather than of the helper, whose shared
// libraries take a while to load. A test holds it to what the helper's sandbox code finds.
std::string codec_sandbox_status();

}  // namespace zelmar
