// Starting the codec helper (see codec_protocol.h) and collecting its answer.
#pragma once

#include <sys/types.h>

#include <string>

#include "codec/codec_protocol.h"

namespace zelmar {

// The path of the helper `name` (zelmar2-codec, or zelmar2-codec-m4a): beside the running program
// (found through /proc/self/exe), else in `folder` when one is given (a program processing through
// the library), else as program_beside_self finds it. Empty when the running program's path
// cannot be read.
std::string codec_helper_path(const char* name = CODEC_HELPER_NAME, const std::string& folder = "");

struct HelperResult {
  int exit_code = 0;   // 0, or -1 / -2 / -3 as the program's exit codes
  std::string report;  // the helper's answer as it wrote it (read_helper_answer reads it)
  // For a helper that could not be started, was lost, or died of a signal: one line (with its
  // break) telling so, for the caller to show. Prints nothing itself.
  std::string problem;
};

// The descriptors a helper gets: `source` and `output` at the protocol's numbers; `written` and
// `tags`, when open, at CODEC_WRITTEN_FD and CODEC_TAGS_FD; `messages`, when open, as its standard
// error (and output) for its own lines, else it keeps the caller's.
struct HelperFiles {
  int source = -1;
  int output = -1;
  int written = -1;
  int tags = -1;
  int messages = -1;
};

// Runs the helper at `helper` with `request`, its `files` and a pipe for its answer, and waits
// for it. A helper that cannot be started or that dies of a signal gets a problem line and
// `failure_code`; one that its sandbox stopped (SIGSYS) a line naming the request's file.
HelperResult run_codec_helper(const std::string& helper, const CodecRequest& request,
                              const HelperFiles& files, int failure_code);

// A helper started and not yet waited for: it works beside the caller, reading a source that the
// caller may still be writing (a pipe).
struct RunningHelper {
  pid_t pid = -1;
  int report_fd = -1;
  std::string helper;
  CodecRequest request;
  int failure_code = 0;
  std::string problem;  // why it could not be started (HelperResult::problem)
};

// The first half of run_codec_helper: starts the helper and returns at once. False, with
// `running.problem` telling why, when it cannot be started.
bool start_codec_helper(const std::string& helper, const CodecRequest& request,
                        const HelperFiles& files, int failure_code, RunningHelper& running);

// The second half: collects the helper's report and waits for it to end, as run_codec_helper.
HelperResult finish_codec_helper(RunningHelper& running);

// Where a helper's answer is read: the order it answers, the helper's name and the file, for the
// line telling what is wrong with it.
struct AnswerSource {
  CodecOrder order;
  const char* helper_name;
  const char* file;
};

// The answer in `result` of a helper that ended well: true with `answer` filled; false with
// `problem` one line (with its break), naming the helper and the file, when it gave no answer or
// one that cannot be read.
bool read_helper_answer(const HelperResult& result, const AnswerSource& source,
                        CodecAnswer& answer, std::string& problem);

// The line for a helper that ended well without an answer.
std::string missing_answer_line(const char* helper_name, const char* file);

// Ends a started helper at once, without a message (the caller's side of the work failed).
void stop_codec_helper(RunningHelper& running);

// How the helper decodes on this system, as --version shows it ("seccomp filter and Landlock ABI
// 7", "NONE on this system (...)"): asked of the kernel rather than of the helper, whose shared
// libraries take a while to load. A test holds it to what the helper's sandbox code finds.
std::string codec_sandbox_status();

}  // namespace zelmar
