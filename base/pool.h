// The small-block pool: the allocator of the byte store and the script
// runtime.  Requests up to 512 bytes come from 64 size classes of 8 bytes
// (class (n - 1) / 8), each with a free list refilled eight blocks at a time;
// every block carries a header holding its class.  Larger requests come
// singly from the system heap.  The pool keeps a running total of the bytes
// it has handed out and refuses requests past its cap.
//
// Messages: "Cannot allocate more than 32 MB." (a single request above
// 0x2000000 bytes), "Too much memory allocated." (the total has reached the
// cap), "Out of memory." (the system heap failed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace bl::pool {

inline constexpr size_t kClassCount = 64;
inline constexpr size_t kClassStep = 8;
inline constexpr size_t kSmallLimit = kClassCount * kClassStep;  // 512
inline constexpr size_t kRefill = 8;
inline constexpr size_t kMaxRequest = 0x2000000;               // 32 MiB
inline constexpr uint64_t kMaxPercentCap = uint64_t{1} << 30;  // 1 GiB
inline constexpr uint32_t kDefaultCapPercent = 50;

// Allocates n bytes (n may be 0), 8-byte aligned; raises on failure.
void* Allocate(size_t n);
// Frees a block from Allocate; null is ignored.
void Free(void* p) noexcept;
// The usable size of a block (the class size, or the request for large blocks).
size_t BlockSize(const void* p) noexcept;
// Allocates n bytes, copies min(old size, n) bytes of p, frees p.
void* Resize(void* p, size_t n);

// Bytes currently handed out (class sizes for small blocks).
uint64_t TotalAllocated() noexcept;
// The cap; UINT64_MAX (no cap) until the program sets one.
uint64_t Cap() noexcept;
void SetCap(uint64_t bytes) noexcept;
// The cap a setting names: MiB, or a percentage of the physical memory
// (at most 1 GiB in that form).
uint64_t CapFromSetting(uint32_t value, bool percent, uint64_t physical_memory) noexcept;

// Lets a scope raise the cap temporarily (tests); restores it on exit.
class CapScope {
 public:
  explicit CapScope(uint64_t bytes) : saved_(Cap()) { SetCap(bytes); }
  ~CapScope() { SetCap(saved_); }
  CapScope(const CapScope&) = delete;
  CapScope& operator=(const CapScope&) = delete;

 private:
  uint64_t saved_;
};

}  // namespace bl::pool

namespace bl {

// Objects in pool memory.
template <class T, class... Args>
T* PoolNew(Args&&... args) {
  void* p = pool::Allocate(sizeof(T));
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    pool::Free(p);
    throw;
  }
}

template <class T>
void PoolDelete(T* p) noexcept {
  if (p) {
    p->~T();
    pool::Free(p);
  }
}

struct PoolDeleter {
  template <class T>
  void operator()(T* p) const noexcept {
    PoolDelete(p);
  }
};
template <class T>
using PoolPtr = std::unique_ptr<T, PoolDeleter>;

template <class T, class... Args>
PoolPtr<T> MakePooled(Args&&... args) {
  return PoolPtr<T>(PoolNew<T>(std::forward<Args>(args)...));
}

// A standard allocator over the pool, for containers of the byte store and runtime.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() noexcept = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(pool::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { pool::Free(p); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace bl
