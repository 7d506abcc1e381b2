#include "base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace bl {
namespace {

TEST(Error, RaiseFormatsAndCutsAt511) {
  std::string msg;
  EXPECT_FALSE(
      Guard([] { Raise("Read beyond file range: pos = %I64d, size = %d", 10LL, 8); }, &msg));
  EXPECT_EQ(msg, "Read beyond file range: pos = 10, size = 8");
  std::string big(2000, 'a');
  EXPECT_FALSE(Guard([&] { Raise("%s", big.c_str()); }, &msg));
  EXPECT_EQ(msg.size(), kMaxMessage - 1);
  EXPECT_STREQ(ThreadErrors().message, msg.c_str());
}

TEST(Error, SystemFormAndQuietFlag) {
  std::string msg;
  EXPECT_FALSE(
      Guard([] { RaiseSystemError("Open failed", "/x/y", "No such file or directory"); }, &msg));
  EXPECT_EQ(msg, "Open failed \"/x/y\".\nNo such file or directory");
  {
    QuietErrors quiet;
    EXPECT_TRUE(IsQuiet());
    EXPECT_TRUE(Guard([] { RaiseSystemError("Read error", "f", "Input/output error"); }));
    EXPECT_STREQ(ThreadErrors().message, "Read error \"f\".\nInput/output error");
    // Plain raises are never silenced.
    EXPECT_FALSE(Guard([] { Raise("Cancelled by user."); }));
  }
  EXPECT_FALSE(IsQuiet());
}

TEST(Error, ContextIsPerThread) {
  Guard([] { Raise("main thread"); });
  std::thread t([] {
    EXPECT_STREQ(ThreadErrors().message, "");
    QuietErrors quiet;
    Guard([] { Raise("worker"); });
  });
  t.join();
  EXPECT_STREQ(ThreadErrors().message, "main thread");
  EXPECT_FALSE(IsQuiet());
}

TEST(Error, GuardTurnsBadAllocIntoOutOfMemory) {
  std::string msg;
  EXPECT_FALSE(Guard([] { throw std::bad_alloc(); }, &msg));
  EXPECT_EQ(msg, "Out of memory.");
}

}  // namespace
}  // namespace bl
