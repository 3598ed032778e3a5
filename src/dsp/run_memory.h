// Memory for the large per-run buffers, tables and transform scratch, taken from one region that
// the kernel may back with a 2 MiB page: touching it then costs one page fault instead of one per
// 4 KiB page, which on virtual machines is a noticeable share of a short run.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelmar {

// Returns `bytes` bytes aligned to 64 bytes, zero on first use when they come from the region;
// from operator new once the region is used up or could not be mapped. Never returns null
// (throws std::bad_alloc).
void* run_memory_allocate(std::size_t bytes);

// Gives back what run_memory_allocate returned for this size. Region memory is not reused.
void run_memory_release(void* pointer, std::size_t bytes) noexcept;

template <class T>
struct RunAllocator {
  using value_type = T;
  RunAllocator() = default;
  template <class U>
  RunAllocator(const RunAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(run_memory_allocate(count * sizeof(T))); }
  void deallocate(T* pointer, std::size_t count) noexcept {
    run_memory_release(pointer, count * sizeof(T));
  }
  template <class U>
  bool operator==(const RunAllocator<U>&) const noexcept { return true; }
};

// Memory a caller lends to the calling thread for its scratch objects (thread_run_object), so that
// a real-time stream's calls on a thread it did not make, an audio thread's, never allocate them.
// Each type takes its own place in the region on first use there, and keeps it.
struct ScratchRegion {
  static constexpr int kSlots = 8;
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t used = 0;
  void* slots[kSlots] = {};
};

// The region lent to the calling thread, or null.
ScratchRegion*& lent_scratch_region() noexcept;

// A new slot number for a type's place in every region: 0, 1, 2, ...
int next_scratch_slot() noexcept;

// Lends `region` to the calling thread while it lives.
class ScratchLoan {
 public:
  explicit ScratchLoan(ScratchRegion& region) : previous_(lent_scratch_region()) {
    lent_scratch_region() = &region;
  }
  ~ScratchLoan() { lent_scratch_region() = previous_; }
  ScratchLoan(const ScratchLoan&) = delete;
  ScratchLoan& operator=(const ScratchLoan&) = delete;

 private:
  ScratchRegion* previous_;
};

// T's place in `region`, made there on first use; null when the region has no room left.
template <class T>
T* region_object(ScratchRegion& region) {
  static_assert(std::is_trivially_destructible_v<T>, "a region's objects are never destroyed");
  static const int slot = next_scratch_slot();
  if (slot >= ScratchRegion::kSlots) return nullptr;
  if (region.slots[slot] == nullptr) {
    const std::size_t start = (region.used + 63) & ~std::size_t{63};
    if (start + sizeof(T) > region.size) return nullptr;
    region.slots[slot] = new (region.bytes + start) T;
    region.used = start + sizeof(T);
  }
  return static_cast<T*>(region.slots[slot]);
}

// The calling thread's own T in the run memory: made on its first call there, given back when the
// thread ends; or T in the region lent to the thread (ScratchLoan). For scratch that threads
// working at once must not share.
template <class T>
T& thread_run_object() {
  if (ScratchRegion* lent = lent_scratch_region()) {
    if (T* object = region_object<T>(*lent)) return *object;
  }
  struct Holder {
    T* object = nullptr;
    ~Holder() {
      if (object == nullptr) return;
      object->~T();
      run_memory_release(object, sizeof(T));
    }
  };
  thread_local Holder holder;
  if (holder.object == nullptr) holder.object = new (run_memory_allocate(sizeof(T))) T;
  return *holder.object;
}

// A vector whose elements live in the run memory.
template <class T>
using RunVector = std::vector<T, RunAllocator<T>>;

// Memory for a whole sound held at once: mapped in whole 2 MiB pages that the kernel may back
// with huge pages, all made when it is taken (no page faults as it is first touched), given back
// to the system when released. Throws std::bad_alloc when the mapping fails.
void* sound_memory_allocate(std::size_t bytes);
void sound_memory_release(void* pointer, std::size_t bytes) noexcept;

template <class T>
struct SoundAllocator {
  using value_type = T;
  SoundAllocator() = default;
  template <class U>
  SoundAllocator(const SoundAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    return static_cast<T*>(sound_memory_allocate(count * sizeof(T)));
  }
  void deallocate(T* pointer, std::size_t count) noexcept {
    sound_memory_release(pointer, count * sizeof(T));
  }
  // Elements made without a value (resize()) are left as the memory holds them: zero when it is
  // fresh from the system, which is not written over with zeros again (for a whole sound, that
  // is a pass over all its memory).
  template <class U>
  void construct(U* pointer) noexcept {
    ::new (static_cast<void*>(pointer)) U;
  }
  template <class U, class... Args>
  void construct(U* pointer, Args&&... args) {
    ::new (static_cast<void*>(pointer)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const SoundAllocator<U>&) const noexcept { return true; }
};

template <class T>
using SoundVector = std::vector<T, SoundAllocator<T>>;

}  // namespace zelmar
