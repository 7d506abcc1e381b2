// The memory bridge end to end: a real Memgate started by the real client,
// a real child process (bridge_child.cpp) as the target, and the results of
// the editor's own access to the same child as the independent reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "bridge/client.h"
#include "bridge/memgate.h"
#include "bridge/protocol.h"
#include "bytestore/storage.h"
#include "platform/file.h"
#include "platform/helper_process.h"
#include "platform/process.h"
#include "tests/support/memory_child.h"

namespace bl::bridge {
namespace {

using ::testing::HasSubstr;

constexpr const char* kMemgate = BYTELOOM_BINARY_DIR "/bin/memgate";

ClientSettings Forced() {
  ClientSettings settings;
  settings.mode = StartMode::kAlways;
  settings.all_targets = true;
  settings.helper_path = kMemgate;
  return settings;
}

// One exchange written by hand: fill the request, answer the area afterwards.
std::vector<uint8_t> Raw(const std::function<void(uint8_t*)>& fill) {
  Client::Exchange exchange(Client::Instance());
  EXPECT_TRUE(exchange.ready());
  if (!exchange.ready()) return {};
  fill(exchange.area());
  EXPECT_TRUE(exchange.Send());
  return std::vector<uint8_t>(exchange.area(), exchange.area() + kAreaSize);
}

std::vector<uint8_t> Pattern(uint64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((offset + i) % 251);
  return bytes;
}

// A bridge_child with the given number of pages, and where they start;
// before names a program that starts it (setpriv) and its arguments.
struct Target {
  platform::ChildProcess process;
  uint64_t base = 0;
  explicit Target(const char* pages, std::vector<std::string> before = {},
                  const char* mode = nullptr) {
    int error = 0;
    before.push_back(BYTELOOM_BINARY_DIR "/bin/bridge_child");
    before.push_back(pages);
    if (mode) before.push_back(mode);
    process = platform::SpawnChild(before, &error);
    std::string line, word;
    if (process.ReadLine(&line)) std::istringstream(line) >> word >> std::hex >> base;
  }
  // The byteloom-cli edit command that prints count bytes from the start.
  std::string Print(uint64_t count) const {
    char text[64];
    std::snprintf(text, sizeof text, "print 0x%llx 0x%llx", static_cast<unsigned long long>(base),
                  static_cast<unsigned long long>(base + count));
    return text;
  }
};

// Runs a program to its end: its exit status and its output lines.
std::pair<int, std::string> RunToEnd(const std::vector<std::string>& argv) {
  int error = 0;
  platform::ChildProcess run = platform::SpawnChild(argv, &error, true);
  std::string out, text;
  while (run.ReadLine(&text)) out += text + "\n";
  return {run.Wait(), out};
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    child_ = platform::SpawnChild({BYTELOOM_BINARY_DIR "/bin/bridge_child", "16"}, &error);
    ASSERT_TRUE(child_.running()) << platform::ErrorText(error);
    std::string line, word;
    ASSERT_TRUE(child_.ReadLine(&line));
    std::istringstream words(line);
    words >> word >> std::hex >> base_ >> page_;
    ASSERT_EQ(word, "layout");
    if (!platform::OpenProcessAccess(child_.pid(), &error)) {
      GTEST_SKIP() << "this system does not let a process read its child's memory: "
                   << platform::ErrorText(error);
    }
    ASSERT_TRUE(Client::Instance().Start(Forced())) << "memgate did not start";
    access_ = bridge::OpenProcessAccess(child_.pid(), &error);
    ASSERT_TRUE(access_);
    ASSERT_NE(access_->bridge_slot, 0u);
  }
  void TearDown() override {
    if (access_) bridge::CloseProcessAccess(*access_);
  }

  std::vector<uint8_t> Show(uint64_t address, size_t count) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(test::ShowChildBytes(child_, address, count, &bytes));
    return bytes;
  }

  platform::ChildProcess child_;
  uint64_t base_ = 0;
  uint64_t page_ = 0;
  std::unique_ptr<platform::ProcessAccess> access_;
};

// Kinds 3 to 7 through Memgate answer what the editor's own access answers.
TEST_F(BridgeTest, ModulesAndRegionsMatchTheLocalAccess) {
  int error = 0;
  auto local = platform::OpenProcessAccess(child_.pid(), &error);
  ASSERT_TRUE(local);
  const std::vector<uint64_t> modules = bridge::ListModules(*access_);
  ASSERT_EQ(modules, platform::ListModules(*local));
  bool found_child = false;
  for (uint64_t module : modules) {
    EXPECT_EQ(bridge::ModuleBaseName(*access_, module), platform::ModuleBaseName(*local, module));
    EXPECT_EQ(bridge::ModuleFileName(*access_, module), platform::ModuleFileName(*local, module));
    platform::ModuleInformation via, own;
    ASSERT_TRUE(bridge::ModuleInfo(*access_, module, &via));
    ASSERT_TRUE(platform::ModuleInfo(*local, module, &own));
    EXPECT_EQ(via.base, own.base);
    EXPECT_EQ(via.size, own.size);
    EXPECT_EQ(via.entry_point, own.entry_point);
    found_child |= bridge::ModuleBaseName(*access_, module) == "bridge_child";
  }
  EXPECT_TRUE(found_child);
  platform::ModuleInformation none;
  EXPECT_FALSE(bridge::ModuleInfo(*access_, 1, &none));
  EXPECT_EQ(bridge::ModuleBaseName(*access_, 1), "");

  // The whole region walk, from a fresh snapshot at address 0.
  platform::MemoryRegion via, own;
  uint64_t address = 0;
  size_t regions = 0;
  while (bridge::QueryRegion(*access_, address, &via)) {
    ASSERT_TRUE(bridge::QueryRegion(*local, address, &own));
    EXPECT_EQ(via.base, own.base);
    EXPECT_EQ(via.size, own.size);
    EXPECT_EQ(via.state, own.state);
    EXPECT_EQ(via.protect, own.protect);
    EXPECT_EQ(via.type, own.type);
    EXPECT_EQ(via.allocation_protect, own.allocation_protect);
    address = via.base + via.size;
    ++regions;
  }
  EXPECT_GT(regions, 4u);
  EXPECT_FALSE(bridge::QueryRegion(*local, address, &own));
  ASSERT_TRUE(bridge::QueryRegion(*access_, base_ + 16 * page_, &via));
  EXPECT_EQ(via.state, platform::kMemFree);
}

// Kinds 8 and 9 in chunks of 16320 bytes; a failed chunk ends the transfer.
TEST_F(BridgeTest, ReadsAndWritesInChunks) {
  std::vector<uint8_t> buffer(40000);
  ASSERT_TRUE(bridge::ReadMemory(*access_, base_ + 100, buffer.data(), buffer.size()));
  EXPECT_EQ(buffer, Pattern(100, buffer.size()));

  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_TRUE(bridge::WriteMemory(*access_, base_ + 50, data.data(), data.size()));
  EXPECT_EQ(Show(base_ + 50, data.size()), data);

  // The second of three chunks runs into the gap after the pages.
  const uint64_t start = base_ + 16 * page_ - 20000;
  std::vector<uint8_t> failed(40000, 0xEE);
  EXPECT_FALSE(bridge::ReadMemory(*access_, start, failed.data(), failed.size()));
  std::vector<uint8_t> reference(kMaxChunk);
  ASSERT_TRUE(bridge::ReadMemory(*access_, start, reference.data(), kMaxChunk));
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), failed.begin()));
  EXPECT_TRUE(
      std::all_of(failed.begin() + kMaxChunk, failed.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_FALSE(bridge::WriteMemory(*access_, start, data.data(), data.size()));
  EXPECT_EQ(Show(start, 100), std::vector<uint8_t>(data.begin(), data.begin() + 100));
}

// Replies taken by their tag leave their done signals behind: the requests
// of other kinds that follow a long read still wait for their own reply.
TEST_F(BridgeTest, TaggedRepliesKeepTheOtherRepliesInStep) {
  int error = 0;
  auto local = platform::OpenProcessAccess(child_.pid(), &error);
  ASSERT_TRUE(local);
  platform::MemoryRegion expected;
  ASSERT_TRUE(platform::QueryRegion(*local, base_, &expected));
  std::vector<uint8_t> buffer(16 * page_ - 3);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(bridge::ReadMemory(*access_, base_ + 3, buffer.data(), buffer.size()));
    ASSERT_EQ(buffer, Pattern(3, buffer.size()));
    const auto reply = Raw([&](uint8_t* area) {
      Put32(area, kKindField, static_cast<uint32_t>(RequestKind::kQueryRegion));
      Put32(area, kTargetField, access_->bridge_slot);
      Put64(area, kAddressField, base_);
      Put64(area, kRegionSizeField, 0);
    });
    ASSERT_EQ(Get32(reply.data(), kStatusField), 1u) << "round " << round;
    EXPECT_EQ(Get64(reply.data(), kRegionSizeField), expected.size);
    // A read's reply carries its request's tag.
    const auto read = Raw([&](uint8_t* area) {
      Put32(area, kKindField, static_cast<uint32_t>(RequestKind::kReadMemory));
      Put32(area, kTargetField, access_->bridge_slot);
      Put64(area, kAddressField, base_);
      Put32(area, kCountField, 8);
      Put32(area, kReadAheadField, 0);
    });
    EXPECT_NE(Get64(read.data(), kRequestTagField), 0u);
    EXPECT_EQ(Get64(read.data(), kReplyTagField), Get64(read.data(), kRequestTagField));
  }
}

// The client lock keeps the exchanges of several threads apart.
TEST_F(BridgeTest, ThreadsShareTheBridge) {
  std::vector<std::future<bool>> readers;
  for (uint64_t t = 0; t < 4; ++t) {
    readers.push_back(std::async(std::launch::async, [&, t] {
      for (int round = 0; round < 50; ++round) {
        const uint64_t offset = t * 9000 + static_cast<uint64_t>(round) * 31;
        std::vector<uint8_t> bytes(20000);
        if (!bridge::ReadMemory(*access_, base_ + offset, bytes.data(), bytes.size()) ||
            bytes != Pattern(offset, bytes.size())) {
          return false;
        }
      }
      return true;
    }));
  }
  for (auto& reader : readers) EXPECT_TRUE(reader.get());
}

// Requests written by hand: bad kinds, counts and slots.
TEST_F(BridgeTest, MalformedRequestsFollowTheWireRules) {
  const uint32_t slot = access_->bridge_slot;
  for (uint32_t kind : {0u, 10u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> sent;
    const auto reply = Raw([&](uint8_t* area) {
      for (size_t i = 0; i < kAreaSize; ++i) area[i] = static_cast<uint8_t>(i * 13 + kind);
      Put32(area, kKindField, kind);
      sent.assign(area, area + kAreaSize);
    });
    EXPECT_EQ(reply, sent) << "kind " << kind;
  }
  struct Case {
    uint32_t kind;
    uint32_t target;
    uint32_t count;
  };
  const Case cases[] = {
      {8, slot, kMaxChunk + 1},
      {9, slot, kMaxChunk + 1},
      {8, slot, 0xFFFFFFFF},
      {2, 0, 0},
      {2, 257, 0},
      {3, 0, 0},
      {4, 257, 0},
      {5, 0, 0},
      {6, 257, 0},
      {7, 0, 0},
      {8, 257, 16},
      {9, 0, 16},
  };
  for (const Case& c : cases) {
    const auto reply = Raw([&](uint8_t* area) {
      Put32(area, kKindField, c.kind);
      Put32(area, kTargetField, c.target);
      Put64(area, kAddressField, base_);
      Put32(area, kCountField, c.count);
    });
    EXPECT_EQ(Get32(reply.data(), kStatusField), 0u) << c.kind << " " << c.target;
  }
  // The slot is still open after all of that.
  uint8_t byte = 0;
  EXPECT_TRUE(bridge::ReadMemory(*access_, base_ + 5, &byte, 1));
  EXPECT_EQ(byte, 5);
}

TEST_F(BridgeTest, TheTwoHundredFiftySeventhOpenFails) {
  std::vector<uint32_t> slots;
  for (;;) {
    const auto reply = Raw([&](uint8_t* area) {
      Put32(area, kKindField, 1);
      Put32(area, kTargetField, child_.pid());
    });
    if (Get32(reply.data(), kStatusField) != 0) {
      EXPECT_EQ(Get32(reply.data(), kStatusField), kStatusFailed);
      EXPECT_EQ(Get32(reply.data(), kTargetField), 0u);
      break;
    }
    slots.push_back(Get32(reply.data(), kTargetField));
    ASSERT_LE(slots.size(), kSlotCount);
  }
  // With the fixture's own slot, all 256 were taken.
  EXPECT_EQ(slots.size() + 1, kSlotCount);
  for (uint32_t slot : slots) {
    const auto reply = Raw([&](uint8_t* area) {
      Put32(area, kKindField, 2);
      Put32(area, kTargetField, slot);
    });
    EXPECT_EQ(Get32(reply.data(), kStatusField), 2u) << "a close leaves the area unchanged";
  }
  // A process that does not exist cannot be opened.
  const auto reply = Raw([&](uint8_t* area) {
    Put32(area, kKindField, 1);
    Put32(area, kTargetField, 0x3FFFFFF0);
  });
  EXPECT_EQ(Get32(reply.data(), kStatusField), kStatusFailed);
}

// The process storage over the bridge reads what the child holds.
TEST_F(BridgeTest, TheProcessStorageGoesThroughTheBridge) {
  auto storage = OpenProcessStorage(child_.pid(), "bridge_child");
  std::vector<uint8_t> bytes(3 * page_);
  ASSERT_TRUE(storage->ReadRaw(base_ + 10, bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(bytes, Pattern(10, bytes.size()));
  const uint8_t data[] = {0xDE, 0xAD};
  ASSERT_TRUE(storage->WriteRaw(base_ + 3, data, 2));
  EXPECT_EQ(Show(base_ + 3, 2), std::vector<uint8_t>({0xDE, 0xAD}));
}

// Memgate ended under the client: the exchange fails at once and the
// record falls back to the editor's own access.
TEST_F(BridgeTest, AnEndedMemgateFailsTheExchangeAndTheTargetGoesLocal) {
  const uint32_t pid = Client::Instance().memgate_pid();
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  auto read = std::async(std::launch::async, [&] {
    uint8_t byte = 0;
    return bridge::ReadMemory(*access_, base_ + 7, &byte, 1);
  });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the client waits for an ended memgate";
    std::_Exit(1);
  }
  EXPECT_FALSE(read.get());
  EXPECT_EQ(access_->bridge_slot, 0u);
  EXPECT_FALSE(Client::Instance().running());
  uint8_t byte = 0;
  EXPECT_TRUE(bridge::ReadMemory(*access_, base_ + 7, &byte, 1));
  EXPECT_EQ(byte, 7);
  // A new run does not take over the slots of the old one.
  ASSERT_TRUE(Client::Instance().Start(Forced()));
  access_->bridge_slot = 1;
  EXPECT_FALSE(bridge::ReadMemory(*access_, base_ + 7, &byte, 1));
  EXPECT_EQ(access_->bridge_slot, 0u);
}

// The rest of a transfer that a read announces is read ahead, but only the
// announced successor (slot, address, count and the next tag) may take it:
// any other request, a write above all, answers what the target holds now.
TEST(MemgateServerTest, OnlyTheAnnouncedSuccessorTakesTheReadAhead) {
  Target target("16");
  ASSERT_NE(target.base, 0u);
  int error = 0;
  auto local = platform::OpenProcessAccess(target.process.pid(), &error);
  if (!local) GTEST_SKIP() << platform::ErrorText(error);
  MemgateServer server;
  std::vector<uint8_t> area(kAreaSize);
  Put32(area.data(), kKindField, static_cast<uint32_t>(RequestKind::kOpenProcess));
  Put32(area.data(), kTargetField, target.process.pid());
  server.Serve(area.data());
  ASSERT_EQ(Get32(area.data(), kStatusField), 0u);
  const uint32_t slot = Get32(area.data(), kTargetField);
  const uint64_t second = target.base + kMaxChunk;
  auto read = [&](uint64_t address, uint64_t tag, uint32_t follow) {
    Put32(area.data(), kKindField, static_cast<uint32_t>(RequestKind::kReadMemory));
    Put32(area.data(), kTargetField, slot);
    Put64(area.data(), kAddressField, address);
    Put32(area.data(), kCountField, 64);
    Put32(area.data(), kReadAheadField, follow);
    Put64(area.data(), kRequestTagField, tag);
    server.Serve(area.data());
    EXPECT_EQ(Get64(area.data(), kReplyTagField), tag);
    return Get32(area.data(), kStatusField) == 1
               ? std::vector<uint8_t>(area.begin() + kDataOffset, area.begin() + kDataOffset + 64)
               : std::vector<uint8_t>();
  };
  auto poke = [&](uint8_t value) {
    const std::vector<uint8_t> bytes(64, value);
    EXPECT_TRUE(platform::WriteMemory(*local, second, bytes.data(), bytes.size()));
    return bytes;
  };
  // The announced successor: the bytes of the first chunk's time.
  const auto before = Pattern(kMaxChunk, 64);
  ASSERT_EQ(read(target.base + kMaxChunk - 64, 10, 64), Pattern(kMaxChunk - 64, 64));
  EXPECT_EQ(read(second, 11, 0), before);
  struct Case {
    const char* what;
    uint64_t tag;
    uint64_t announced;  // where the announced successor starts
    bool write_between;
  };
  const Case cases[] = {
      {"an unannounced tag", 25, second, false},
      {"another address", 21, second - 64, false},
      {"a write between", 21, second, true},
  };
  uint8_t value = 0x40;
  for (const Case& c : cases) {
    ASSERT_FALSE(read(c.announced - 64, 20, 64).empty());
    // Whether the thread has read ahead yet or not, the bytes change now.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<uint8_t> now = poke(++value);
    if (c.write_between) {
      Put32(area.data(), kKindField, static_cast<uint32_t>(RequestKind::kWriteMemory));
      Put32(area.data(), kTargetField, slot);
      Put64(area.data(), kAddressField, second);
      Put32(area.data(), kCountField, 64);
      now.assign(64, ++value);
      std::memcpy(area.data() + kDataOffset, now.data(), 64);
      server.Serve(area.data());
      ASSERT_EQ(Get32(area.data(), kStatusField), 1u);
    }
    EXPECT_EQ(read(second, c.tag, 0), now) << c.what;
  }
}

TEST(BridgeStartTest, TheClientStartsOnlyWhatTheSettingsAllow) {
  ClientSettings never = Forced();
  never.mode = StartMode::kNever;
  Client::Instance().Stop();
  EXPECT_FALSE(Client::Instance().Start(never));
  ClientSettings missing = Forced();
  missing.helper_path = BYTELOOM_BINARY_DIR "/bin/no-such-memgate";
  EXPECT_FALSE(Client::Instance().Start(missing));
  // A helper without rights of its own is not started by default.
  ClientSettings rights = Forced();
  rights.mode = StartMode::kWhenMoreRights;
  EXPECT_EQ(Client::Instance().Start(rights), HelperHasMoreRights(kMemgate));
  // Without the bridge a process opens locally.
  Client::Instance().Stop();
  int error = 0;
  auto self = bridge::OpenProcessAccess(platform::CurrentProcessId(), &error);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->bridge_slot, 0u);
}

TEST(MemgateProgramTest, AWrongStartEndsWithItsMessage) {
  const std::string own = std::to_string(platform::CurrentProcessId());
  char parent[16];
  std::snprintf(parent, sizeof parent, "%x", platform::CurrentProcessId());
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "Memgate: This program cannot be run alone."},
      {{"3:4:5"}, "Memgate: This program cannot be run alone."},
      {{"x:y:z:w"}, "Memgate: This program cannot be run alone."},
      // Descriptors that are pipes, or not open at all.
      {{std::string("0:1:2:") + parent}, "Memgate: Initialize failed."},
      {{std::string("30:31:32:") + parent}, "Memgate: Initialize failed."},
      // The pid of a process that is not its parent.
      {{"0:1:2:1"}, "Memgate: Initialize failed."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kMemgate};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int error = 0;
    platform::ChildProcess memgate = platform::SpawnChild(argv, &error, true);
    ASSERT_TRUE(memgate.running()) << platform::ErrorText(error);
    std::string line;
    ASSERT_TRUE(memgate.ReadLine(&line));
    EXPECT_EQ(line, c.message);
    EXPECT_NE(memgate.Wait(), 0);
  }
}

// byteloom-cli edit --via-memgate: through the helper beside it, or not at all.
TEST(MemgateCliTest, ViaMemgateNeedsTheHelper) {
  Target target("2");
  ASSERT_NE(target.base, 0u);
  auto run = [&](const std::string& cli) {
    return RunToEnd({cli, "edit", "--process", std::to_string(target.process.pid()),
                     "--via-memgate", "-e", target.Print(3)});
  };
  auto [status, out] = run(BYTELOOM_BINARY_DIR "/bin/byteloom-cli");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "00 01 02\n");
  // A copy of the program without the helper beside it.
  char folder[] = "/tmp/bl-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string alone = std::string(folder) + "/byteloom-cli";
  std::filesystem::copy_file(BYTELOOM_BINARY_DIR "/bin/byteloom-cli", alone);
  auto [alone_status, alone_out] = run(alone);
  EXPECT_NE(alone_status, 0);
  EXPECT_THAT(alone_out, HasSubstr("Memgate cannot run"));
  std::filesystem::remove_all(folder);
}

// The helper ends when the program that started it ends.
TEST(MemgateCliTest, TheHelperEndsWithTheEditor) {
  Target target("2");
  ASSERT_NE(target.base, 0u);
  int error = 0;
  platform::ChildProcess editor =
      platform::SpawnChild({BYTELOOM_BINARY_DIR "/bin/byteloom-cli", "edit", "--process",
                            std::to_string(target.process.pid()), "--via-memgate"},
                           &error);
  std::string line;
  ASSERT_TRUE(editor.WriteLine("size"));
  ASSERT_TRUE(editor.ReadLine(&line));  // the session runs, and so does its helper
  std::string children;
  const std::string task = std::to_string(editor.pid());
  ASSERT_TRUE(platform::ReadTextFile("/proc/" + task + "/task/" + task + "/children", &children));
  const uint32_t memgate = static_cast<uint32_t>(std::stoul(children));
  std::string comm;
  ASSERT_TRUE(platform::ReadTextFile("/proc/" + std::to_string(memgate) + "/comm", &comm));
  EXPECT_EQ(comm, "memgate\n");
  editor.Kill();
  // Gone, or a zombie waiting for whoever inherited it.
  auto ended = [&] {
    std::string status;
    return !platform::ReadTextFile("/proc/" + std::to_string(memgate) + "/status", &status) ||
           status.find("State:\tZ") != std::string::npos;
  };
  for (int i = 0; i < 500 && !ended(); ++i) ::usleep(10000);
  EXPECT_TRUE(ended());
}

// Needs root: a copy of the helper with the cap_sys_ptrace file capability
// lets an editor running as "nobody" reach nobody's undumpable process, which
// it cannot open itself, but not a process of root's; a set-user-id copy
// refuses to run.
TEST(MemgateRightsTest, TheHelperReachesWhatTheEditorCannot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (to grant file capabilities)";
  if (!platform::PathExists("/usr/sbin/setcap") || !platform::PathExists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs setcap and setpriv";
  }
  char folder[] = "/tmp/bl-memgate-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(BYTELOOM_BINARY_DIR "/bin/byteloom-cli", dir + "/byteloom-cli");
  fs::copy_file(kMemgate, dir + "/memgate");
  fs::copy_file(kMemgate, dir + "/memgate-setuid");
  fs::create_directory(dir + "/home");
  ASSERT_EQ(::chown((dir + "/home").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod((dir + "/memgate-setuid").c_str(), 04755), 0);
  if (std::system(("/usr/sbin/setcap cap_sys_ptrace+ep " + dir + "/memgate").c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "this file system does not keep file capabilities";
  }
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                           "--clear-groups"};
  auto as_nobody = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = nobody;
    argv.insert(argv.end(), {"/usr/bin/env", "BYTELOOM_HOME=" + dir + "/home"});
    argv.insert(argv.end(), args.begin(), args.end());
    return RunToEnd(argv);
  };
  auto edit = [&](const Target& target, std::vector<std::string> commands, bool via) {
    std::vector<std::string> args = {dir + "/byteloom-cli", "edit", "--process",
                                     std::to_string(target.process.pid())};
    if (via) args.push_back("--via-memgate");
    for (const std::string& c : commands) args.insert(args.end(), {"-e", c});
    return as_nobody(args);
  };
  Target own("4", nobody, "private");
  Target roots("4");
  ASSERT_NE(own.base, 0u);
  ASSERT_NE(roots.base, 0u);

  auto [own_status, own_out] = edit(own, {own.Print(4)}, false);
  EXPECT_NE(own_status, 0);
  EXPECT_THAT(own_out, HasSubstr("Cannot open process"));
  auto [via_status, via_out] = edit(own, {own.Print(4)}, true);
  EXPECT_EQ(via_status, 0) << via_out;
  EXPECT_EQ(via_out, "00 01 02 03\n");
  char overwrite[64];
  std::snprintf(overwrite, sizeof overwrite, "overwrite 0x%llx c0de",
                static_cast<unsigned long long>(own.base + 1));
  auto [write_status, write_out] = edit(own, {overwrite, "save"}, true);
  EXPECT_EQ(write_status, 0) << write_out;
  std::ostringstream show;
  show << "show " << std::hex << own.base << " 4";
  ASSERT_TRUE(own.process.WriteLine(show.str()));
  std::string line;
  ASSERT_TRUE(own.process.ReadLine(&line));
  EXPECT_EQ(line, "00c0de03");

  // Another user's process stays out of reach.
  auto [root_status, root_out] = edit(roots, {roots.Print(4)}, true);
  EXPECT_NE(root_status, 0);
  EXPECT_THAT(root_out, HasSubstr("Cannot open process"));

  auto [setuid_status, setuid_out] = as_nobody({dir + "/memgate-setuid", "0:1:2:1"});
  EXPECT_NE(setuid_status, 0);
  EXPECT_THAT(setuid_out,
              HasSubstr("Memgate: Initialize failed.\nMemgate: it must not run set-user-id"));
  fs::remove_all(dir);
}

TEST(ProtocolTest, CommandLineAndNames) {
  CommandLine line;
  ASSERT_TRUE(ParseCommandLine("a:1f:3:4d2", &line));
  EXPECT_EQ(line.request_event, 10);
  EXPECT_EQ(line.done_event, 31);
  EXPECT_EQ(line.area, 3);
  EXPECT_EQ(line.editor_pid, 1234u);
  EXPECT_EQ(FormatCommandLine(line), "a:1f:3:4d2");
  for (const char* bad : {"", "1:2:3", "1:2:3:", "1::3:4", "100000000:2:3:4", "80000000:2:3:4"}) {
    EXPECT_FALSE(ParseCommandLine(bad, &line)) << bad;
  }
  const std::string names[] = {"libc.so.6", "/tmp/é€𝄞", ""};
  for (const std::string& name : names) EXPECT_EQ(FromWireName(ToWireName(name)), name);
  EXPECT_EQ(ToWireName("\xFF"
                       "a"),
            u"\uFFFDa");
}

}  // namespace
}  // namespace bl::bridge
