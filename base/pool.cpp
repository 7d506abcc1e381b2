#include "base/pool.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/error.h"

namespace bl::pool {
namespace {

// A small block is laid out as [4 bytes unused][4-byte header][payload]; the
// header sits directly before the payload, which stays 8-byte aligned.  A
// large block has a 16-byte prefix: [8-byte size][4 unused][4-byte header].
constexpr uint32_t kLargeMark = 0xFFFFFFFFu;
constexpr size_t kSmallPrefix = 8;
constexpr size_t kLargePrefix = 16;

struct FreeBlock {
  FreeBlock* next;
};

inline uint32_t& HeaderOf(void* payload) {
  return *(static_cast<uint32_t*>(payload) - 1);
}
inline uint32_t HeaderOf(const void* payload) {
  return *(static_cast<const uint32_t*>(payload) - 1);
}
inline size_t ClassSize(size_t cls) {
  return (cls + 1) * kClassStep;
}

std::atomic<uint64_t> g_total{0};
std::atomic<uint64_t> g_cap{UINT64_MAX};

// Blocks given back by threads that ended; refills take from here first.
struct Reserve {
  std::mutex mutex;
  FreeBlock* heads[kClassCount] = {};
};
Reserve& GlobalReserve() {
  static Reserve* reserve = new Reserve;  // lives for the whole process
  return *reserve;
}

// Each thread keeps its own free lists, so the common path takes no lock.
// It also keeps the change of the running total that it has not yet added
// to the shared total (at most kPendingLimit either way), and the rest of the
// slab that refills carve their blocks from.
struct ThreadLists {
  FreeBlock* heads[kClassCount];
  int64_t pending;
  bool registered;
  unsigned char* slab;
  size_t slab_left;
};
constinit thread_local ThreadLists t_lists{};
constexpr int64_t kPendingLimit = 64 * 1024;
constexpr size_t kSlabSize = 64 * 1024;

void RegisterThread();

inline void Account(int64_t delta) {
  if (!t_lists.registered) RegisterThread();
  int64_t pending = t_lists.pending + delta;
  if (pending > kPendingLimit || pending < -kPendingLimit) {
    g_total.fetch_add(static_cast<uint64_t>(pending), std::memory_order_relaxed);
    pending = 0;
  }
  t_lists.pending = pending;
}

// The running total as this thread sees it (exact when one thread works).
inline uint64_t Total() {
  return g_total.load(std::memory_order_relaxed) + static_cast<uint64_t>(t_lists.pending);
}

// Hands a thread's blocks and its pending total to the shared ones when the
// thread ends.
struct ListReturner {
  ~ListReturner() {
    g_total.fetch_add(static_cast<uint64_t>(t_lists.pending), std::memory_order_relaxed);
    t_lists.pending = 0;
    t_lists.registered = false;
    Reserve& r = GlobalReserve();
    std::lock_guard lock(r.mutex);
    for (size_t c = 0; c < kClassCount; ++c) {
      FreeBlock* b = t_lists.heads[c];
      while (b) {
        FreeBlock* next = b->next;
        b->next = r.heads[c];
        r.heads[c] = b;
        b = next;
      }
      t_lists.heads[c] = nullptr;
    }
  }
};

[[noreturn]] void OutOfMemory() {
  RaiseText("Out of memory.");
}

void RegisterThread() {
  thread_local ListReturner returner;  // registered on the first use in this thread
  (void)returner;
  t_lists.registered = true;
}

void Refill(size_t cls) {
  {
    Reserve& r = GlobalReserve();
    std::lock_guard lock(r.mutex);
    if (r.heads[cls]) {
      t_lists.heads[cls] = r.heads[cls];
      r.heads[cls] = nullptr;
      return;
    }
  }
  const size_t stride = kSmallPrefix + ClassSize(cls);
  const size_t bytes = stride * kRefill;
  if (t_lists.slab_left < bytes) {
    auto* slab = static_cast<unsigned char*>(std::malloc(kSlabSize));
    if (!slab) OutOfMemory();
    t_lists.slab = slab;
    t_lists.slab_left = kSlabSize;
  }
  unsigned char* chunk = t_lists.slab;
  t_lists.slab += bytes;
  t_lists.slab_left -= bytes;
  FreeBlock* head = t_lists.heads[cls];
  for (size_t i = kRefill; i-- > 0;) {
    void* payload = chunk + i * stride + kSmallPrefix;
    HeaderOf(payload) = static_cast<uint32_t>(cls);
    auto* b = static_cast<FreeBlock*>(payload);
    b->next = head;
    head = b;
  }
  t_lists.heads[cls] = head;
}

}  // namespace

void* Allocate(size_t n) {
  if (n > kMaxRequest) RaiseText("Cannot allocate more than 32 MB.");
  if (Total() >= g_cap.load(std::memory_order_relaxed)) RaiseText("Too much memory allocated.");
  if (n <= kSmallLimit) {
    const size_t cls = n == 0 ? 0 : (n - 1) / kClassStep;
    FreeBlock* b = t_lists.heads[cls];
    if (!b) {
      Refill(cls);
      b = t_lists.heads[cls];
    }
    t_lists.heads[cls] = b->next;
    Account(static_cast<int64_t>(ClassSize(cls)));
    return b;
  }
  auto* raw = static_cast<unsigned char*>(std::malloc(kLargePrefix + n));
  if (!raw) OutOfMemory();
  *reinterpret_cast<uint64_t*>(raw) = n;
  void* payload = raw + kLargePrefix;
  HeaderOf(payload) = kLargeMark;
  g_total.fetch_add(n, std::memory_order_relaxed);
  return payload;
}

void Free(void* p) noexcept {
  if (!p) return;
  const uint32_t cls = HeaderOf(p);
  if (cls == kLargeMark) {
    auto* raw = static_cast<unsigned char*>(p) - kLargePrefix;
    g_total.fetch_sub(*reinterpret_cast<uint64_t*>(raw), std::memory_order_relaxed);
    std::free(raw);
    return;
  }
  auto* b = static_cast<FreeBlock*>(p);
  b->next = t_lists.heads[cls];
  t_lists.heads[cls] = b;
  Account(-static_cast<int64_t>(ClassSize(cls)));
}

size_t BlockSize(const void* p) noexcept {
  if (!p) return 0;
  const uint32_t cls = HeaderOf(p);
  if (cls == kLargeMark)
    return static_cast<size_t>(
        *reinterpret_cast<const uint64_t*>(static_cast<const unsigned char*>(p) - kLargePrefix));
  return ClassSize(cls);
}

void* Resize(void* p, size_t n) {
  void* q = Allocate(n);
  if (p) {
    const size_t old = BlockSize(p);
    std::memcpy(q, p, old < n ? old : n);
    Free(p);
  }
  return q;
}

uint64_t TotalAllocated() noexcept {
  return Total();
}
uint64_t Cap() noexcept {
  return g_cap.load(std::memory_order_relaxed);
}
void SetCap(uint64_t bytes) noexcept {
  g_cap.store(bytes, std::memory_order_relaxed);
}

uint64_t CapFromSetting(uint32_t value, bool percent, uint64_t physical_memory) noexcept {
  if (!percent) return uint64_t{value} << 20;
  uint64_t cap = physical_memory * value / 100;
  return cap > kMaxPercentCap ? kMaxPercentCap : cap;
}

}  // namespace bl::pool
