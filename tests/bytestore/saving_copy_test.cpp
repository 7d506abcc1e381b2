// Saving through a new file: long unchanged runs are copied by several
// threads in blocks; the result must be byte-exact whatever the shift
// between old and new positions, and a cancelled or failed copy leaves no
// partial file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "base/cancel.h"
#include "bytestore/saving.h"
#include "platform/file.h"
#include "platform/replace.h"
#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

using test::Content;
using test::Pattern;

std::vector<std::string> FolderEntries(const test::TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Longer than the runs that one thread copies, and not a whole number of
// blocks or pages.
constexpr size_t kLongFile = (size_t{40} << 20) + 12345;

TEST(SaveCopy, LongRunsAreCopiedByteExactAtEveryShift) {
  struct Row {
    const char* name;
    std::function<void(Document&, ChangeNotice&)> edit;
  };
  const std::vector<uint8_t> page(4096, 0xA5);
  const Row rows[] = {
      {"one byte inserted at the start (every page shifted)",
       [](Document& d, ChangeNotice& n) {
         const uint8_t one = 0x5A;
         InsertBytes(d, 0, &one, 1, n);
       }},
      {"a page inserted at the start (copied inside the system)",
       [&](Document& d, ChangeNotice& n) { InsertBytes(d, 0, page.data(), 4096, n); }},
      {"a page minus one byte deleted near the start",
       [](Document& d, ChangeNotice& n) { DeleteRange(d, 100, 4095, n); }},
      {"runs of different shifts and lengths",
       [&](Document& d, ChangeNotice& n) {
         DeleteRange(d, (size_t{17} << 20) + 1, 5, n);
         InsertBytes(d, size_t{33} << 20, page.data(), 3, n);
         InsertBytes(d, 7, page.data(), 4096, n);
       }},
  };
  const auto initial = Pattern(kLongFile, 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::TempFolder folder;
    const std::string path = folder.Path("long.bin");
    test::WriteFile(path, initial);
    const uint64_t inode = platform::FileIdentity(path);
    DocumentRef doc = test::OpenEditable(path);
    ChangeNotice n;
    row.edit(*doc, n);
    ASSERT_TRUE(NeedsRewrite(*doc, kInPlaceLimit));
    const auto content = Content(*doc);
    std::string message;
    ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
    EXPECT_NE(platform::FileIdentity(path), inode);
    EXPECT_TRUE(test::ReadFile(path) == content);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"long.bin"});
    // The document reads the new file, and undo still shows the old bytes.
    EXPECT_TRUE(Content(*doc) == content);
    while (Undo(*doc, n)) {
    }
    EXPECT_TRUE(Content(*doc) == initial);
  }
}

TEST(SaveCopy, CancelDuringTheCopyStopsItAndRemovesThePartialFile) {
  test::TempFolder folder;
  const std::string path = folder.Path("big.bin");
  {
    const auto chunk = Pattern(1 << 20, 5);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 128; ++i) bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    test::WriteFile(path, bytes);
  }
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  const uint8_t one = 1;
  InsertBytes(*doc, 0, &one, 1, n);
  doc->set_options(static_cast<uint8_t>(doc->options() | Document::kProgressRead));
  const std::string target = folder.Path("big.bin.tmp0");
  CancelRequest().Clear();
  std::string message;
  bool ok = true;
  uint32_t seen = 0;
  // A machine too busy to see the progress before the copy is done gets
  // another try.
  for (int attempt = 0; attempt < 5 && ok; ++attempt) {
    platform::RemoveFile(target);
    std::atomic<bool> finished{false};
    std::thread save([&] {
      ok = Guard([&] { WriteWholeToNewFile(*doc, target, 0, doc->GetSize()); }, &message);
      finished = true;
    });
    // Cancelled as soon as the first blocks are in (the display's button).
    seen = 0;
    while (!finished) {
      seen = doc->progress();
      if (seen > 0) {
        CancelRequest().Set();
        break;
      }
      std::this_thread::yield();
    }
    save.join();
    CancelRequest().Clear();
    doc->set_progress(0);
  }
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, 100u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, "Cancelled by user.");
  EXPECT_FALSE(platform::PathExists(target));
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"big.bin"});
  // Nothing was lost: a save now succeeds.
  doc->set_options(static_cast<uint8_t>(doc->options() & ~Document::kProgressRead));
  const auto content = Content(*doc);
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  EXPECT_TRUE(test::ReadFile(path) == content);
}

TEST(SaveCopy, ReadFailureInTheCopyRaisesTheStoragesMessage) {
  test::TempFolder folder;
  const std::string path = folder.Path("long.bin");
  test::WriteFile(path, Pattern(kLongFile, 4));
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  const uint8_t one = 1;
  InsertBytes(*doc, 0, &one, 1, n);
  // Another program cuts the file short: the copy meets its end early.
  std::filesystem::resize_file(path, size_t{20} << 20);
  std::string message;
  EXPECT_FALSE(SaveDocument(*doc, path, SaveMode::kSave, &message));
  EXPECT_EQ(message, path + " was changed by another program since it was opened or saved.");
  // The user chooses to overwrite it.
  AcceptExternalChange(*doc);
  EXPECT_FALSE(SaveDocument(*doc, path, SaveMode::kSave, &message));
  EXPECT_EQ(message.rfind("Read error \"" + path + "\".", 0), 0u) << message;
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"long.bin"});
  EXPECT_EQ(std::filesystem::file_size(path), size_t{20} << 20);
  EXPECT_TRUE(IsModified(*doc));
}

TEST(SaveCopy, CloseInBackgroundLeavesTheCallersHandleToClose) {
  test::TempFolder folder;
  const std::string path = folder.Path("f");
  test::WriteFile(path, {1, 2, 3});
  int error = 0;
  platform::FileHandle file = platform::OpenFile(path, false, &error);
  ASSERT_TRUE(file.valid());
  platform::CloseInBackground(file.get());
  // The caller's own descriptor still reads.
  uint8_t bytes[3] = {};
  EXPECT_TRUE(platform::ReadAt(file.get(), 0, bytes, 3, &error));
  EXPECT_EQ(bytes[2], 3);
}

}  // namespace
}  // namespace bl
