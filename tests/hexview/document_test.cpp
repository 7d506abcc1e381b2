// The view over a real document: rows through the page cache, typing through
// the edit buffer, checked against the plain vector document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "fakes.h"
#include "hexview/document_editor.h"
#include "hexview/document_source.h"
#include "hexview/hex_view_model.h"

namespace bl::hexview {
namespace {

using testing::VectorDocument;

constexpr CellMetrics kMetrics{8, 8, 16, 16, 4};

std::filesystem::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* home = std::getenv("BYTELOOM_HOME");
  std::filesystem::path dir = home ? home : "/tmp";
  std::filesystem::create_directories(dir);
  std::filesystem::path path = dir / name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct RealView {
  DocumentRef doc;
  std::unique_ptr<DocumentByteSource> source;
  std::unique_ptr<DocumentEditor> editor;
  HexViewModel model;

  RealView(const std::filesystem::path& path, ViewSettings s) {
    doc = CreateDocument(OpenFileStorage(path.string(), true));
    EnableEditing(*doc);
    source = std::make_unique<DocumentByteSource>(*doc);
    editor = std::make_unique<DocumentEditor>(*doc);
    model.SetSettings(s);
    model.SetMetrics(kMetrics);
    model.AttachDocument(source.get(), editor.get());
    model.Resize(2000, 20 + 16 * 10);
  }
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> out(doc->GetSize());
    if (!out.empty()) doc->Read(0, out.data(), nullptr, static_cast<uint32_t>(out.size()));
    return out;
  }
};

ViewSettings Rows16() {
  ViewSettings s;
  s.bytes_per_row = 16;
  return s;
}

TEST(DocumentView, RowsThroughThePageCache) {
  std::vector<uint8_t> bytes(10000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  RealView v(WriteFile("rows.bin", bytes), Rows16());
  // Rows that cross a page boundary (4096 = row 256) read whole.
  for (uint64_t row : {0ull, 255ull, 256ull, 511ull, 624ull}) {
    RowData r;
    v.model.FetchRow(row, &r);
    ASSERT_EQ(r.count, row == 624 ? 10000 - 624 * 16 : 16);
    for (int i = 0; i < r.count; ++i)
      EXPECT_EQ(r.data[i], bytes[row * 16 + static_cast<uint64_t>(i)]);
  }
  // Typed bytes show as inserted and overwritten in the attributes.
  v.model.SetPane(Pane::kChars);
  v.model.Character('x', false, false);
  v.model.SetInsertMode(true);
  v.model.Character('y', false, false);
  RowData r;
  v.model.FetchRow(0, &r);
  EXPECT_EQ(r.data[0], 'x');
  EXPECT_EQ(r.data[1], 'y');
  EXPECT_EQ(r.mask[0], kLayerOverwritten);
  EXPECT_EQ(r.mask[1], kLayerInserted);
  EXPECT_EQ(r.data[2], bytes[1]);
}

TEST(DocumentView, TypingRunsUndoAndBackspace) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  RealView v(WriteFile("typing.bin", bytes), Rows16());
  // Two hex digits typed in insert mode make one byte and one undo step.
  v.model.SetInsertMode(true);
  v.model.Character('4', false, false);
  v.model.Character('1', false, false);
  EXPECT_EQ(v.Bytes()[0], 0x41);
  EXPECT_EQ(v.Bytes().size(), 101u);
  EXPECT_EQ(v.model.caret(), 8u);
  ViewChange change;
  ASSERT_TRUE(v.editor->Undo(change));
  v.model.ApplyChange(change, true);
  EXPECT_EQ(v.Bytes(), bytes);
  EXPECT_EQ(v.model.caret(), 0u);
  // Backspace while typing takes back the last typed unit.
  v.model.SetInsertMode(false);
  v.model.SetPane(Pane::kChars);
  v.model.SetCaret(10 * 8);
  v.model.Character('A', false, false);
  v.model.Character('B', false, false);
  EXPECT_EQ(v.Bytes()[11], 'B');
  v.model.KeyDown({kKeyBack, false, false});
  EXPECT_EQ(v.Bytes()[10], 'A');
  EXPECT_EQ(v.Bytes()[11], 11);
  EXPECT_EQ(v.model.caret(), 11u * 8);
  // After a navigation move the run is over: Backspace deletes the byte before.
  v.model.KeyDown({kKeyRight, false, false});
  v.model.KeyDown({kKeyBack, false, false});
  EXPECT_EQ(v.Bytes().size(), 99u);
  EXPECT_EQ(v.Bytes()[11], 12);
  // Pasting across the end overwrites up to it and appends the rest.
  v.model.SetCaret(97 * 8);
  const uint8_t five[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(v.model.PasteBytes(five, 5));
  EXPECT_EQ(v.Bytes().size(), 102u);
  EXPECT_EQ(v.Bytes()[101], 5);
  EXPECT_EQ(v.model.caret(), 102u * 8);
  // A read-only document refuses with the error beep.
  struct Beeps : HexViewOwner {
    int errors = 0;
    std::string message;
    void Beep(BeepKind k) override { errors += k == BeepKind::kError; }
    void EditFailed(const char* m) override { message = m; }
  } owner;
  DocumentRef ro = CreateDocument(OpenFileStorage(WriteFile("ro.bin", bytes).string(), false));
  DocumentByteSource source(*ro);
  DocumentEditor editor(*ro);
  HexViewModel m;
  m.SetOwner(&owner);
  m.AttachDocument(&source, &editor);
  m.Character('1', false, false);
  EXPECT_EQ(owner.errors, 1);
  EXPECT_EQ(owner.message, "The file is readonly.");
}

// Random key sequences give the same bytes, caret and selection on the
// edit buffer as on the plain vector.
TEST(DocumentView, RandomKeysAgainstTheVector) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 6; ++round) {
    std::vector<uint8_t> bytes(50 + rng() % 300);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    RealView real(WriteFile("random.bin", bytes), Rows16());
    VectorDocument plain;
    plain.bytes = bytes;
    HexViewModel model;
    model.SetSettings(Rows16());
    model.SetMetrics(kMetrics);
    model.AttachDocument(&plain, &plain);
    model.Resize(2000, 20 + 16 * 10);
    const uint16_t keys[] = {kKeyLeft, kKeyRight,  kKeyUp,     kKeyDown,     kKeyHome,  kKeyEnd,
                             kKeyTab,  kKeyInsert, kKeyDelete, kKeyPageDown, kKeyPageUp};
    for (int step = 0; step < 400; ++step) {
      unsigned pick = rng() % 10;
      auto both_key = [&](KeyInput k) {
        real.model.KeyDown(k);
        model.KeyDown(k);
      };
      auto both_char = [&](char32_t c) {
        real.model.Character(c, false, false);
        model.Character(c, false, false);
      };
      if (pick < 5) {
        KeyInput k{keys[rng() % std::size(keys)], rng() % 4 == 0, rng() % 3 == 0};
        both_key(k);
      } else if (model.pane() == Pane::kHex) {
        both_char(static_cast<char32_t>("0123456789abcdefAF"[rng() % 18]));
      } else {
        both_char(static_cast<char32_t>('a' + rng() % 26));
      }
      ASSERT_EQ(real.Bytes(), plain.bytes) << "round " << round << " step " << step;
      ASSERT_EQ(real.model.caret(), model.caret()) << step;
      ASSERT_EQ(real.model.selection_start(), model.selection_start()) << step;
      ASSERT_EQ(real.model.selection_end(), model.selection_end()) << step;
    }
    EXPECT_NE(plain.bytes, bytes);  // the keys did edit
  }
}

}  // namespace
}  // namespace bl::hexview
