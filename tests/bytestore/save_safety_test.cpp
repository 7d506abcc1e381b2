// Saving under faults: writes that fail at every step of an in-place save,
// a full file system, and what the document says afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "bytestore/saving.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr) {
  int error = 0;
  platform::ChildProcess child = platform::SpawnChild(argv, &error, true);
  if (!child.running()) return -1;
  std::string all, line;
  while (child.ReadLine(&line)) all += line + "\n";
  if (output) *output = all;
  return child.Wait();
}

bool IsRoot() {
  std::string out;
  return RunProgram({"/usr/bin/id", "-u"}, &out) == 0 && out == "0\n";
}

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

// Counts near 2^64 never wrap the size: each edit is refused with the
// store's message and leaves the document as it was.
TEST(Overflow, HugeCountsAreRefusedAndChangeNothing) {
  const uint8_t ab[2] = {0xAB, 0xCD};
  const uint64_t huge = ~uint64_t{0} - 90;
  struct Case {
    const char* name;
    uint64_t position, count;
    uint32_t pattern_length;
    bool insert;
  };
  const Case cases[] = {
      {"insert pattern", 50, huge, 2, true},
      {"fill across the end", 50, huge, 2, false},
      {"fill at the end", 100, uint64_t{1} << 63, 1, false},
      {"insert fill at the start", 0, huge, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    const std::string path = folder.Path("data.bin");
    const auto initial = Pattern(100);
    test::WriteFile(path, initial);
    DocumentRef doc = test::OpenEditable(path);
    const std::string message = test::MessageOf([&] {
      ChangeNotice n;
      EditRequest r;
      r.position = c.position;
      r.data = ab;
      r.length = c.pattern_length;
      r.count = c.count;
      r.insert = c.insert;
      FillPattern(*doc, r, n);
    });
    EXPECT_EQ(message.rfind("Write beyond file range, pos = ", 0), 0u) << message;
    EXPECT_EQ(doc->GetSize(), 100u);
    EXPECT_EQ(Content(*doc), initial);
    EXPECT_FALSE(IsModified(*doc));
    EXPECT_FALSE(CanUndo(*doc));
  }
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

// A save killed after writing its temporary file leaves the file as it was
// and the temporary file behind; the next open for editing (or the next
// save) removes it, but never one that a live save still writes.
TEST(KilledSave, LeavesTheFileAndItsTemporaryIsRemovedNextTime) {
  test::TempFolder folder;
  const std::string path = folder.Path("data.bin");
  const auto initial = Pattern(300000);
  test::WriteFile(path, initial);
  int error = 0;
  auto start = [&] {
    platform::ChildProcess child =
        platform::SpawnChild({BYTELOOM_BINARY_DIR "/bin/save_child", path}, &error);
    std::string line;
    EXPECT_TRUE(child.ReadLine(&line));
    EXPECT_EQ(line, "ready");
    return child;
  };
  {
    platform::ChildProcess live = start();
    // A save in progress keeps its temporary file.
    { DocumentRef doc = test::OpenEditable(path); }
    EXPECT_TRUE(platform::NameExists(path + ".tmp0"));
    live.Kill();
  }
  EXPECT_EQ(test::ReadFile(path), initial);
  ASSERT_TRUE(platform::NameExists(path + ".tmp0"));
  // Another file's leftovers and files of other names stay.
  test::WriteFile(folder.Path("data.bin.tmpx"), {1});
  test::WriteFile(folder.Path("other.bin.tmp0"), {1});
  DocumentRef doc = test::OpenEditable(path);
  EXPECT_FALSE(platform::NameExists(path + ".tmp0"));
  EXPECT_TRUE(platform::NameExists(folder.Path("data.bin.tmpx")));
  EXPECT_TRUE(platform::NameExists(folder.Path("other.bin.tmp0")));
  // And a save finds the next killed one.
  start().Kill();
  ChangeNotice n;
  const uint8_t one = 2;
  InsertBytes(*doc, 0, &one, 1, n);
  std::string message;
  ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_FALSE(platform::NameExists(path + ".tmp0"));
  EXPECT_FALSE(platform::NameExists(path + ".tmp1"));
  EXPECT_EQ(test::ReadFile(path), Content(*doc));
}

// What a rewrite must keep of a file, read with independent tools.
std::string Metadata(const std::string& path) {
  std::string mode, attrs, acl;
  RunProgram({"/usr/bin/stat", "-c", "%a %u:%g %h", path}, &mode);
  RunProgram({"/usr/bin/getfattr", "-d", "--absolute-names", path}, &attrs);
  RunProgram({"/usr/bin/getfacl", "-cp", path}, &acl);
  return mode + attrs + acl;
}

TEST(Rewrite, KeepsOwnerModeAttributesAclsLinksAndNeverFollowsAPlantedName) {
  if (!platform::PathExists("/usr/bin/setfattr") || !platform::PathExists("/usr/bin/setfacl"))
    GTEST_SKIP() << "the attr and acl tools are not installed";
  struct Case {
    const char* name;
    bool needs_root;
    std::function<void(const std::string& path, test::TempFolder& folder)> setup;
    std::string open_as;  // the name the document opens (empty: the file itself)
  };
  const Case cases[] = {
      {"mode, attribute and ACL", false,
       [](const std::string& path, test::TempFolder&) {
         std::filesystem::permissions(path, std::filesystem::perms(0640));
         RunProgram({"/usr/bin/setfattr", "-n", "user.origin", "-v", "camera", path});
         RunProgram({"/usr/bin/setfacl", "-m", "u:4242:rw", path});
       },
       ""},
      {"owner and group (numeric ids; needs root)", true,
       [](const std::string& path, test::TempFolder&) {
         RunProgram({"/bin/chown", "4321:8765", path});
         std::filesystem::permissions(path, std::filesystem::perms(06755));
       },
       ""},
      {"through a symbolic link", false,
       [](const std::string& path, test::TempFolder& folder) {
         std::filesystem::create_symlink(path, folder.Path("link"));
       },
       "link"},
      {"several hard links", false,
       [](const std::string& path, test::TempFolder& folder) {
         std::filesystem::create_hard_link(path, folder.Path("other-name"));
       },
       ""},
      {"a planted link at the temporary name", false,
       [](const std::string& path, test::TempFolder& folder) {
         test::WriteFile(folder.Path("victim"), {1, 2, 3});
         std::filesystem::create_symlink(folder.Path("victim"), path + ".tmp0");
       },
       ""},
  };
  const bool root = IsRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && !root) continue;
    test::TempFolder folder;
    const std::string path = folder.Path("data.bin");
    test::WriteFile(path, Pattern(5000));
    c.setup(path, folder);
    const std::string metadata = Metadata(path);
    const uint64_t inode = platform::FileIdentity(path);
    const std::string open_as = c.open_as.empty() ? path : folder.Path(c.open_as);
    DocumentRef doc = test::OpenEditable(open_as);
    ChangeNotice n;
    const uint8_t one = 0x5A;
    InsertBytes(*doc, 0, &one, 1, n);  // moves every byte: a rewrite
    const auto content = Content(*doc);
    std::string message;
    ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
    EXPECT_EQ(test::ReadFile(path), content);
    EXPECT_EQ(Metadata(path), metadata);
    EXPECT_EQ(doc->storage().name(), open_as);
    EXPECT_FALSE(IsModified(*doc));
    const std::string other = folder.Path(c.open_as.empty() ? "other-name" : c.open_as);
    if (std::filesystem::is_symlink(other)) {
      EXPECT_EQ(std::filesystem::read_symlink(other), path);  // the link stays a link
    } else if (platform::PathExists(other)) {
      EXPECT_EQ(platform::FileIdentity(path), inode);  // every name shows the new content
      EXPECT_EQ(test::ReadFile(other), content);
    }
    if (platform::NameExists(path + ".tmp0")) {
      EXPECT_EQ(test::ReadFile(folder.Path("victim")), test::Bytes({1, 2, 3}));
      EXPECT_TRUE(std::filesystem::is_symlink(path + ".tmp0"));
    }
    // A second save goes the same way.
    InsertBytes(*doc, 0, &one, 1, n);
    ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
    EXPECT_EQ(test::ReadFile(path), Content(*doc));
    EXPECT_EQ(Metadata(path), metadata);
  }
}

// A file with several names is written in place from the finished copy;
// when that step fails the file is part written, and the document goes on
// with the complete copy (and says it is modified) instead of reading the
// part-written file.
TEST(Rewrite, FailedCopyIntoAHardLinkedFileKeepsTheContent) {
  bool switched = false;
  for (int64_t after = 0;; ++after) {
    SCOPED_TRACE("writes before the fault: " + std::to_string(after));
    test::TempFolder folder;
    const std::string path = folder.Path("data.bin");
    const auto initial = Pattern(300000);
    test::WriteFile(path, initial);
    std::filesystem::create_hard_link(path, folder.Path("other"));
    DocumentRef doc = test::OpenEditable(path);
    ChangeNotice n;
    const uint8_t one = 0x5A;
    InsertBytes(*doc, 0, &one, 1, n);
    const auto content = Content(*doc);
    bool saved;
    {
      WriteFaults faults(after);
      saved = SaveDocument(*doc, "", SaveMode::kSave);
    }
    EXPECT_EQ(Content(*doc), content);
    EXPECT_EQ(test::ReadFile(folder.Path("other")), test::ReadFile(path));
    if (saved) {
      EXPECT_EQ(test::ReadFile(path), content);
      EXPECT_FALSE(IsModified(*doc));
      break;
    }
    EXPECT_TRUE(IsModified(*doc));
    if (doc->storage().name() != path) {
      switched = true;
      EXPECT_EQ(test::ReadFile(doc->storage().name()), content);
    } else {
      EXPECT_EQ(test::ReadFile(path), initial);
    }
    ASSERT_LT(after, 50);
  }
  EXPECT_TRUE(switched) << "no fault met the copy into the file";
}

// Another program changes the file between open and save: the save refuses
// until the user says to overwrite, and then the content lands under the
// file's name, never in a file that lost it.
TEST(ExternalChange, ChangedReplacedOrDeletedFilesAreNotWrittenUnawares) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> meddle;
    const char* what;
  };
  const Case cases[] = {
      {"appended to",
       [](const std::string& path) {
         auto bytes = test::ReadFile(path);
         bytes.push_back(9);
         test::WriteFile(path, bytes);
       },
       "changed"},
      {"cut short", [](const std::string& path) { std::filesystem::resize_file(path, 100); },
       "changed"},
      {"replaced by rename",
       [](const std::string& path) {
         test::WriteFile(path + ".new", {4, 5, 6});
         std::filesystem::rename(path + ".new", path);
       },
       "replaced"},
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, "deleted"},
  };
  for (const Case& c : cases) {
    for (const bool in_place : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", in place" : ", rewrite"));
      test::TempFolder folder;
      const std::string path = folder.Path("data.bin");
      test::WriteFile(path, Pattern(5000));
      DocumentRef doc = test::OpenEditable(path);
      ChangeNotice n;
      const uint8_t one = 0x5A;
      if (in_place) {
        ReplaceRange(*doc, 10, 1, &one, 1, n);
      } else {
        InsertBytes(*doc, 0, &one, 1, n);
      }
      const auto content = Content(*doc);
      c.meddle(path);
      const bool existed = platform::PathExists(path);
      const auto theirs = test::ReadFile(path);
      EXPECT_EQ(CheckExternalChange(*doc) != ExternalChange::kNone, true);
      std::string message;
      EXPECT_FALSE(SaveDocument(*doc, "", SaveMode::kSave, &message));
      EXPECT_EQ(message,
                path + " was " + c.what + " by another program since it was opened or saved.");
      EXPECT_EQ(platform::PathExists(path), existed);
      if (existed) {
        EXPECT_EQ(test::ReadFile(path), theirs);
      }
      EXPECT_TRUE(IsModified(*doc));
      AcceptExternalChange(*doc);
      if (!in_place && std::string(c.name) == "cut short") {
        // The bytes the copy needs are gone: the save fails and says so.
        EXPECT_FALSE(SaveDocument(*doc, "", SaveMode::kSave, &message));
        EXPECT_TRUE(IsModified(*doc));
        continue;
      }
      ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
      EXPECT_FALSE(IsModified(*doc));
      EXPECT_EQ(CheckExternalChange(*doc), ExternalChange::kNone);
      if (std::string(c.what) == "changed" && in_place) {
        // Written into the same file: the other program's bytes stay where
        // the document shows them.
        EXPECT_EQ(test::ReadFile(path), Content(*doc));
      } else {
        EXPECT_EQ(test::ReadFile(path), content);
      }
      EXPECT_EQ(Content(*doc), test::ReadFile(path));
    }
  }
}

}  // namespace
}  // namespace bl
