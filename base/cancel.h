// The process-wide cancel request: set by the progress display, tested by
// every document read and before a direct write loads a page.
#pragma once

#include <atomic>

namespace bl {

class CancelFlag {
 public:
  void Set() { flag_.store(true, std::memory_order_relaxed); }
  void Clear() { flag_.store(false, std::memory_order_relaxed); }
  bool IsSet() const { return flag_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

inline CancelFlag& CancelRequest() {
  static CancelFlag flag;
  return flag;
}

}  // namespace bl
