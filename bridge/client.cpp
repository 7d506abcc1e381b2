#include "bridge/client.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/paths.h"

namespace bl::bridge {
namespace {

// How long an exchange polls for its reply before it sleeps: most replies
// come within a few microseconds, and a sleep and wake-up costs more.
constexpr int kSpinMicroseconds = 200;
// A reply that has not come by then waits for a processor: the exchange
// lets other threads run between its polls.
constexpr int kYieldAfterMicroseconds = 20;

// Eases a busy wait on the core it shares with its sibling thread.
inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// One exchange for a record: fill writes the request, read
// takes the reply and answers the result.  A record whose Memgate has ended
// loses its slot, so that its later operations run locally.
template <typename Fill, typename Read>
bool Transact(platform::ProcessAccess& access, Fill&& fill, Read&& read) {
  Client::Exchange exchange(Client::Instance());
  bool ok = exchange.ready() && access.bridge_run == exchange.run();
  if (ok) {
    fill(exchange.area());
    ok = exchange.Send();
  }
  if (!ok) {
    access.bridge_slot = 0;
    return false;
  }
  return read(static_cast<const uint8_t*>(exchange.area()));
}

void Request(uint8_t* area, RequestKind kind, uint32_t target) {
  Put32(area, kKindField, static_cast<uint32_t>(kind));
  Put32(area, kTargetField, target);
}

std::string NameThroughBridge(platform::ProcessAccess& access, uint64_t module, RequestKind kind) {
  std::string name;
  Transact(
      access,
      [&](uint8_t* area) {
        Request(area, kind, access.bridge_slot);
        Put64(area, kAddressField, module);
      },
      [&](const uint8_t* area) {
        const uint32_t units = std::min(Get32(area, kStatusField), kMaxNameUnits - 1);
        std::u16string wire(units, u'\0');
        std::memcpy(wire.data(), area + kTargetField, units * 2);
        wire.resize(std::min(wire.find(u'\0'), wire.size()));  // a name ends at its terminator
        name = FromWireName(wire);
        return true;
      });
  return name;
}

}  // namespace

bool HelperHasMoreRights(const std::string& path) {
  return platform::FileHasCapabilities(path) && !platform::HasPtraceRight();
}

Client& Client::Instance() {
  static Client client;
  return client;
}

Client::Exchange::Exchange(Client& client) : client_(client), lock_(client.lock_) {
  ready_ = client_.run_ != 0 && client_.memgate_.running();
}

bool Client::Exchange::Send() {
  if (!ready_) return false;
  uint8_t* area = client_.area_.data();
  const auto kind = static_cast<RequestKind>(Get32(area, kKindField));
  uint64_t tag = 0;
  if (kind == RequestKind::kReadMemory || kind == RequestKind::kWriteMemory) {
    tag = ++client_.tag_;
    Put64(area, kRequestTagField, tag);
    TagAt(area, kReplyTagField).store(0, std::memory_order_relaxed);
  }
  if (platform::SignalEvent(client_.request_event_.get()) && client_.AwaitReply(tag)) return true;
  client_.Ended();
  ready_ = false;
  return false;
}

bool Client::TakeSignals(uint64_t count) {
  if (count > owed_signals_) {
    owed_signals_ = 0;
    return true;
  }
  owed_signals_ -= count;
  return false;
}

bool Client::AwaitReply(uint64_t tag) {
  uint8_t* area = area_.data();
  // A reply taken by its tag still gets its done signal, later.
  auto tagged_reply = [&] {
    if (tag == 0 || TagAt(area, kReplyTagField).load(std::memory_order_acquire) != tag) {
      return false;
    }
    ++owed_signals_;
    tags_seen_ = true;
    return true;
  };
  // The tag is watched without system calls; until this Memgate has shown
  // that it writes tags, the event is read now and then too.  The thread
  // also lets others run now and then: on a busy machine Memgate may wait
  // for this very processor.
  const int event_every = tag == 0 ? 1 : tags_seen_ ? 0 : 16;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
  for (int round = 1;; ++round) {
    if (tagged_reply()) return true;
    if (event_every != 0 && round % event_every == 0 &&
        TakeSignals(platform::TakeEvent(done_event_.get()))) {
      return true;
    }
    if (round % 32 == 0) {
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::yield();
    }
    SpinPause();
  }
  for (;;) {
    uint64_t taken = 0;
    if (platform::WaitForEvent(done_event_.get(), memgate_.descriptor(), 0, &taken) !=
        platform::WaitResult::kEvent) {
      return false;
    }
    if (TakeSignals(taken) || tagged_reply()) return true;
  }
}

uint32_t Client::Exchange::run() const {
  return client_.run_;
}

void Client::Ended() {
  memgate_.Kill();
  run_ = 0;
}

bool Client::Start(const ClientSettings& settings) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (run_ != 0 && !memgate_.Ended()) {
      all_targets_ = settings.all_targets;
      return true;
    }
    run_ = 0;
    if (settings.mode == StartMode::kNever) return false;
    const std::string path = settings.helper_path.empty()
                                 ? platform::ProgramFolder() + "/" + kMemgateProgram
                                 : settings.helper_path;
    if (!platform::PathExists(path)) return false;
    if (settings.mode == StartMode::kWhenMoreRights && !HelperHasMoreRights(path)) return false;
    int error = 0;
    if (!request_event_.valid()) request_event_ = platform::CreateEvent(&error);
    if (!done_event_.valid()) done_event_ = platform::CreateEvent(&error);
    if (!area_file_.valid()) area_file_ = platform::CreateSharedMemory(kAreaSize, &error);
    if (area_file_.valid() && !area_.valid()) area_.Map(area_file_.get(), kAreaSize, &error);
    if (!request_event_.valid() || !done_event_.valid() || !area_.valid()) return false;
    platform::ResetEvent(request_event_.get());
    platform::ResetEvent(done_event_.get());
    owed_signals_ = 0;
    tags_seen_ = false;
    CommandLine line;
    line.request_event = request_event_.get();
    line.done_event = done_event_.get();
    line.area = area_file_.get();
    line.editor_pid = platform::CurrentProcessId();
    memgate_ = platform::StartHelper({path, FormatCommandLine(line)},
                                     {line.request_event, line.done_event, line.area}, &error);
    if (!memgate_.running()) return false;
    run_ = ++runs_;
    all_targets_ = settings.all_targets;
  }
  // A request of kind 0 is answered with the area unchanged: it shows that
  // Memgate got past its start-up checks and serves.
  Exchange probe(*this);
  Put32(probe.area(), kKindField, 0);
  return probe.Send();
}

bool Client::running() {
  std::lock_guard<std::mutex> hold(lock_);
  if (run_ != 0 && memgate_.Ended()) run_ = 0;
  return run_ != 0;
}

bool Client::all_targets() {
  std::lock_guard<std::mutex> hold(lock_);
  return all_targets_;
}

uint32_t Client::run() {
  std::lock_guard<std::mutex> hold(lock_);
  return run_;
}

uint32_t Client::memgate_pid() {
  std::lock_guard<std::mutex> hold(lock_);
  return memgate_.running() ? memgate_.pid() : 0;
}

void Client::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  Ended();
}

bool CanOpenProcess(uint32_t process_id) {
  int error = 0;
  std::unique_ptr<platform::ProcessAccess> access = OpenProcessAccess(process_id, &error);
  if (!access) return false;
  // Kernel threads open but have no memory to show.
  platform::MemoryRegion region;
  const bool has_memory = bridge::QueryRegion(*access, 0, &region);
  bridge::CloseProcessAccess(*access);
  return has_memory;
}

ClientSettings SettingsFromValues(std::optional<uint32_t> memgate,
                                  std::optional<uint32_t> all_targets) {
  ClientSettings settings;
  if (memgate && *memgate <= static_cast<uint32_t>(StartMode::kAlways)) {
    settings.mode = static_cast<StartMode>(*memgate);
  }
  settings.all_targets = all_targets.value_or(0) == 1;
  return settings;
}

std::unique_ptr<platform::ProcessAccess> OpenProcessAccess(uint32_t process_id, int* error) {
  int local_error = 0;
  std::unique_ptr<platform::ProcessAccess> access =
      platform::OpenProcessAccess(process_id, &local_error);
  Client& client = Client::Instance();
  const bool refused = local_error == EACCES || local_error == EPERM;
  if (!client.running() || !(client.all_targets() || (!access && refused))) {
    if (!access && error) *error = local_error;
    return access;
  }
  uint32_t slot = 0, run = 0;
  {
    // The slot belongs to the run that answered it.
    Client::Exchange exchange(client);
    if (exchange.ready()) {
      Request(exchange.area(), RequestKind::kOpenProcess, process_id);
      if (exchange.Send() && Get32(exchange.area(), kStatusField) == 0) {
        slot = Get32(exchange.area(), kTargetField);
        run = exchange.run();
      }
    }
  }
  if (slot > kSlotCount) slot = 0;
  if (slot == 0 || run == 0) {
    if (!access && error) *error = local_error;
    return access;
  }
  if (!access) {
    access = std::make_unique<platform::ProcessAccess>();
    access->process_id = process_id;
    access->target_is_32bit = platform::ExecutableBits(process_id) == "*32";
  }
  access->bridge_slot = slot;
  access->bridge_run = run;
  return access;
}

bool CloseProcessAccess(platform::ProcessAccess& access) {
  bool closed = platform::CloseProcessAccess(access);
  if (access.bridge_slot != 0) {
    Transact(
        access,
        [&](uint8_t* area) { Request(area, RequestKind::kCloseProcess, access.bridge_slot); },
        [](const uint8_t*) { return true; });
    access.bridge_slot = 0;
    closed = true;
  }
  access.bridge_run = 0;
  return closed;
}

std::vector<uint64_t> ListModules(platform::ProcessAccess& access) {
  if (access.bridge_slot == 0) return platform::ListModules(access);
  std::vector<uint64_t> modules;
  Transact(
      access, [&](uint8_t* area) { Request(area, RequestKind::kListModules, access.bridge_slot); },
      [&](const uint8_t* area) {
        const uint32_t count = std::min(Get32(area, kStatusField), kMaxModules);
        for (uint32_t i = 0; i < count; ++i) modules.push_back(Get64(area, kTargetField + 8 * i));
        return true;
      });
  return modules;
}

std::string ModuleBaseName(platform::ProcessAccess& access, uint64_t module) {
  if (access.bridge_slot == 0) return platform::ModuleBaseName(access, module);
  return NameThroughBridge(access, module, RequestKind::kModuleBaseName);
}

std::string ModuleFileName(platform::ProcessAccess& access, uint64_t module) {
  if (access.bridge_slot == 0) return platform::ModuleFileName(access, module);
  return NameThroughBridge(access, module, RequestKind::kModuleFileName);
}

bool ModuleInfo(platform::ProcessAccess& access, uint64_t module,
                platform::ModuleInformation* info) {
  if (access.bridge_slot == 0) return platform::ModuleInfo(access, module, info);
  return Transact(
      access,
      [&](uint8_t* area) {
        Request(area, RequestKind::kModuleInfo, access.bridge_slot);
        Put64(area, kAddressField, module);
      },
      [&](const uint8_t* area) {
        if (Get32(area, kStatusField) != 1) return false;
        info->base = Get64(area, kModuleBaseField);
        info->size = Get64(area, kModuleSizeField);
        info->entry_point = Get64(area, kModuleEntryField);
        return true;
      });
}

bool QueryRegion(platform::ProcessAccess& access, uint64_t address,
                 platform::MemoryRegion* region) {
  platform::MemoryRegion r;
  bool ok;
  if (access.bridge_slot == 0) {
    ok = platform::QueryRegion(access, address, &r);
  } else {
    ok = Transact(
        access,
        [&](uint8_t* area) {
          Request(area, RequestKind::kQueryRegion, access.bridge_slot);
          Put64(area, kAddressField, address);
        },
        [&](const uint8_t* area) {
          if (Get32(area, kStatusField) != 1) return false;
          r.base = Get64(area, kRegionBaseField);
          r.allocation_base = Get64(area, kRegionAllocationBaseField);
          r.size = Get64(area, kRegionSizeField);
          r.allocation_protect = Get32(area, kRegionAllocationProtectField);
          r.state = Get32(area, kRegionStateField);
          r.protect = Get32(area, kRegionProtectField);
          r.type = Get32(area, kRegionTypeField);
          return true;
        });
  }
  // An empty region, or one whose end wraps, would stall a walk of the map.
  if (!ok || r.size == 0 || r.base + r.size < r.base) return false;
  *region = r;
  return true;
}

bool ReadMemory(platform::ProcessAccess& access, uint64_t address, void* buffer, size_t count) {
  if (access.bridge_slot == 0) return platform::ReadMemory(access, address, buffer, count);
  auto* out = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < count;) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count - done, kMaxChunk));
    const bool ok = Transact(
        access,
        [&](uint8_t* area) {
          Request(area, RequestKind::kReadMemory, access.bridge_slot);
          Put64(area, kAddressField, address + done);
          Put32(area, kCountField, n);
          // The rest follows at once: Memgate may read it meanwhile.
          Put32(area, kReadAheadField,
                static_cast<uint32_t>(std::min<size_t>(count - done - n, UINT32_MAX)));
        },
        [&](const uint8_t* area) {
          if (Get32(area, kStatusField) != 1) return false;
          std::memcpy(out + done, area + kDataOffset, n);
          return true;
        });
    if (!ok) return false;
    done += n;
  }
  return true;
}

bool WriteMemory(platform::ProcessAccess& access, uint64_t address, const void* data, size_t count,
                 int* error) {
  if (access.bridge_slot == 0) return platform::WriteMemory(access, address, data, count, error);
  const auto* in = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < count;) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count - done, kMaxChunk));
    const bool ok = Transact(
        access,
        [&](uint8_t* area) {
          Request(area, RequestKind::kWriteMemory, access.bridge_slot);
          Put64(area, kAddressField, address + done);
          Put32(area, kCountField, n);
          std::memcpy(area + kDataOffset, in + done, n);
        },
        [&](const uint8_t* area) { return Get32(area, kStatusField) == 1; });
    if (!ok) {
      if (error) *error = EIO;
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace bl::bridge
