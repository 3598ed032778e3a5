// zelmar_inject_faults: a test-only program (never installed) that runs another program with
// chosen system calls failing, through a seccomp filter, which needs no privileges. The tests
// make a failing disk, a full disk or a file system without O_TMPFILE this way as any user.
//
//   zelmar_inject_faults FAULT[,FAULT...] PROGRAM [ARGUMENTS...]
//
//   no-tmpfile     opening with O_TMPFILE fails with EOPNOTSUPP, as on a file system without it
//   read-eio       reads of descriptors 3 and up fail with EIO
//   write-enospc   writes to descriptors 3 and up fail with ENOSPC
//   link-eio       link, linkat, rename, renameat and renameat2 fail with EIO
//   no-memory      writable anonymous mappings of 1 MiB and more, other than thread stacks, fail
//                  with ENOMEM, as when memory or the address space runs out (small allocations
//                  still come from the heap, so that the program starts and can say so)
//
// Standard input, output and error (descriptors 0 to 2) are left alone. The filter stays on
// across exec, so the program's helpers meet the same faults.
#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// O_TMPFILE without the O_DIRECTORY it includes: the bit only O_TMPFILE sets.
constexpr scmp_datum_t kTmpfileBit = O_TMPFILE & ~O_DIRECTORY;

bool add_fault(scmp_filter_ctx filter, const std::string& fault) {
  const scmp_arg_cmp from_fd_3 = SCMP_A0(SCMP_CMP_GE, 3);
  if (fault == "no-tmpfile") {
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(openat), 1,
                            SCMP_A2(SCMP_CMP_MASKED_EQ, kTmpfileBit, kTmpfileBit)) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ERRNO(EOPNOTSUPP), SCMP_SYS(open), 1,
                            SCMP_A1(SCMP_CMP_MASKED_EQ, kTmpfileBit, kTmpfileBit)) == 0;
  }
  if (fault == "read-eio") {
    for (const int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv),
                           SCMP_SYS(preadv2)}) {
      if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(EIO), call, 1, from_fd_3) != 0) return false;
    }
    return true;
  }
  if (fault == "write-enospc") {
    for (const int call : {SCMP_SYS(write), SCMP_SYS(pwrite64), SCMP_SYS(writev),
                           SCMP_SYS(pwritev), SCMP_SYS(pwritev2), SCMP_SYS(fallocate)}) {
      if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSPC), call, 1, from_fd_3) != 0) return false;
    }
    return true;
  }
  if (fault == "link-eio") {
    for (const int call : {SCMP_SYS(link), SCMP_SYS(linkat), SCMP_SYS(rename), SCMP_SYS(renameat),
                           SCMP_SYS(renameat2)}) {
      if (seccomp_rule_add(filter, SCMP_ACT_ERRNO(EIO), call, 0) != 0) return false;
    }
    return true;
  }
  if (fault == "no-memory") {
    return seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOMEM), SCMP_SYS(mmap), 4,
                            SCMP_A1(SCMP_CMP_GE, 1 << 20),
                            SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_WRITE, PROT_WRITE),
                            SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_ANONYMOUS | MAP_STACK, MAP_ANONYMOUS),
                            SCMP_A4(SCMP_CMP_EQ, static_cast<scmp_datum_t>(-1))) == 0;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FAULT[,FAULT...] PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) {
    std::fprintf(stderr, "no seccomp filter here\n");
    return 2;
  }
  std::istringstream faults(argv[1]);
  for (std::string fault; std::getline(faults, fault, ',');) {
    if (!add_fault(filter, fault)) {
      std::fprintf(stderr, "unknown fault or filter rule refused: %s\n", fault.c_str());
      return 2;
    }
  }
  if (seccomp_load(filter) != 0) {
    std::fprintf(stderr, "could not load the filter\n");
    return 2;
  }
  seccomp_release(filter);
  execv(argv[2], argv + 2);
  std::fprintf(stderr, "could not start %s: %s\n", argv[2], std::strerror(errno));
  return 2;
}
