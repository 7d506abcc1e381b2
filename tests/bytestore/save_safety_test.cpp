// Saving under faults: writes that fail at every step of an in-place save,
// a full file system, and what the document says afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bytestore/saving.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

using test::Content;
using test::Pattern;

// Ends the injected write faults when a test leaves.
struct WriteFaults {
  explicit WriteFaults(int64_t after, int error = EIO) {
    platform::testing::FailWritesAfter(after, error);
  }
  ~WriteFaults() { platform::testing::FailWritesAfter(-1, 0); }
};

// Every state that undo and redo reach, oldest first, and the index of the
// current one.
struct History {
  std::vector<std::vector<uint8_t>> states;
  size_t current = 0;
};

History Record(Document& doc) {
  History h;
  ChangeNotice n;
  size_t undone = 0;
  while (Undo(doc, n)) ++undone;
  h.states.push_back(Content(doc));
  while (Redo(doc, n)) h.states.push_back(Content(doc));
  for (size_t i = 0; i < h.states.size() - 1 - undone; ++i) Undo(doc, n);
  h.current = undone;
  return h;
}

// Walks every state of the history: each shows its content and none says
// unmodified.
void ExpectHistoryModified(Document& doc, const History& h) {
  ChangeNotice n;
  while (Undo(doc, n)) {
  }
  for (size_t i = 0; i < h.states.size(); ++i) {
    EXPECT_EQ(Content(doc), h.states[i]) << "state " << i;
    EXPECT_TRUE(IsModified(doc)) << "state " << i;
    if (i + 1 < h.states.size()) Redo(doc, n);
  }
  for (size_t i = h.states.size() - 1; i > h.current; --i) Undo(doc, n);
}

using Step = std::function<void(Document&)>;

Step Over(uint64_t at, std::vector<uint8_t> bytes) {
  return [=](Document& d) {
    ChangeNotice n;
    ReplaceRange(d, at, bytes.size(), bytes.data(), static_cast<uint32_t>(bytes.size()), n);
  };
}
Step Append(std::vector<uint8_t> bytes) {
  return [=](Document& d) {
    ChangeNotice n;
    InsertBytes(d, d.GetSize(), bytes.data(), static_cast<uint32_t>(bytes.size()), n);
  };
}
Step Cut(uint64_t from) {
  return [=](Document& d) {
    ChangeNotice n;
    DeleteRange(d, from, d.GetSize(), n);
  };
}
Step UndoStep() {
  return [](Document& d) {
    ChangeNotice n;
    Undo(d, n);
  };
}
Step SaveStep() {
  return [](Document& d) {
    std::string message;
    ASSERT_TRUE(SaveDocument(d, "", SaveMode::kSave, &message)) << message;
  };
}

struct FaultCase {
  const char* name;
  std::vector<Step> steps;  // then a save that meets the fault
};

// An in-place save that fails after any number of writes: the file holds,
// at every position, its old byte or the new one (never an older one), the
// document shows every state of its history and calls each of them
// modified, and the next save writes the content.
TEST(SaveFaults, FailedInPlaceSaveNeverClaimsAnUnmodifiedState) {
  const std::vector<uint8_t> big(20000, 0xBB);
  const FaultCase cases[] = {
      {"two overwrites", {Over(100, {0xAA}), Over(200000, big)}},
      {"after a save, the same byte again", {Over(100, {0xAA}), SaveStep(), Over(100, {0xCC})}},
      {"undo past a save",
       {Over(100, {0xAA}), Over(5000, {0xDD, 0xDD}), SaveStep(), UndoStep(), UndoStep(),
        Over(9000, {0xCC})}},
      {"undo to the original", {Over(100, {0xAA}), Over(150000, big), SaveStep(), UndoStep()}},
      {"grow", {Over(10, {1}), Append({0xEE, 0xEE, 0xEE})}},
      {"shrink", {Over(10, {1}), Cut(250000)}},
  };
  for (const FaultCase& c : cases) {
    for (int64_t after = 0;; ++after) {
      SCOPED_TRACE(std::string(c.name) + ", writes before the fault: " + std::to_string(after));
      test::TempFolder folder;
      const std::string path = folder.Path("data.bin");
      test::WriteFile(path, Pattern(300000));
      DocumentRef doc = test::OpenEditable(path);
      for (const Step& step : c.steps) step(*doc);
      const auto before = test::ReadFile(path);
      const auto target = Content(*doc);
      const History history = Record(*doc);
      std::string message;
      bool saved;
      {
        WriteFaults faults(after);
        saved = SaveDocument(*doc, "", SaveMode::kSave, &message);
      }
      const auto after_fault = test::ReadFile(path);
      if (saved) {
        // More writes allowed than the save makes: done with this case.
        EXPECT_EQ(after_fault, target);
        EXPECT_FALSE(IsModified(*doc));
        break;
      }
      EXPECT_NE(message.find("error \"" + path + "\".\nInput/output error"), std::string::npos)
          << message;
      for (size_t i = 0; i < std::min(after_fault.size(), target.size()); ++i) {
        const bool old_byte = i < before.size() && after_fault[i] == before[i];
        if (!old_byte && after_fault[i] != target[i]) {
          ADD_FAILURE() << "byte " << i << " is neither the file's nor the new one";
          break;
        }
      }
      EXPECT_EQ(Content(*doc), target);
      ExpectHistoryModified(*doc, history);
      ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
      EXPECT_EQ(test::ReadFile(path), target);
      EXPECT_FALSE(IsModified(*doc));
      ASSERT_LT(after, 20) << "the save never succeeds";
    }
  }
}

int RunProgram(const std::vector<std::string>& argv) {
  int error = 0;
  platform::ChildProcess child = platform::SpawnChild(argv, &error, true);
  return child.running() ? child.Wait() : -1;
}

// A file system of 1 MiB of its own (a tmpfs; mounting one needs root).
class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.Path("fs");
    platform::MakeDirectory(root_);
    if (!platform::PathExists("/bin/mount") ||
        RunProgram({"/bin/mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", root_}) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) RunProgram({"/bin/umount", root_});
  }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  test::TempFolder folder_;
  std::string root_;
  bool mounted_ = false;
};

TEST_F(SmallFileSystem, FullFileSystemNeitherLosesTheFileNorClaimsItSaved) {
  const std::string path = Path("data.bin");
  const auto initial = Pattern(600000);
  test::WriteFile(path, initial);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  std::string message;
  // Through a new file: there is no room for a second copy.
  const uint8_t one = 1;
  InsertBytes(*doc, 0, &one, 1, n);
  EXPECT_FALSE(SaveDocument(*doc, "", SaveMode::kSave, &message));
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_EQ(test::ReadFile(path), initial);
  EXPECT_FALSE(platform::NameExists(path + ".tmp0"));
  EXPECT_TRUE(IsModified(*doc));
  Undo(*doc, n);
  EXPECT_FALSE(IsModified(*doc));  // the file is untouched: the save point holds
  // In place: the appended bytes fill the file system half-way.
  const std::vector<uint8_t> more(700000, 0xEE);
  InsertBytes(*doc, doc->GetSize(), more.data(), static_cast<uint32_t>(more.size()), n);
  EXPECT_FALSE(SaveDocument(*doc, "", SaveMode::kSave, &message));
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  auto on_disk = test::ReadFile(path);
  ASSERT_GE(on_disk.size(), initial.size());
  EXPECT_TRUE(std::equal(initial.begin(), initial.end(), on_disk.begin()));
  EXPECT_TRUE(IsModified(*doc));
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), initial);
  EXPECT_TRUE(IsModified(*doc)) << "the file holds part of the appended bytes";
  ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(path), initial);
  EXPECT_FALSE(IsModified(*doc));
}

}  // namespace
}  // namespace bl
