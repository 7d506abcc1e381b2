// Memgate's reader of announced chunks: while the client takes one reply, a
// thread of its own reads the next chunks of the same transfer (up to
// kDepth of them) into buffers, so that the request for each one is answered
// with a copy from memory instead of a read of the target.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/protocol.h"
#include "platform/process.h"

namespace bl::bridge {

class ChunkReader {
 public:
  // About 1 MiB: on a busy machine the thread runs in bursts.
  static constexpr uint32_t kDepth = 64;

  ChunkReader();
  ~ChunkReader();
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  // Starts reading count bytes from address in chunks of kMaxChunk; the
  // record must stay open until Stop.
  void Start(platform::ProcessAccess* access, uint64_t address, uint64_t count);
  // Stops the reading and waits until the thread has let go of the record.
  void Stop();
  // Copies the next chunk into out; false when it could not be read (the
  // reading has stopped then).  Only while chunks are left.
  bool Take(uint8_t* out);
  bool active() const { return next_address_ != end_; }
  // Where the chunk that Take copies next starts, and its size.
  uint64_t next_address() const { return next_address_; }
  uint32_t next_count() const;
  uint64_t end() const { return end_; }

 private:
  void Run();

  // Set by Start and Take, read by the thread under the lock.
  platform::ProcessAccess* access_ = nullptr;
  uint64_t base_ = 0;
  uint64_t end_ = 0;
  uint64_t next_address_ = 0;
  uint32_t chunks_ = 0;
  uint32_t taken_ = 0;
  bool job_ = false;   // the thread may read
  bool busy_ = false;  // the thread is inside the job
  bool quit_ = false;
  bool waiting_ = false;             // the thread sleeps
  std::atomic<uint32_t> filled_{0};  // chunks read, in order
  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::condition_variable wake_;
  std::array<std::vector<uint8_t>, kDepth> ring_;
  std::thread thread_;
};

}  // namespace bl::bridge
