// Saving: in place and through a new file, undo and redo across saves,
// failed and cancelled saves, the atomic replacement of the file.
#include "bytestore/saving.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/cancel.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/replace.h"
#include "tests/bytestore/edit_test_util.h"

namespace bl {
namespace {

using test::Content;
using test::MakeMemoryDoc;
using test::Pattern;

uint64_t Inode(const std::string& path) {
  return platform::FileIdentity(path);
}

void Chmod(const std::string& path, int mode) {
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

std::vector<std::string> FolderEntries(const test::TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Save, InPlaceWritesOnlyTheChangedBytes) {
  auto initial = Pattern(1 << 20);
  auto m = MakeMemoryDoc(initial);
  ChangeNotice n;
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(m.buffer->ReplaceRange(500000, 10, ten, 10, n));
  EXPECT_FALSE(NeedsRewrite(*m.doc, kInPlaceLimit));
  std::string message;
  ASSERT_TRUE(SaveDocument(*m.doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_EQ(m.storage->written, 10u);
  EXPECT_EQ(m.storage->bytes_.size(), initial.size());
  EXPECT_FALSE(m.buffer->IsModified());
  auto saved = initial;
  std::copy(ten, ten + 10, saved.begin() + 500000);
  EXPECT_EQ(m.storage->bytes_, saved);
  // Undo after the save shows the old bytes and makes the document modified;
  // redo makes it unmodified again.
  ASSERT_TRUE(m.buffer->Undo(n));
  EXPECT_TRUE(m.buffer->IsModified());
  EXPECT_EQ(Content(*m.doc), initial);
  ASSERT_TRUE(m.buffer->Redo(n));
  EXPECT_FALSE(m.buffer->IsModified());
  EXPECT_EQ(Content(*m.doc), saved);
  // Saving the undone state in place restores the old bytes in the storage.
  m.buffer->Undo(n);
  ASSERT_TRUE(SaveDocument(*m.doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_EQ(m.storage->bytes_, initial);
}

TEST(Save, ANewEditAfterUndoingPastTheSaveLeavesTheDocumentModified) {
  auto initial = Pattern(1000);
  auto m = MakeMemoryDoc(initial);
  ChangeNotice n;
  const uint8_t one = 1, two = 2;
  ASSERT_TRUE(m.buffer->ReplaceRange(10, 1, &one, 1, n));
  std::string message;
  ASSERT_TRUE(SaveDocument(*m.doc, "", SaveMode::kSave, &message)) << message;
  const auto saved = m.storage->bytes_;
  ASSERT_TRUE(m.buffer->Undo(n));
  EXPECT_TRUE(m.buffer->IsModified());
  // The saved state was on the redo stack; a new edit drops it for good, so
  // no later undo or redo comes back to the saved content.
  ASSERT_TRUE(m.buffer->ReplaceRange(20, 1, &two, 1, n));
  EXPECT_NE(Content(*m.doc), saved);
  EXPECT_TRUE(m.buffer->IsModified());
  ASSERT_TRUE(m.buffer->Undo(n));
  EXPECT_EQ(Content(*m.doc), initial);
  EXPECT_TRUE(m.buffer->IsModified());
  ASSERT_TRUE(m.buffer->Redo(n));
  EXPECT_TRUE(m.buffer->IsModified());
  // Saving makes a new save point.
  ASSERT_TRUE(SaveDocument(*m.doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_FALSE(m.buffer->IsModified());
  EXPECT_EQ(m.storage->bytes_, Content(*m.doc));
  ASSERT_TRUE(m.buffer->Undo(n));
  EXPECT_TRUE(m.buffer->IsModified());
  ASSERT_TRUE(m.buffer->Redo(n));
  EXPECT_FALSE(m.buffer->IsModified());
}

TEST(Save, InsertAtTheStartRewritesThroughATemporaryFile) {
  test::TempFolder folder;
  const std::string path = folder.Path("data.bin");
  auto initial = Pattern(300000);
  test::WriteFile(path, initial);
  Chmod(path, 0640);
  const uint64_t inode = Inode(path);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  const uint8_t one = 0x5A;
  InsertBytes(*doc, 0, &one, 1, n);
  EXPECT_TRUE(NeedsRewrite(*doc, kInPlaceLimit));
  EXPECT_EQ(TemporarySaveName(path), path + ".tmp0");
  test::WriteFile(path + ".tmp0", {1});  // taken: the next number is used
  EXPECT_EQ(TemporarySaveName(path), path + ".tmp1");
  // A link that leads nowhere still takes its name: creating the file through
  // it would write wherever it points.
  std::filesystem::create_symlink(folder.Path("nowhere"), path + ".tmp1");
  EXPECT_EQ(TemporarySaveName(path), path + ".tmp2");
  std::string message;
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  auto expect = initial;
  expect.insert(expect.begin(), one);
  EXPECT_EQ(test::ReadFile(path), expect);
  EXPECT_NE(Inode(path), inode);
  EXPECT_EQ(platform::FileMode(path), 0640);
  EXPECT_FALSE(platform::PathExists(path + ".tmp2"));
  EXPECT_FALSE(platform::PathExists(folder.Path("nowhere")));
  EXPECT_FALSE(IsModified(*doc));
  EXPECT_EQ(doc->storage().name(), path);
  EXPECT_FALSE(doc->storage().IsReadOnly());
  // Undo shows the bytes that were there before the save.
  ASSERT_TRUE(Undo(*doc, n));
  EXPECT_TRUE(IsModified(*doc));
  EXPECT_EQ(Content(*doc), initial);
  ASSERT_TRUE(Redo(*doc, n));
  EXPECT_FALSE(IsModified(*doc));
  // A second edit and save, then undo across both saves.
  DeleteRange(*doc, 1000, 250000, n);  // a gap larger than 128 KiB
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  auto expect2 = expect;
  expect2.erase(expect2.begin() + 1000, expect2.begin() + 250000);
  EXPECT_EQ(test::ReadFile(path), expect2);
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), expect);
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), initial);
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(path), initial);
}

TEST(Save, MoreThanOneMebibyteOfNewDataRewrites) {
  test::TempFolder folder;
  const std::string path = folder.Path("big.bin");
  test::WriteFile(path, Pattern(3 << 20));
  const uint64_t inode = Inode(path);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  std::vector<uint8_t> block(600000, 0xCC);
  ReplaceRange(*doc, 0, block.size(), block.data(), static_cast<uint32_t>(block.size()), n);
  EXPECT_FALSE(NeedsRewrite(*doc, kInPlaceLimit));
  ReplaceRange(*doc, 1 << 21, block.size(), block.data(), static_cast<uint32_t>(block.size()), n);
  EXPECT_TRUE(NeedsRewrite(*doc, kInPlaceLimit));
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave));
  EXPECT_NE(Inode(path), inode);
  EXPECT_EQ(test::ReadFile(path), Content(*doc));
}

TEST(Save, FailedInPlaceSaveKeepsContentHistoryAndModifiedState) {
  auto initial = Pattern(100000);
  auto m = MakeMemoryDoc(initial);
  ChangeNotice n;
  std::vector<uint8_t> block(20000, 0xEE);
  m.buffer->ReplaceRange(1000, block.size(), block.data(), 20000, n);
  m.buffer->ReplaceRange(50000, 4, block.data(), 4, n);
  const auto content = Content(*m.doc);
  m.storage->fail_after = 1;  // the first 8 KiB chunk lands, then writes fail
  std::string message;
  EXPECT_FALSE(SaveDocument(*m.doc, "", SaveMode::kSave, &message));
  EXPECT_EQ(message, "Write error \"memory\".");
  EXPECT_TRUE(m.buffer->IsModified());
  EXPECT_EQ(m.buffer->undo_depth(), 2u);
  EXPECT_EQ(Content(*m.doc), content);
  // The history still shows the old bytes although the storage is partly written.
  m.buffer->Undo(n);
  m.buffer->Undo(n);
  EXPECT_EQ(Content(*m.doc), initial);
  m.buffer->Redo(n);
  m.buffer->Redo(n);
  m.storage->fail_after = -1;
  ASSERT_TRUE(SaveDocument(*m.doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_EQ(m.storage->bytes_, content);
  m.buffer->Undo(n);
  m.buffer->Undo(n);
  EXPECT_EQ(Content(*m.doc), initial);
}

TEST(Save, LargeGapWithoutATempFileFailsAndKeepsTheDocument) {
  test::TempFolder folder;
  const std::string path = folder.Path("data.bin");
  auto initial = Pattern(400000);
  test::WriteFile(path, initial);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  DeleteRange(*doc, 1000, 200000, n);  // a gap larger than 128 KiB
  const auto content = Content(*doc);
  // The temporary folder cannot be made under a plain file.
  const std::string blocker = folder.Path("home");
  test::WriteFile(blocker, {1});
  const std::string home = platform::Environment("BYTELOOM_HOME");
  platform::SetEnvironment("BYTELOOM_HOME", blocker.c_str());
  std::string message;
  EXPECT_FALSE(SaveDocument(*doc, path, SaveMode::kSave, &message));
  platform::SetEnvironment("BYTELOOM_HOME", home.empty() ? nullptr : home.c_str());
  EXPECT_EQ(message, "Cannot create temp file");
  EXPECT_EQ(test::ReadFile(path), initial);
  EXPECT_EQ(FolderEntries(folder), (std::vector<std::string>{"data.bin", "home"}));
  EXPECT_TRUE(IsModified(*doc));
  EXPECT_EQ(Content(*doc), content);
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), initial);
  Redo(*doc, n);
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(path), content);
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), initial);
}

TEST(Save, CancelledRewriteLeavesTheFileAndTheDocument) {
  test::TempFolder folder;
  const std::string path = folder.Path("data.bin");
  auto initial = Pattern(400000);
  test::WriteFile(path, initial);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  const uint8_t one = 1;
  InsertBytes(*doc, 10, &one, 1, n);
  const auto content = Content(*doc);
  int steps = 0;
  std::string message;
  // The second step (the whole-file write) is cancelled from the display.
  auto runner = [&](const std::function<void()>& step) {
    if (++steps == 2) CancelRequest().Set();
    step();
  };
  EXPECT_FALSE(SaveDocument(*doc, path, SaveMode::kSave, &message, runner));
  EXPECT_EQ(message, "Cancelled by user.");
  EXPECT_FALSE(CancelRequest().IsSet());
  EXPECT_EQ(test::ReadFile(path), initial);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"data.bin"});
  EXPECT_TRUE(IsModified(*doc));
  EXPECT_EQ(Content(*doc), content);
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), initial);
  Redo(*doc, n);
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(path), content);
}

TEST(Save, FailedWholeFileWriteRemovesItsPartialFile) {
  test::TempFolder folder;
  auto m = MakeMemoryDoc(Pattern(600000));
  ChangeNotice n;
  m.buffer->DeleteRange(0, 1, n);
  m.storage->read_fail_after = m.storage->reads + 2;
  std::string message;
  EXPECT_FALSE(SaveDocument(*m.doc, folder.Path("copy.bin"), SaveMode::kSaveAs, &message));
  EXPECT_EQ(message, "Read error \"memory\".");
  EXPECT_TRUE(FolderEntries(folder).empty());
  EXPECT_TRUE(m.buffer->IsModified());
  EXPECT_EQ(m.doc->storage().name(), "memory");
}

TEST(Save, WholeFileWriteSizesTheNewFileBeforeCopying) {
  // A named pipe takes no size: the write stops at the size step, before a
  // byte of the content is read.
  test::TempFolder folder;
  const std::string fifo = folder.Path("fifo");
  int error = 0;
  if (!platform::PathExists("/usr/bin/mkfifo") ||
      platform::SpawnChild({"/usr/bin/mkfifo", fifo}, &error).Wait() != 0) {
    GTEST_SKIP() << "mkfifo is not available";
  }
  auto m = MakeMemoryDoc(Pattern(600000));
  ChangeNotice n;
  m.buffer->DeleteRange(0, 1, n);
  const int reads = m.storage->reads;
  std::string message;
  EXPECT_FALSE(Guard([&] { WriteWholeToNewFile(*m.doc, fifo, 0, m.doc->GetSize()); }, &message));
  EXPECT_EQ(message, "SetSize error \"" + fifo + "\".\nInvalid argument");
  EXPECT_EQ(m.storage->reads, reads);
  EXPECT_TRUE(m.buffer->IsModified());
}

TEST(Save, SaveAsOverAnExistingFileNeverLosesIt) {
  test::TempFolder folder;
  const std::string other = folder.Path("other.bin");
  test::WriteFile(other, {7, 7, 7});
  Chmod(other, 0600);
  auto m = MakeMemoryDoc(Pattern(600000));
  ChangeNotice n;
  m.buffer->DeleteRange(0, 1, n);
  m.storage->read_fail_after = m.storage->reads + 2;
  std::string message;
  EXPECT_FALSE(SaveDocument(*m.doc, other, SaveMode::kSaveAs, &message));
  EXPECT_EQ(test::ReadFile(other), test::Bytes({7, 7, 7}));
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"other.bin"});
  EXPECT_FALSE(SaveDocument(*m.doc, other, SaveMode::kSaveCopy, &message));
  EXPECT_EQ(test::ReadFile(other), test::Bytes({7, 7, 7}));
  m.storage->read_fail_after = -1;
  ASSERT_TRUE(SaveDocument(*m.doc, other, SaveMode::kSaveAs, &message)) << message;
  EXPECT_EQ(test::ReadFile(other), Content(*m.doc));
  EXPECT_EQ(platform::FileMode(other), 0600);
  EXPECT_EQ(m.doc->storage().name(), other);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"other.bin"});
}

TEST(Save, SaveCopyAndSaveAs) {
  test::TempFolder folder;
  const std::string path = folder.Path("a.bin");
  auto initial = Pattern(5000);
  test::WriteFile(path, initial);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  DeleteRange(*doc, 0, 100, n);
  const auto content = Content(*doc);
  std::string message;
  ASSERT_TRUE(SaveDocument(*doc, folder.Path("copy.bin"), SaveMode::kSaveCopy, &message));
  EXPECT_EQ(test::ReadFile(folder.Path("copy.bin")), content);
  EXPECT_TRUE(IsModified(*doc));
  EXPECT_EQ(doc->storage().name(), path);
  EXPECT_EQ(test::ReadFile(path), initial);
  ASSERT_TRUE(SaveDocument(*doc, folder.Path("b.bin"), SaveMode::kSaveAs, &message));
  EXPECT_EQ(test::ReadFile(folder.Path("b.bin")), content);
  EXPECT_EQ(doc->storage().name(), folder.Path("b.bin"));
  EXPECT_FALSE(IsModified(*doc));
  EXPECT_EQ(test::ReadFile(path), initial);
  Undo(*doc, n);
  EXPECT_EQ(Content(*doc), initial);
  // Save As onto the document's own file keeps every byte.
  ASSERT_TRUE(SaveDocument(*doc, folder.Path("b.bin"), SaveMode::kSaveAs, &message)) << message;
  EXPECT_EQ(test::ReadFile(folder.Path("b.bin")), initial);
  Redo(*doc, n);
  ASSERT_TRUE(SaveDocument(*doc, folder.Path("b.bin"), SaveMode::kSaveCopy, &message)) << message;
  EXPECT_EQ(test::ReadFile(folder.Path("b.bin")), content);
  EXPECT_EQ(Content(*doc), content);
}

TEST(Save, SaveCopyOntoTheDocumentsOwnFileIsAPlainSave) {
  test::TempFolder folder;
  const std::string path = folder.Path("a.bin");
  test::WriteFile(path, Pattern(5000));
  const uint64_t inode = Inode(path);
  DocumentRef doc = test::OpenEditable(path);
  ChangeNotice n;
  const uint8_t a = 0xAA, b = 0xBB;
  ReplaceRange(*doc, 10, 1, &a, 1, n);
  std::string message;
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSaveCopy, &message)) << message;
  EXPECT_EQ(test::ReadFile(path), Content(*doc));
  // The file holds the content now, and the document still writes to it.
  EXPECT_FALSE(IsModified(*doc));
  ReplaceRange(*doc, 20, 1, &b, 1, n);
  ASSERT_TRUE(SaveDocument(*doc, path, SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(path), Content(*doc));
  EXPECT_EQ(Inode(path), inode);
  EXPECT_FALSE(IsModified(*doc));
}

TEST(Save, UntitledDocumentSavesUnderItsNewName) {
  test::TempFolder folder;
  DocumentRef doc = CreateDocument(CreateUntitledStorage("Untitled 1"));
  EnableEditing(*doc);
  ChangeNotice n;
  const uint8_t abc[3] = {'a', 'b', 'c'};
  InsertBytes(*doc, 0, abc, 3, n);
  std::string message;
  ASSERT_TRUE(SaveDocument(*doc, folder.Path("new.bin"), SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(folder.Path("new.bin")), test::Bytes({'a', 'b', 'c'}));
  EXPECT_FALSE(doc->IsUntitled());
  EXPECT_FALSE(IsModified(*doc));
  InsertBytes(*doc, 3, abc, 1, n);
  ASSERT_TRUE(SaveDocument(*doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(folder.Path("new.bin")), test::Bytes({'a', 'b', 'c', 'a'}));
}

TEST(Save, UntitledSaveOverAnExistingFileNeverLosesIt) {
  test::TempFolder folder;
  const std::string other = folder.Path("other.bin");
  test::WriteFile(other, {7, 7, 7});
  Chmod(other, 0600);
  DocumentRef doc = CreateDocument(CreateUntitledStorage("Untitled 1"));
  EnableEditing(*doc);
  ChangeNotice n;
  const uint8_t abc[3] = {'a', 'b', 'c'};
  InsertBytes(*doc, 0, abc, 3, n);
  // The whole-file write is cancelled from the display.
  int steps = 0;
  auto runner = [&](const std::function<void()>& step) {
    if (++steps == 2) CancelRequest().Set();
    step();
  };
  std::string message;
  EXPECT_FALSE(SaveDocument(*doc, other, SaveMode::kSave, &message, runner));
  EXPECT_EQ(message, "Cancelled by user.");
  EXPECT_EQ(test::ReadFile(other), test::Bytes({7, 7, 7}));
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"other.bin"});
  EXPECT_TRUE(doc->IsUntitled());
  EXPECT_TRUE(IsModified(*doc));
  ASSERT_TRUE(SaveDocument(*doc, other, SaveMode::kSave, &message)) << message;
  EXPECT_EQ(test::ReadFile(other), test::Bytes({'a', 'b', 'c'}));
  EXPECT_EQ(platform::FileMode(other), 0600);
  EXPECT_EQ(doc->storage().name(), other);
  EXPECT_FALSE(IsModified(*doc));
}

TEST(Save, FixedSizeStoragesAreWrittenInPlace) {
  auto initial = Pattern(4 << 20);
  auto m = MakeMemoryDoc(initial, Storage::kFixedSize);
  ChangeNotice n;
  std::vector<uint8_t> block(3 << 20, 0x11);
  m.buffer->ReplaceRange(0, block.size(), block.data(), static_cast<uint32_t>(block.size()), n);
  std::string message;
  ASSERT_TRUE(SaveDocument(*m.doc, "", SaveMode::kSave, &message)) << message;
  EXPECT_EQ(m.storage->bytes_.size(), initial.size());
  EXPECT_EQ(m.storage->written, block.size());
  EXPECT_FALSE(m.buffer->IsModified());
}

TEST(Save, ReadOnlyDocumentCannotPrepare) {
  test::TempFolder folder;
  test::WriteFile(folder.Path("f"), {1, 2});
  DocumentRef doc = CreateDocument(OpenFileStorage(folder.Path("f"), false));
  EXPECT_EQ(test::MessageOf([&] { PrepareSave(*doc); }), "The file is readonly.");
}

TEST(Replace, KeepsPermissionBitsAndNeverLeavesThePathEmpty) {
  test::TempFolder folder;
  const std::string target = folder.Path("t"), source = folder.Path("s");
  test::WriteFile(target, {1});
  test::WriteFile(source, {2});
  Chmod(target, 0604);
  int error = 0;
  EXPECT_TRUE(platform::ReplaceFileAtomically(source, target, &error));
  EXPECT_EQ(test::ReadFile(target), test::Bytes({2}));
  EXPECT_EQ(platform::FileMode(target), 0604);
  EXPECT_FALSE(platform::PathExists(source));
  EXPECT_FALSE(platform::ReplaceFileAtomically(source, target, &error));
  EXPECT_EQ(test::ReadFile(target), test::Bytes({2}));
  EXPECT_TRUE(platform::SameFile(target, folder.Path("./t")));
  EXPECT_FALSE(platform::SameFile(target, source));
}

}  // namespace
}  // namespace bl
