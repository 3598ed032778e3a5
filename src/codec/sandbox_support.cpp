/*
 * Asks the kernel what sandboxing it offers, with calls that change nothing in the process, and
 * puts a sandbox's state into words.
 */
#include "codec/sandbox_support.h"

#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zelmar {

int kernel_landlock_abi() {
#ifdef SYS_landlock_create_ruleset
  constexpr uint32_t kVersionQuery = 1u << 0;  // LANDLOCK_CREATE_RULESET_VERSION
  // A null attribute of size 0 with the version flag makes the call return the highest ABI instead
  // of a ruleset; an error becomes 0.
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kVersionQuery);
  return abi > 0 ? static_cast<int>(abi) : 0;
#else
  return 0;
#endif
}

std::string kernel_seccomp_problem() {
#if defined(SYS_seccomp) && defined(SECCOMP_GET_ACTION_AVAIL) && defined(SECCOMP_RET_KILL_PROCESS)
  uint32_t action = SECCOMP_RET_KILL_PROCESS;
  // The call succeeds only when the kernel knows the kill-process action; otherwise errno says why
  // not.
  if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0) return "";
  return std::string("the kernel has no seccomp filters: ") + std::strerror(errno);
#else
  return "built without seccomp";
#endif
}

std::string describe_sandbox(bool filtered, int landlock_abi, const std::string& problem) {
  if (!filtered) return "NONE on this system (" + problem + ")";
  if (landlock_abi == 0) return "seccomp filter (no Landlock)";
  return "seccomp filter and Landlock ABI " + std::to_string(landlock_abi);
}

}  // namespace zelmar
