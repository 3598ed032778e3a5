// What this kernel offers the codec helper's sandbox (sandbox.h), asked without changing the
// process, and how a sandbox is described. Part of zelmar2 itself, which cannot load libseccomp:
// --version tells from these whether decoding is sandboxed here.
#pragma once

#include <string>

namespace zelmar {

// The Landlock ABI version the kernel has; 0 without Landlock.
int kernel_landlock_abi();

// Empty when the kernel takes seccomp filters that kill a process; otherwise why not.
std::string kernel_seccomp_problem();

// "seccomp filter and Landlock ABI 7", "seccomp filter (no Landlock)", or "NONE on this system
// (PROBLEM)" when there is no filter.
std::string describe_sandbox(bool filtered, int landlock_abi, const std::string& problem);

}  // namespace zelmar
