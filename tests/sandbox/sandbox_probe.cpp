// zelmar_sandbox_probe: a test-only program (never installed) that enters the codec helper's
// sandbox exactly as the helper does and then tries one thing, so that the tests can see what the
// sandbox lets through.
//
//   zelmar_sandbox_probe state                 prints how it is sandboxed (describe_sandbox)
//   zelmar_sandbox_probe try ATTEMPT [PATH]    tries ATTEMPT after entering the sandbox
//   zelmar_sandbox_probe REQUEST               stands in for zelmar2-codec (a request record as
//                                              its one argument): tries a socket
//   zelmar_sandbox_probe without-seccomp PROGRAM [ARGUMENTS...]
//       runs PROGRAM as on a kernel without seccomp filters (its seccomp calls fail with ENOSYS
//       and EINVAL), without entering the sandbox itself
//
// After an attempt it prints "done" and exits 0 when the attempt worked, or prints "refused: "
// and the error and exits 1 when it failed; a forbidden attempt kills it with SIGSYS before that.
#include <fcntl.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec_protocol.h"
#include "codec/sandbox.h"

namespace {

// The attempts, each a plain system call through the C library; -1 with errno on failure.
int attempt(const std::string& what, const char* path, const char* self) {
  if (what == "write-inherited") return write(STDOUT_FILENO, "", 0) == 0 ? 0 : -1;
  if (what == "open-read") return open(path, O_RDONLY | O_CLOEXEC);
  if (what == "open-write") return open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (what == "make-folder") return mkdir(path, 0700);
  if (what == "socket") return socket(AF_INET, SOCK_STREAM, 0);
  if (what == "socket-pair") {
    int pair[2];
    return socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  }
  if (what == "exec") {
    char* const argv[] = {const_cast<char*>(self), const_cast<char*>("state"), nullptr};
    return execv(self, argv);
  }
  if (what == "fork") {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
    return child < 0 ? -1 : 0;
  }
  std::fprintf(stderr, "unknown attempt %s\n", what.c_str());
  return -2;
}

// Execs argv[0] with its arguments after a filter that lets everything through except setting up
// a seccomp filter; returns only on failure.
int exec_without_seccomp(char** argv) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  const scmp_arg_cmp setting_seccomp = {0, SCMP_CMP_EQ, PR_SET_SECCOMP, 0};
  if (filter == nullptr ||
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0) != 0 ||
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1, setting_seccomp) != 0 ||
      seccomp_load(filter) != 0) {
    std::fprintf(stderr, "could not hide seccomp\n");
    return 2;
  }
  execv(argv[0], argv);
  std::fprintf(stderr, "could not start %s: %s\n", argv[0], std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string order = argc >= 2 ? argv[1] : "";
  if (order == "without-seccomp" && argc >= 3) return exec_without_seccomp(argv + 2);
  const zelmar::SandboxState state = zelmar::enter_sandbox();
  if (order == "state") {
    std::printf("%s\n", zelmar::describe_sandbox(state).c_str());
    return 0;
  }
  // Standing in for the codec helper: its one argument is the request.
  zelmar::CodecRequest request;
  std::string problem;
  if (argc == 2 && zelmar::read_request(order, request, problem)) {
    return socket(AF_INET, SOCK_STREAM, 0) < 0 ? 1 : 0;
  }
  if (order != "try" || argc < 3) {
    std::fprintf(stderr, "usage: %s state | try ATTEMPT [PATH]\n", argv[0]);
    return 2;
  }
  const int result = attempt(argv[2], argc >= 4 ? argv[3] : "", argv[0]);
  if (result == -2) return 2;
  if (result < 0) {
    std::printf("refused: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("done\n");
  return 0;
}
