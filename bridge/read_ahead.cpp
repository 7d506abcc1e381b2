#include "bridge/read_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace bl::bridge {
namespace {

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

ChunkReader::ChunkReader() {
  for (auto& buffer : ring_) buffer.resize(kMaxChunk);
  thread_ = std::thread([this] { Run(); });
}

ChunkReader::~ChunkReader() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
    job_ = false;
  }
  wake_.notify_all();
  thread_.join();
}

uint32_t ChunkReader::next_count() const {
  return static_cast<uint32_t>(std::min<uint64_t>(end_ - next_address_, kMaxChunk));
}

void ChunkReader::Start(platform::ProcessAccess* access, uint64_t address, uint64_t count) {
  Stop();
  if (count == 0 || address + count < address) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    access_ = access;
    base_ = address;
    end_ = address + count;
    next_address_ = address;
    chunks_ = static_cast<uint32_t>((count + kMaxChunk - 1) / kMaxChunk);
    taken_ = 0;
    filled_.store(0, std::memory_order_relaxed);
    stopped_.store(false, std::memory_order_relaxed);
    job_ = true;
  }
  wake_.notify_all();
}

void ChunkReader::Stop() {
  std::unique_lock<std::mutex> hold(lock_);
  job_ = false;
  stopped_.store(true, std::memory_order_relaxed);
  wake_.notify_all();
  wake_.wait(hold, [this] { return !busy_; });
  access_ = nullptr;
  next_address_ = end_ = 0;
}

bool ChunkReader::Take(uint8_t* out) {
  const uint32_t chunk = taken_;
  // The thread is reading it, or has failed: a read takes microseconds.
  // After a while this thread lets others run, the reader among them.
  std::chrono::steady_clock::time_point yield_after;
  for (int round = 1; filled_.load(std::memory_order_acquire) <= chunk; ++round) {
    if (stopped_.load(std::memory_order_acquire)) {
      Stop();
      return false;
    }
    if (round == 32) yield_after = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    if (round > 32 && round % 32 == 0 && std::chrono::steady_clock::now() >= yield_after) {
      std::this_thread::yield();
    }
    SpinPause();
  }
  const uint32_t count = next_count();
  std::memcpy(out, ring_[chunk % kDepth].data(), count);
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++taken_;
    next_address_ += count;
    // A full ring wakes the thread only once half of it is free again.
    wake = waiting_ && filled_.load(std::memory_order_relaxed) - taken_ <= kDepth / 2;
  }
  if (wake) wake_.notify_all();
  if (next_address_ == end_) Stop();
  return true;
}

void ChunkReader::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // A full ring waits until half of it is free again.
    const uint32_t room =
        filled_.load(std::memory_order_relaxed) - taken_ < kDepth ? kDepth : kDepth / 2 + 1;
    waiting_ = true;
    wake_.wait(hold, [&] {
      const uint32_t filled = filled_.load(std::memory_order_relaxed);
      return quit_ || (job_ && filled < chunks_ && filled - taken_ < room);
    });
    waiting_ = false;
    if (quit_) return;
    busy_ = true;
    const uint32_t chunk = filled_.load(std::memory_order_relaxed);
    const uint64_t address = base_ + uint64_t{chunk} * kMaxChunk;
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(end_ - address, kMaxChunk));
    platform::ProcessAccess* access = access_;
    hold.unlock();
    const bool ok = platform::ReadMemory(*access, address, ring_[chunk % kDepth].data(), count);
    hold.lock();
    busy_ = false;
    if (ok) {
      filled_.store(chunk + 1, std::memory_order_release);
    } else {
      // The request for it reads it again and answers what that gives.
      job_ = false;
      stopped_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
  }
}

}  // namespace bl::bridge
