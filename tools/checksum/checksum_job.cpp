#include "tools/checksum/checksum_job.h"

#include <algorithm>
#include <barrier>
#include <exception>
#include <memory>
#include <thread>

#include "base/format.h"

namespace bl::checksum {
namespace {

constexpr uint32_t kBlockSize = 1 << 20;
// The engine threads test the cancel request every 256 KiB of a block: even
// MD2 (about 10 MB/s) gets there within 30 ms.
constexpr uint32_t kCancelStep = 1 << 18;

// One read of the document, at most one block.
uint32_t ReadBlock(Document& document, uint64_t position, uint64_t end, uint8_t* buffer) {
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlockSize, end - position));
  document.Read(position, buffer, nullptr, n);
  return n;
}

}  // namespace

std::vector<ChecksumResult> ComputeChecksums(Document& document, uint64_t start, uint64_t length,
                                             std::span<const Chosen> algorithms,
                                             std::atomic<uint64_t>* done) {
  std::vector<ChecksumResult> results(algorithms.size());
  std::vector<std::unique_ptr<Engine>> engines;
  std::vector<Engine*> live;
  for (size_t i = 0; i < algorithms.size(); ++i) {
    results[i].name = algorithms[i].name;
    engines.push_back(CreateEngine(algorithms[i].kind, algorithms[i].crc, &results[i].error));
    results[i].created = engines.back() != nullptr;
    if (engines.back()) live.push_back(engines.back().get());
  }
  const uint64_t end = start + length;
  std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(kBlockSize),
                                     std::vector<uint8_t>(kBlockSize)};
  auto report = [&](uint64_t position) {
    if (done) done->store(position - start, std::memory_order_relaxed);
  };

  // One engine thread per engine (while there are processors for them), so
  // that reading the next block overlaps the work on this one.
  size_t threads = std::min<size_t>(live.size(), std::max(1u, std::thread::hardware_concurrency()));
  if (threads == 0 || length <= kBlockSize) {
    for (uint64_t pos = start; pos < end;) {
      uint32_t n = ReadBlock(document, pos, end, buffers[0].data());
      for (Engine* e : live) e->Update(buffers[0].data(), n);
      pos += n;
      report(pos);
    }
  } else {
    // The reader fills one buffer while the engines work on the other; each
    // block takes two barrier phases: handed over, and done.  A length of 0 ends the engine
    // threads.
    uint32_t lengths[2] = {0, 0};
    int current = 0;
    std::barrier sync(static_cast<std::ptrdiff_t>(threads + 1));
    std::vector<std::jthread> pool;
    for (size_t t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        for (int slot = 0;; slot ^= 1) {
          sync.arrive_and_wait();  // the block in slot is ready
          uint32_t n = lengths[slot];
          if (n == 0) return;
          for (uint32_t at = 0; at < n && !CancelRequest().IsSet(); at += kCancelStep) {
            const uint32_t step = std::min(kCancelStep, n - at);
            for (size_t k = t; k < live.size(); k += threads) {
              live[k]->Update(buffers[slot].data() + at, step);
            }
          }
          sync.arrive_and_wait();  // this block is done
        }
      });
    }
    std::exception_ptr failure;
    uint64_t pos = start;
    try {
      lengths[0] = pos < end ? ReadBlock(document, pos, end, buffers[0].data()) : 0;
      pos += lengths[0];
    } catch (...) {
      failure = std::current_exception();
      lengths[0] = 0;
    }
    for (;;) {
      sync.arrive_and_wait();  // hands over the block in current
      if (lengths[current] == 0) break;
      int next = current ^ 1;
      try {
        lengths[next] = pos < end ? ReadBlock(document, pos, end, buffers[next].data()) : 0;
        pos += lengths[next];
        report(pos);
      } catch (...) {
        failure = std::current_exception();
        lengths[next] = 0;
      }
      sync.arrive_and_wait();  // the engines finished the block in current
      current = next;
    }
    pool.clear();
    if (failure) std::rethrow_exception(failure);
    report(end);
  }
  for (size_t i = 0; i < algorithms.size(); ++i) {
    if (!engines[i]) continue;
    engines[i]->Finish();
    auto bytes = engines[i]->Result();
    results[i].value.assign(bytes.begin(), bytes.end());
  }
  return results;
}

bool WriteChecksumLines(OutputSink& sink, const ChecksumTexts& texts, std::string_view input_name,
                        std::span<const ChecksumResult> results,
                        const std::optional<std::vector<uint8_t>>& compare,
                        std::string_view typed_compare) {
  std::string head = texts.file_name;
  head += ' ';
  head += input_name;
  sink.AppendLine(head, Emphasis::kNormal);
  const bool comparing = compare && !compare->empty();
  bool any = false;
  for (const ChecksumResult& r : results) {
    if (!r.created) {
      if (!r.error.empty()) sink.AppendLine(r.name + ": " + r.error, Emphasis::kMismatch);
      continue;
    }
    bool match = comparing && r.value == *compare;
    any = any || match;
    sink.AppendLine(r.name + ": " + HexDigits(r.value),
                    match ? Emphasis::kStrong : Emphasis::kNormal);
  }
  if (comparing) {
    std::string typed(typed_compare);
    if (any) {
      sink.AppendLine(Format(texts.match_format.c_str(), typed.c_str()), Emphasis::kMatch);
    } else {
      sink.AppendLine(Format(texts.mismatch_format.c_str(), typed.c_str()), Emphasis::kMismatch);
    }
  }
  return any;
}

}  // namespace bl::checksum
