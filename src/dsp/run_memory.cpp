#include "dsp/run_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace zelmar {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kAlign = 64;

// Maps twice the page size so that one aligned huge page fits inside; the unused rest is never
// touched and costs nothing. Null when the mapping fails.
char* map_region() {
  void* p = mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  char* begin = reinterpret_cast<char*>((address + kHugePage - 1) & ~(kHugePage - 1));
  madvise(begin, kHugePage, MADV_HUGEPAGE);  // a hint: small pages work as well
  return begin;
}

char* region_begin() {
  static char* const begin = map_region();
  return begin;
}

std::atomic<std::size_t> region_used{0};

bool in_region(const void* pointer) {
  const char* begin = region_begin();
  const char* p = static_cast<const char*>(pointer);
  return begin != nullptr && p >= begin && p < begin + kHugePage;
}

std::atomic<int> scratch_slots{0};

}  // namespace

ScratchRegion*& lent_scratch_region() noexcept {
  // Initial-exec: reading it never makes the thread's block of thread-local storage, which a
  // library loaded with dlopen would otherwise allocate on a thread's first access.
  static thread_local ScratchRegion* lent __attribute__((tls_model("initial-exec"))) = nullptr;
  return lent;
}

int next_scratch_slot() noexcept { return scratch_slots.fetch_add(1); }

void* run_memory_allocate(std::size_t bytes) {
  char* begin = region_begin();
  const std::size_t rounded = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (begin != nullptr && rounded <= kHugePage) {
    const std::size_t offset = region_used.fetch_add(rounded);
    if (offset + rounded <= kHugePage) return begin + offset;
  }
  return ::operator new(bytes, std::align_val_t{kAlign});
}

void run_memory_release(void* pointer, std::size_t /*bytes*/) noexcept {
  if (pointer == nullptr || in_region(pointer)) return;
  // The unsized form: Clang offers sized deallocation only with -fsized-deallocation.
  ::operator delete(pointer, std::align_val_t{kAlign});
}

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14's value
#endif

std::size_t whole_huge_pages(std::size_t bytes) {
  return (std::max<std::size_t>(bytes, 1) + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void* sound_memory_allocate(std::size_t bytes) {
  const std::size_t size = whole_huge_pages(bytes);
  if (size < bytes) throw std::bad_alloc();
  // One huge page more than needed, so that an aligned stretch fits; the rest is given back.
  void* p = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  char* const mapped = static_cast<char*>(p);
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  char* const begin = reinterpret_cast<char*>((address + kHugePage - 1) & ~(kHugePage - 1));
  if (begin > mapped) munmap(mapped, static_cast<std::size_t>(begin - mapped));
  char* const end = begin + size;
  if (end < mapped + size + kHugePage) {
    munmap(end, static_cast<std::size_t>(mapped + size + kHugePage - end));
  }
  madvise(begin, size, MADV_HUGEPAGE);  // a hint: small pages work as well
  // Every page made at once, in one call: on a virtual machine a page fault costs tens of
  // microseconds, and a sound touched page by page pays it hundreds of times (best effort: older
  // kernels do not know the call, and the pages then come as they are touched).
  madvise(begin, size, kPopulateWrite);
  return begin;
}

void sound_memory_release(void* pointer, std::size_t bytes) noexcept {
  if (pointer != nullptr) munmap(pointer, whole_huge_pages(bytes));
}

}  // namespace zelmar
