// The codec helper's sandbox: once entered, the process can only work on the descriptors it
// already holds. What it allows and why is written at the top of sandbox.cpp.
#pragma once

#include <span>
#include <string>

namespace zelmar {

// What a forbidden system call does to the process.
enum class SandboxBreach {
  kill,  // the kernel kills the whole process with SIGSYS (the helper)
  trap,  // SIGSYS is delivered to a handler first (the fuzz target reports its input)
};

struct SandboxState {
  bool filtered = false;  // the system call filter is in force
  int landlock_abi = 0;   // the Landlock ABI whose rules are in force; 0 for none
  std::string problem;    // why there is no filter, when there is none
};

// What a test or fuzz harness changes in the helper's sandbox; the helper takes the defaults.
struct SandboxOptions {
  std::span<const int> extra_system_calls;  // allowed as well (numbers)
  SandboxBreach breach = SandboxBreach::kill;
  bool landlock = true;  // false for a fuzzer, which writes its corpus and findings by name
};

// Drops every right the process does not need to decode or encode on its open descriptors: no new
// privileges, Landlock (where the kernel has it) and the system call filter. Call it before
// reading a single byte of an untrusted file, and after everything that opens files by name.
// Never fails the program: where the kernel refuses the filter, the returned state says so.
SandboxState enter_sandbox(const SandboxOptions& options = {});

// The state in words (describe_sandbox in sandbox_support.h).
std::string describe_sandbox(const SandboxState& state);

}  // namespace zelmar
