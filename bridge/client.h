// The editor's half of the memory bridge.  The client starts Memgate (the
// helper program next to the executable, which may hold more rights than the
// editor, for example the cap_sys_ptrace file capability) the first time
// the process list is opened, and then reaches, through it, the processes
// that the editor cannot open itself.  The exchanges go through one shared
// area and two events, one at a time under the client lock; an exchange
// never waits for an ended Memgate.
//
// The process operations below take the access record of one target: with
// a bridge slot they go through Memgate, else through the editor's own
// access (platform/process.h).  The process storage calls only these.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "platform/file.h"
#include "platform/helper_process.h"
#include "platform/process.h"

namespace bl::bridge {

// The helper's file name in the program folder.
inline constexpr const char* kMemgateProgram = "memgate";

// When the client starts Memgate (registry value "Memgate").
enum class StartMode : uint32_t {
  kNever = 0,
  kWhenMoreRights = 1,  // the default: the helper has rights the editor lacks
  kAlways = 2,
};
inline constexpr const char* kRegMemgate = "Memgate";
// 1: every target goes through Memgate while it runs (registry value
// "MemgateAllTargets"; tests, and `byteloom-cli edit --via-memgate`).
inline constexpr const char* kRegMemgateAllTargets = "MemgateAllTargets";

struct ClientSettings {
  StartMode mode = StartMode::kWhenMoreRights;
  bool all_targets = false;
  std::string helper_path;  // empty: "memgate" in the program folder
};

// True when the helper at path would run with rights that this process lacks.
bool HelperHasMoreRights(const std::string& path);

class Client {
 public:
  static Client& Instance();

  // Client start: makes the events and the area when they do not exist yet
  // and starts Memgate when the settings allow it and it does not run.
  // Answers whether Memgate runs afterwards.
  bool Start(const ClientSettings& settings);
  bool running();
  bool all_targets();
  uint32_t memgate_pid();
  // Ends Memgate; records with its slots fall back to local access.
  void Stop();

  // One exchange: holds the client lock from the request to the reply.
  class Exchange {
   public:
    explicit Exchange(Client& client);
    // False when Memgate does not run (or no longer runs for the record).
    bool ready() const { return ready_; }
    uint8_t* area() const { return client_.area_.data(); }
    // Sets the request event and waits for the reply (the done event, or
    // for reads and writes the request's tag at +56) or the end of Memgate;
    // false (at once) when Memgate has ended.
    bool Send();
    // The run of Memgate that slots belong to; 0 while it does not run.
    uint32_t run() const;

   private:
    Client& client_;
    std::unique_lock<std::mutex> lock_;
    bool ready_ = false;
  };

  // The run of Memgate that gave the newest slots; 0 while it does not run.
  uint32_t run();

 private:
  Client() = default;
  void Ended();  // under the lock
  // Waits for the reply to the request with tag (0: untagged), under the lock.
  bool AwaitReply(uint64_t tag);
  // Takes signals of the done event: true when one of them is the reply's.
  bool TakeSignals(uint64_t count);

  std::mutex lock_;
  platform::FileHandle request_event_;
  platform::FileHandle done_event_;
  platform::FileHandle area_file_;
  platform::SharedMapping area_;
  platform::HelperProcess memgate_;
  bool all_targets_ = false;
  uint32_t run_ = 0;
  uint32_t runs_ = 0;
  // The tag of the newest read or write.
  uint64_t tag_ = 0;
  // Done signals of replies taken by their tag that have not been taken
  // from the event yet: the next signals belong to them.
  uint64_t owed_signals_ = 0;
  // This run of Memgate has answered a request by its tag.
  bool tags_seen_ = false;
};

// True when the process can be opened now, by the editor itself or through
// Memgate, and has memory (kernel threads have none).
bool CanOpenProcess(uint32_t process_id);
// The client start with the registry's values (read by the caller):
// "Memgate" (a StartMode, default 1) and "MemgateAllTargets" (1: forced).
ClientSettings SettingsFromValues(std::optional<uint32_t> memgate,
                                  std::optional<uint32_t> all_targets);

// The client operations.  A record whose Memgate has ended falls back to
// local access: the operation that finds it fails, the later ones run locally.
std::unique_ptr<platform::ProcessAccess> OpenProcessAccess(uint32_t process_id, int* error);
bool CloseProcessAccess(platform::ProcessAccess& access);
std::vector<uint64_t> ListModules(platform::ProcessAccess& access);
std::string ModuleBaseName(platform::ProcessAccess& access, uint64_t module);
std::string ModuleFileName(platform::ProcessAccess& access, uint64_t module);
bool ModuleInfo(platform::ProcessAccess& access, uint64_t module,
                platform::ModuleInformation* info);
// Fails also when the region is empty or its end wraps past 2^64.
bool QueryRegion(platform::ProcessAccess& access, uint64_t address, platform::MemoryRegion* region);
// In chunks of at most 16320 bytes through Memgate, in ascending order; the
// first failed chunk ends the transfer (the chunks before it stay done).
bool ReadMemory(platform::ProcessAccess& access, uint64_t address, void* buffer, size_t count);
// A failure leaves the system's code in *error (when given; EIO when the
// helper refused).
bool WriteMemory(platform::ProcessAccess& access, uint64_t address, const void* data, size_t count,
                 int* error = nullptr);

}  // namespace bl::bridge
