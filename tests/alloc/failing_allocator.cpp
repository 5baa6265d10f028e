/*
 * Routes every form of operator new and delete, plus the wrapped malloc, calloc, realloc, free,
 * mmap and munmap, through one counter that can refuse a chosen allocation. Granted is the single
 * gate. While armed, it numbers each request from 1 and refuses the one equal to failAt, so one
 * arming fails at most one request. Blocks handed out and given back adjust held.Blocks, and
 * successful maps and unmaps adjust held.MappedBytes; Now reports both. Arm comes before the call
 * under test and Disarm after it, and the state is plain globals with no locking.
 */
#include "alloc/failing_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
void __real_free(void*);
void* __real_mmap(void*, std::size_t, int, int, int, off_t);
int __real_munmap(void*, std::size_t);
}

namespace failing_allocator {
namespace {

// Shared by every path below; only Arm and Disarm change armed, and Arm also resets the count and
// the failed flag.
bool armed = false;
std::int64_t counted = 0;
std::int64_t failAt = 0;
bool failed = false;
Held held;

// Counts one allocation while armed; false when it is the one to fail.
bool Granted() {
  if (!armed) return true;
  // counted starts at 0 and is incremented first, so the first request is number 1; failAt 0
  // therefore never matches, and once counted passes failAt every later request is granted.
  if (++counted != failAt) return true;
  failed = true;
  return false;
}

void* Allocate(std::size_t bytes) {
  if (!Granted()) return nullptr;
  // A zero-byte request still gets a real, distinct block, so it is counted and later freed like
  // any other.
  void* p = __real_malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) ++held.Blocks;
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  // Paired with the increment in Allocate; null is returned early above, so freeing or deleting
  // null leaves the count alone.
  --held.Blocks;
  __real_free(p);
}

void* New(std::size_t bytes) {
  void* p = Allocate(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Aligned blocks are rare here: each is a malloc block with its start kept just before the
// aligned address.
void* AllocateAligned(std::size_t bytes, std::align_val_t alignment) {
  // Raised to at least pointer size so that the slot just before the aligned address can hold the
  // raw pointer at a pointer-aligned spot.
  const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  // The extra room covers the stored pointer and up to align-1 bytes of padding. Example with
  // 8-byte pointers and align 16: raw 1010 gives start 1018, rounded up to 1024, and aligned[-1]
  // at 1016 holds 1010, all inside the block.
  void* raw = Allocate(bytes + align + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  auto* aligned = reinterpret_cast<void**>((start + align - 1) / align * align);
  aligned[-1] = raw;
  return aligned;
}

void ReleaseAligned(void* p) noexcept {
  // Frees the malloc block whose start AllocateAligned stored just before p, so only blocks from
  // the aligned new forms may come here.
  if (p != nullptr) Release(static_cast<void**>(p)[-1]);
}

void* NewAligned(std::size_t bytes, std::align_val_t alignment) {
  void* p = AllocateAligned(bytes, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

Held Now() { return held; }

void Arm(std::int64_t at) {
  counted = 0;
  failAt = at;
  failed = false;
  armed = true;
}

std::int64_t Disarm() {
  armed = false;
  return counted;
}

bool Failed() { return failed; }

}  // namespace failing_allocator

using failing_allocator::Allocate;
using failing_allocator::AllocateAligned;
using failing_allocator::New;
using failing_allocator::NewAligned;
using failing_allocator::Release;
using failing_allocator::ReleaseAligned;

// Throwing forms turn a refused or failed allocation into std::bad_alloc, while the nothrow forms
// return null; each request is counted once, through Allocate.
void* operator new(std::size_t n) { return New(n); }
void* operator new[](std::size_t n) { return New(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return NewAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return NewAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
// Sized deletes ignore the size; each plain form goes to Release and each aligned form to
// ReleaseAligned, matching how the block was made.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { ReleaseAligned(p); }

// The malloc family and mmap of everything linked statically into the sweep.
extern "C" {

void* __wrap_malloc(std::size_t n) { return Allocate(n); }

void* __wrap_calloc(std::size_t count, std::size_t size) {
  // A product that would overflow size_t is refused before the counter, so it does not use up a
  // failure point.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (!failing_allocator::Granted()) return nullptr;
  void* p = __real_calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (p != nullptr) ++failing_allocator::held.Blocks;
  return p;
}

void* __wrap_realloc(void* p, std::size_t n) {
  if (p == nullptr) return Allocate(n);
  // A refused realloc returns null and leaves p allocated, and a granted one trades one block for
  // another, so neither path changes the block count.
  if (!failing_allocator::Granted()) return nullptr;
  return __real_realloc(p, n == 0 ? 1 : n);
}

void __wrap_free(void* p) { Release(p); }

void* __wrap_mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  if (!failing_allocator::Granted()) return MAP_FAILED;
  void* p = __real_mmap(address, length, protection, flags, fd, offset);
  // Mapped bytes follow the requested length, and munmap subtracts its own length, so a region
  // unmapped in pieces still brings the total back.
  if (p != MAP_FAILED) failing_allocator::held.MappedBytes += static_cast<std::int64_t>(length);
  return p;
}

int __wrap_munmap(void* address, std::size_t length) {
  const int result = __real_munmap(address, length);
  if (result == 0) failing_allocator::held.MappedBytes -= static_cast<std::int64_t>(length);
  return result;
}

}  // extern "C"
