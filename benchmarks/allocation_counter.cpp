// Replaces every form of the global operator new and delete: each block is
// taken from malloc and, while a window is open, counted at its usable size,
// which is what it holds until it is deleted, whichever form deletes it.
#include "benchmarks/allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Gate read by both Counted and Release. Outside a window, blocks pass straight to malloc and
// free. A block allocated before Open and freed inside the window counts down, so inUse can go
// below zero.
std::atomic<bool> windowOpen{false};
// Bytes allocated minus bytes freed since Open, each block counted at its usable size.
std::atomic<int64_t> inUse{0};
// Highest value inUse reached since Open.
std::atomic<int64_t> peak{0};

// Adds the block's size to inUse and raises peak; returns the block unchanged. A null block (a
// failed malloc) is never counted.
void* Counted(void* block) {
  if (block == nullptr || !windowOpen.load(std::memory_order_relaxed)) return block;
  // The usable size, not the requested one, is counted. Release can then subtract the same amount
  // from the block alone, whichever delete form frees it.
  const auto size = static_cast<int64_t>(malloc_usable_size(block));
  // fetch_add returns the old total, so adding size gives the total after this block: 100 in use
  // plus 24 gives now = 124.
  const int64_t now = inUse.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t highest = peak.load(std::memory_order_relaxed);
  // On failure, compare_exchange_weak reloads highest. The loop ends once the store succeeds or
  // another thread has recorded a peak at least as high; spurious failures just retry.
  while (now > highest && !peak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
  }
  return block;
}

void* Allocate(size_t size, size_t alignment) {
  // malloc(0) may return null, which AllocateOrThrow would take as failure; one byte keeps the
  // result a distinct non-null block.
  if (size == 0) size = 1;
  // malloc already meets any alignment up to max_align_t. Larger alignments round size up: 100
  // bytes at alignment 64 gives (100 + 63) / 64 * 64 = 128.
  if (alignment <= alignof(std::max_align_t)) return Counted(std::malloc(size));
  // aligned_alloc wants a size that is a multiple of the alignment.
  return Counted(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
}

// Used by the throwing forms of new; the nothrow forms call Allocate directly and return null
// instead.
void* AllocateOrThrow(size_t size, size_t alignment) {
  void* block = Allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Subtracts only while a window is open; std::free releases blocks from both malloc and
// aligned_alloc.
void Release(void* block) noexcept {
  if (block == nullptr) return;
  if (windowOpen.load(std::memory_order_relaxed)) {
    inUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
  }
  std::free(block);
}

// Alignment given by the forms without align_val_t, so they always take the malloc path in
// Allocate.
constexpr size_t Plain = alignof(std::max_align_t);

}  // namespace

namespace allocation_counter {

// Counters are zeroed before the window opens, so every figure is relative to the heap at this
// call.
void Open() {
  inUse.store(0, std::memory_order_relaxed);
  peak.store(0, std::memory_order_relaxed);
  windowOpen.store(true, std::memory_order_relaxed);
}

// The window is closed before the counters are read, so allocations made after Close cannot change
// the result.
Window Close() {
  windowOpen.store(false, std::memory_order_relaxed);
  return Window{inUse.load(std::memory_order_relaxed), peak.load(std::memory_order_relaxed)};
}

}  // namespace allocation_counter

// Throwing forms: a null block from Allocate becomes std::bad_alloc.
void* operator new(size_t size) { return AllocateOrThrow(size, Plain); }
void* operator new[](size_t size) { return AllocateOrThrow(size, Plain); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, Plain); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, Plain); }
// Alignments above Plain go through aligned_alloc with the size rounded up.
void* operator new(size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(alignment));
}

// Every delete form ignores its size and alignment arguments: Release sizes the block itself and
// free accepts any block Allocate made.
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, size_t) noexcept { Release(block); }
void operator delete[](void* block, size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
