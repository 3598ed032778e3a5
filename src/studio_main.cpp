// zelmar2-studio: the local web studio, `zelmar2 --studio [INPUT] [--port N] [--no-browser]`
// (zelmar2 hands such command lines over to it, cli/companion_handover.h). It serves its page on
// 127.0.0.1 until SIGINT, SIGTERM or SIGHUP, and then leaves nothing behind.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "common/status_codes.h"
#include "studio/access_guard.h"
#include "studio/page_files.h"
#include "studio/private_folder.h"
#include "studio/studio_options.h"
#include "studio/studio_server.h"
#include "studio/studio_session.h"

extern char** environ;

namespace {

using namespace zelmar;
using namespace zelmar::studio;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Allocations up to this size come from (and go back to) the process's own heap.
constexpr int kKeptAllocationBytes = 64 << 20;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kStopSignals) sigaddset(&set, signal_number);
  return set;
}

// Starts xdg-open on the address, with the signals as a program started from a shell has them,
// and lets a thread of its own wait for it.
void open_in_browser(const std::string& address) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults = stop_signals();
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char program[] = "xdg-open";
  std::string argument = address;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t child = -1;
  const int failed = posix_spawnp(&child, program, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    std::fprintf(stderr, "Could not start xdg-open: open the address above in a browser\n");
    return;
  }
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
}

// The studio's command line through the program's option table: only the studio's own options,
// and at most one word besides them, the input (or -h / --help). False, with `error` set to one
// line, for anything else.
bool read_studio_options(int argc, char** argv, StudioOptions& options, std::string& error) {
  std::vector<const char*> rest;
  ProgramOptions given;
  if (take_options(argc, argv, rest, given) != EXIT_OK) {
    error = "the studio's options are --port N and --no-browser";
    return false;
  }
  for (const std::string& name : given.given) {
    if (name != "--studio" && name != "--port" && name != "--no-browser") {
      error = "'" + name + "' is not an option of the studio";
      return false;
    }
  }
  options.port = given.port.value_or(0);
  options.open_browser = !given.no_browser;
  for (size_t i = 1; i < rest.size(); ++i) {
    const std::string word = rest[i];
    if (word == "-h" || word == "--help") {
      options.help = true;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      error = "'" + word + "' is not an option of the studio";
      return false;
    } else if (!options.input.empty()) {
      error = "the studio opens one file; '" + word + "' is a second one";
      return false;
    } else {
      options.input = word;
    }
  }
  return true;
}

int run_studio(int argc, char** argv) {
  StudioOptions options;
  std::string error;
  if (!read_studio_options(argc, argv, options, error)) {
    std::fprintf(stderr, "%s\n%s", error.c_str(), kStudioUsage);
    return EXIT_USAGE;
  }
  if (options.help) {
    std::printf("%s%s", kStudioUsage, kStudioHelp);
    return EXIT_OK;
  }
  if (options.input == "-") {
    std::fprintf(stderr, "The studio opens a file, not standard input\n%s", kStudioUsage);
    return EXIT_USAGE;
  }
  // Every thread started from here on has the stop signals blocked; one thread waits for them.
  // A browser that drops a connection must not end the server.
  const sigset_t stops = stop_signals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // Each rendering needs some megabytes for a moment; memory that stays with the process after it
  // is freed is found again at once, where fresh memory costs more to touch than the processing.
  mallopt(M_MMAP_THRESHOLD, kKeptAllocationBytes);
  mallopt(M_TRIM_THRESHOLD, 4 * kKeptAllocationBytes);

  const std::string page_folder = find_page_folder();
  if (page_folder.empty()) {
    std::fprintf(stderr, "The studio's page is missing: it is installed in "
                         "share/zelmar2/studio beside the programs' bin folder\n");
    return EXIT_INTERNAL_ERROR;
  }
  const std::string token = new_token();
  if (token.empty()) {
    std::fprintf(stderr, "The system gave no random numbers for the studio's access token\n");
    return EXIT_INTERNAL_ERROR;
  }
  PrivateFolder folder;
  if (!folder.create(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_WRITE_FAILED;
  }
  Session session(folder);
  if (!options.input.empty() && !session.open_file(options.input, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_INPUT_FAILED;
  }
  StudioServer server(session, token, page_folder);
  if (!server.bind(options.port, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_OUTPUT_FAILED;
  }
  const std::string address =
      "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + token;
  std::printf("%s\n", address.c_str());
  std::fflush(stdout);

  // The server may be asked to stop before it listens: the waiter asks until it has stopped.
  std::mutex mutex;
  std::condition_variable served;
  bool serving_done = false;
  int stopped_by = 0;
  std::thread waiter([&] {
    int signal_number = 0;
    sigwait(&stops, &signal_number);
    std::unique_lock<std::mutex> lock(mutex);
    stopped_by = signal_number;
    while (!serving_done) {
      server.stop();
      served.wait_for(lock, std::chrono::milliseconds(20));
    }
  });
  if (options.open_browser) open_in_browser(address);
  server.serve();
  {
    std::lock_guard<std::mutex> lock(mutex);
    serving_done = true;
    // Serving ended by itself: wake the waiter.
    if (stopped_by == 0) kill(getpid(), SIGTERM);
  }
  served.notify_all();
  waiter.join();
  session.stop_export();
  folder.remove();
  return 128 + stopped_by;
}

}  // namespace

int main(int argc, char** argv) {
  int result = zelmar::EXIT_INTERNAL_ERROR;
  try {
    result = run_studio(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Internal error: %s\n", error.what());
    return zelmar::EXIT_INTERNAL_ERROR;
  }
  // Stopped by a signal: end by it, as the program does, now that everything is cleaned up.
  if (result > 128) {
    const int signal_number = result - 128;
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
  }
  return result;
}
