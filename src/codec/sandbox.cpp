// The codec helper decodes files from anywhere through libsndfile and the codec libraries under
// it, MP4 files through FFmpeg's demuxer and decoders (on one thread, on the descriptor it
// holds), and reads and writes tags through TagLib. It gets its files as open descriptors
// (codec_protocol.h), so once it starts reading it needs nothing from the system but those
// descriptors and memory. The sandbox keeps it to that:
//
// - no new privileges (PR_SET_NO_NEW_PRIVS): no set-user-ID program can give rights back;
// - Landlock, where the kernel has it: no file or folder reached by name, no TCP bind or connect,
//   no signal to a process outside the sandbox (each as far as the kernel's ABI goes);
// - a seccomp filter (libseccomp) that allows only these system calls:
//     read write readv writev pread64 pwrite64 lseek close   the inherited descriptors
//     ftruncate                                              emptying the output it was given, to
//                                                            write it again (the loudness stage)
//     fstat, newfstatat with AT_EMPTY_PATH                   a descriptor's size (stdio, libsndfile)
//     brk mmap munmap mremap madvise mprotect                memory, never executable
//     sysinfo                                                glibc's qsort asks the memory size (Vorbis)
//     ioctl TCGETS                                           stdio asks whether a stream is a terminal
//     futex clock_gettime gettimeofday getrandom             harmless calls the C library may make
//     rt_sigreturn rt_sigprocmask getpid gettid,
//     tgkill to its own process                              abort() still ends with SIGABRT
//     exit exit_group
//   and answers an open or openat for reading only with EACCES (libsndfile looks for a Mac
//   resource fork beside every MP3 file it probes, by name). Any other call, an open for writing
//   or creating included, kills the process with SIGSYS: no socket, no execve, no fork or clone,
//   no ptrace, no new descriptor.
//
// Traces of every format decoded and encoded showed no library opening a file after the helper's
// start other than that probe (the libraries read their settings while they are loaded).
//
// Sanitizer builds (ZELMAR_SANITIZER_RUNTIME) also allow what AddressSanitizer and LeakSanitizer
// need for their reports and the leak check at exit: opening files for reading (/proc/self/maps,
// the binaries' debug information), listing /proc/self/task (getdents), and stopping the
// process's threads from a clone (CLONE_VM only, so never a fork) with ptrace and wait4, and the
// pipe through which the undefined-behaviour check of a virtual call tests that a vtable is
// readable. Landlock leaves reading alone there.
#include "codec/sandbox.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "codec/sandbox_support.h"

namespace zelmar {
namespace {

// --- Landlock ------------------------------------------------------------------------------------
// The kernel's interface, spelled out here because the C library's headers may predate the ABI
// versions the running kernel has.
struct LandlockRulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;  // ABI 4 on
  uint64_t scoped;              // ABI 6 on
};
constexpr uint64_t kFsReadFile = 1ull << 2;
constexpr uint64_t kFsReadDir = 1ull << 3;
constexpr uint64_t kFsRightsAbi1 = (1ull << 13) - 1;  // execute, read, write, make, remove...
constexpr uint64_t kFsRefer = 1ull << 13;             // ABI 2
constexpr uint64_t kFsTruncate = 1ull << 14;          // ABI 3
constexpr uint64_t kFsIoctlDev = 1ull << 15;          // ABI 5
constexpr uint64_t kNetBindAndConnectTcp = 3;         // ABI 4
constexpr uint64_t kScopeSocketsAndSignals = 3;       // ABI 6: abstract UNIX sockets, signals

#ifdef ZELMAR_SANITIZER_RUNTIME
constexpr bool kSanitizerRuntime = true;
#else
constexpr bool kSanitizerRuntime = false;
#endif

// Denies every access by name that the kernel's Landlock knows; returns its ABI, 0 without it.
int restrict_with_landlock() {
#ifdef SYS_landlock_restrict_self
  const int abi = kernel_landlock_abi();
  if (abi < 1) return 0;
  LandlockRulesetAttr attr{};
  attr.handled_access_fs = kFsRightsAbi1;
  if (abi >= 2) attr.handled_access_fs |= kFsRefer;
  if (abi >= 3) attr.handled_access_fs |= kFsTruncate;
  if (abi >= 5) attr.handled_access_fs |= kFsIoctlDev;
  if (kSanitizerRuntime) attr.handled_access_fs &= ~(kFsReadFile | kFsReadDir);
  if (abi >= 4) attr.handled_access_net = kNetBindAndConnectTcp;
  if (abi >= 6) attr.scoped = kScopeSocketsAndSignals;
  const size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(uint64_t) : sizeof(uint64_t);
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attr, size, 0);
  if (ruleset < 0) return 0;
  const long restricted = syscall(SYS_landlock_restrict_self, static_cast<int>(ruleset), 0);
  close(static_cast<int>(ruleset));
  return restricted == 0 ? abi : 0;
#else
  return 0;
#endif
}

// --- seccomp -------------------------------------------------------------------------------------

// Open flags that write, create or truncate (O_TMPFILE without the O_DIRECTORY it includes).
constexpr scmp_datum_t kWritingOpenFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND |
                                           (O_TMPFILE & ~O_DIRECTORY);

// Conditions on argument `index` of a call, as libseccomp's SCMP_A* macros make them (which C++
// compilers call an extension): (argument & mask) == value, and argument == value.
scmp_arg_cmp masked_equal(unsigned index, scmp_datum_t mask, scmp_datum_t value) {
  return {index, SCMP_CMP_MASKED_EQ, mask, value};
}
scmp_arg_cmp equal(unsigned index, scmp_datum_t value) { return {index, SCMP_CMP_EQ, value, 0}; }

// A rule that cannot be added (a call this architecture lacks) leaves that call forbidden: the
// filter only gets stricter, so the error is not an error here.
void allow(scmp_filter_ctx filter, int call) { seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0); }

void add_allowed_calls(scmp_filter_ctx filter) {
  for (const int call : {
           SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(readv), SCMP_SYS(writev), SCMP_SYS(pread64),
           SCMP_SYS(pwrite64), SCMP_SYS(lseek), SCMP_SYS(ftruncate), SCMP_SYS(close),
           SCMP_SYS(fstat), SCMP_SYS(brk),
           SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(sysinfo),
           SCMP_SYS(futex), SCMP_SYS(clock_gettime), SCMP_SYS(gettimeofday), SCMP_SYS(getrandom),
           SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid), SCMP_SYS(gettid),
           SCMP_SYS(exit), SCMP_SYS(exit_group)}) {
    allow(filter, call);
  }
  // Memory, but never executable memory: no code can be brought in.
  seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                   masked_equal(2, PROT_EXEC, 0));
  seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                   masked_equal(2, PROT_EXEC, 0));
  // fstat as the C library makes it: on a descriptor, with an empty name.
  seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                   masked_equal(3, AT_EMPTY_PATH, AT_EMPTY_PATH));
  // Only the question whether a descriptor is a terminal, which stdio asks before buffering.
  seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, equal(1, TCGETS));
  // abort() and raise() signal the process itself, and no other.
  seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                   equal(0, static_cast<scmp_datum_t>(getpid())));
  // Opening for reading only: refused without reaching the kernel, except for the sanitizers.
  const uint32_t reading = kSanitizerRuntime ? SCMP_ACT_ALLOW : SCMP_ACT_ERRNO(EACCES);
  seccomp_rule_add(filter, reading, SCMP_SYS(openat), 1,
                   masked_equal(2, kWritingOpenFlags, 0));
  seccomp_rule_add(filter, reading, SCMP_SYS(open), 1,
                   masked_equal(1, kWritingOpenFlags, 0));
  if (kSanitizerRuntime) {
    for (const int call : {SCMP_SYS(getdents), SCMP_SYS(getdents64), SCMP_SYS(ptrace),
                           SCMP_SYS(wait4), SCMP_SYS(prctl), SCMP_SYS(sched_yield),
                           SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction), SCMP_SYS(getppid),
                           SCMP_SYS(pipe2), SCMP_SYS(pipe)}) {
      allow(filter, call);
    }
    seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                     masked_equal(0, CLONE_VM, CLONE_VM));
  }
}

// Loads the filter; returns an empty text, or what went wrong.
std::string load_filter(std::span<const int> extra_system_calls, SandboxBreach breach) {
  const std::string kernel_problem = kernel_seccomp_problem();
  if (!kernel_problem.empty()) return kernel_problem;
  const uint32_t forbidden =
      breach == SandboxBreach::trap ? SCMP_ACT_TRAP : SCMP_ACT_KILL_PROCESS;
  scmp_filter_ctx filter = seccomp_init(forbidden);
  if (filter == nullptr) return "the seccomp filter could not be built";
  // Calls made through another architecture's numbers (32-bit x86 on x86-64) are forbidden too.
  seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, forbidden);
  add_allowed_calls(filter);
  for (const int call : extra_system_calls) allow(filter, call);
  const int loaded = seccomp_load(filter);
  seccomp_release(filter);
  if (loaded == 0) return "";
  return std::string("the kernel refused the seccomp filter: ") + std::strerror(-loaded);
}

}  // namespace

SandboxState enter_sandbox(const SandboxOptions& options) {
  SandboxState state;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    state.problem = std::string("no_new_privs was refused: ") + std::strerror(errno);
    return state;
  }
  if (options.landlock) state.landlock_abi = restrict_with_landlock();
  state.problem = load_filter(options.extra_system_calls, options.breach);
  state.filtered = state.problem.empty();
  return state;
}

std::string describe_sandbox(const SandboxState& state) {
  return describe_sandbox(state.filtered, state.landlock_abi, state.problem);
}

}  // namespace zelmar
