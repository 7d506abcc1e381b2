// The search tools' dialogs as a user fills them in, with Qt Test keys on
// real widgets under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include <QCheckBox>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/app_state.h"
#include "app/registry.h"
#include "bytestore/edit_buffer.h"
#include "hexview/hex_view_model.h"
#include "hexview/qt/byte_grid.h"
#include "tests/support/qt_app.h"
#include "tools/search/highlight.h"
#include "ui/find_dialogs.h"
#include "ui/find_panel.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/navigate_dialogs.h"
#include "ui/search_session.h"

namespace bl::ui {
namespace {

QApplication* App() {
  static QApplication* app = [] {
    QApplication* a = test::TestApp("search_dialogs_test");
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

// Writes an image of the dialog when BYTELOOM_SCREENSHOT names a folder.
void Shot(QWidget& w, const char* name) {
  if (const char* folder = std::getenv("BYTELOOM_SCREENSHOT")) {
    w.show();
    QApplication::processEvents();
    w.grab().save(QString::fromLocal8Bit(folder) + "/" + name + ".png");
  }
}

TEST(GotoDialog, UnitsOriginsAndRefusals) {
  App();
  struct Case {
    const char* text;
    int origin;  // 0 start, 1 caret, 2 end
    int unit;    // 0 byte, 1 KB, 2 MB
    bool accepted;
    uint64_t target;
  };
  const Case cases[] = {
      {"10", 0, 1, true, 10240}, {"5", 2, 0, true, 95}, {"200", 2, 0, true, 0},
      {"0x10", 1, 0, true, 23},  {"", 0, 0, false, 0},  {"12q", 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GotoDialog dialog(nullptr, 7, 100, {}, {});
    dialog.findChildren<QRadioButton*>()[2 + c.origin]->setChecked(true);
    dialog.findChildren<QRadioButton*>()[5 + c.unit]->setChecked(true);
    dialog.offset_field()->setCurrentText(QString::fromLatin1(c.text));
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dialog.target(), c.target);
    }
  }
  // The offsets typed before are offered, newest first; the choices show.
  GotoDialog again(nullptr, 0, 100,
                   {search::NumberBase::kHex, search::GotoOrigin::kEnd, search::GotoUnit::kByte},
                   {"0x10", "5"});
  EXPECT_EQ(again.offset_field()->itemText(0), "0x10");
  EXPECT_TRUE(again.findChildren<QRadioButton*>()[1]->isChecked());
  EXPECT_TRUE(again.findChildren<QRadioButton*>()[4]->isChecked());
  Shot(again, "goto");
}

TEST(SelectRangeDialog, ThreeLinkedFields) {
  App();
  SelectRangeDialog dialog(nullptr, 0, 0, search::NumberBase::kDecimal);
  dialog.hex_button()->setChecked(true);
  dialog.start_field()->selectAll();
  QTest::keyClicks(dialog.start_field(), "100");
  dialog.size_field()->selectAll();
  QTest::keyClicks(dialog.size_field(), "10");
  EXPECT_EQ(dialog.end_field()->text(), "110");
  // A new start keeps the end; the size follows.
  dialog.start_field()->selectAll();
  QTest::keyClicks(dialog.start_field(), "108");
  EXPECT_EQ(dialog.end_field()->text(), "110");
  EXPECT_EQ(dialog.size_field()->text(), "8");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.range().start, 0x108u);
  EXPECT_EQ(dialog.range().end, 0x110u);
  Shot(dialog, "select_range");
}

// A main window over one file, with its messages collected.
struct Searching {
  std::filesystem::path folder;
  AppState state;
  MemoryRegistry registry;
  std::unique_ptr<MainWindow> window;
  QStringList messages;
  MdiChild* child = nullptr;

  explicit Searching(const std::string& content) {
    App();
    folder = std::filesystem::path(BYTELOOM_BINARY_DIR) / "tests-ui-search" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    state.LoadState((folder / "state").string());
    window = std::make_unique<MainWindow>(state, registry);
    window->message_hook = [this](const QString& text) { messages << text; };
    window->question_hook = [](const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::No;
    };
    window->resize(1100, 700);
    window->show();
    std::ofstream(folder / "data.bin", std::ios::binary) << content;
    child = window->OpenPath(QString::fromStdString((folder / "data.bin").string()));
  }
  ~Searching() { window.reset(); }
  hexview::HexViewModel& model() { return child->grid()->model(); }
  std::string Content() {
    std::string out(child->document().GetSize(), '\0');
    child->document().Read(0, out.data(), nullptr, static_cast<uint32_t>(out.size()));
    return out;
  }
  void Type(PatternFields* f, const char* text, search::SearchType type) {
    f->type_field()->setCurrentIndex(f->type_field()->findData(static_cast<uint32_t>(type)));
    f->text_field()->setCurrentText(QString::fromUtf8(text));
  }
};

TEST(FindDialog, NextPreviousAllAndHighlight) {
  Searching s("xx abc ABC abc");
  ASSERT_NE(s.child, nullptr);
  FindDialog dialog(*s.window, *s.child);
  s.Type(dialog.fields(), "abc", search::SearchType::kText);
  EXPECT_TRUE(dialog.Run(FindDialog::kNext));
  EXPECT_EQ(s.model().selected_first_byte(), 3u);
  // Find next goes on from the match; find previous comes back.
  RunFindAgain(*s.window, *s.child, true);
  EXPECT_EQ(s.model().selected_first_byte(), 7u);
  RunFindAgain(*s.window, *s.child, false);
  EXPECT_EQ(s.model().selected_first_byte(), 3u);
  // Go Back returns to where the jumps started.
  RunGoBack(*s.child, false);
  EXPECT_EQ(s.model().caret(), 10u * 8);
  // An unusable pattern keeps the dialog; a regex error is shown.
  s.Type(dialog.fields(), "zz", search::SearchType::kHex);
  EXPECT_FALSE(dialog.Run(FindDialog::kNext));
  s.Type(dialog.fields(), "(a", search::SearchType::kRegex);
  EXPECT_FALSE(dialog.Run(FindDialog::kNext));
  EXPECT_EQ(s.messages, QStringList{"missing )"});
  // Find all fills the panel, grouped under the document's name.
  s.Type(dialog.fields(), "abc", search::SearchType::kText);
  dialog.fields()->match_case_box()->setChecked(true);
  EXPECT_TRUE(dialog.Run(FindDialog::kAll));
  FindPanel& panel = FindPanel::Of(*s.window);
  ASSERT_EQ(panel.model().group_count(), 1);
  EXPECT_EQ(panel.model().data(panel.model().index(0, 0)).toString(), "data.bin (total 2)");
  panel.Press(FindPanel::kLast);
  EXPECT_EQ(s.model().selected_first_byte(), 11u);
  EXPECT_EQ(panel.model().data(panel.model().index(1, 3, panel.model().index(0, 0))).toString(),
            "61 62 63");
  // Highlight: every view of the document marks the matches while it paints.
  EXPECT_TRUE(dialog.Run(FindDialog::kHighlight));
  uint8_t attrs[14] = {};
  FindSession::Of(*s.child).Decorate(0, 14, attrs);
  EXPECT_EQ(attrs[2] & hexview::kLayerHighlight, 0);
  EXPECT_NE(attrs[3] & hexview::kLayerHighlight, 0);
  EXPECT_EQ(attrs[7] & hexview::kLayerHighlight, 0);
  EXPECT_NE(attrs[13] & hexview::kLayerHighlight, 0);
  RunNextHighlight(*s.window, *s.child, false);
  EXPECT_EQ(s.model().selected_first_byte(), 3u);
  s.window->side_panels();
  if (std::getenv("BYTELOOM_SCREENSHOT")) Shot(*s.window, "find_panel");
  Shot(dialog, "find");
}

TEST(ReplaceDialog, AllAndOneByOne) {
  Searching s("abab ab");
  ReplaceDialog dialog(*s.window, *s.child);
  s.Type(dialog.find_fields(), "ab", search::SearchType::kText);
  s.Type(dialog.replacement_fields(), "abab", search::SearchType::kText);
  EXPECT_EQ(dialog.replacement_fields()->preview()->text(), "61 62 61 62");
  EXPECT_TRUE(dialog.ReplaceEverything());
  EXPECT_EQ(s.Content(), "abababab abab");
  EXPECT_EQ(s.messages.back(), "3 occurrences were replaced.");
  // One by one: skip the first, replace the next, then cancel.
  static std::vector<int> answers;
  answers = {3, 1, 0};
  ReplaceDialog::confirm_hook = [](QDialog&) {
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  };
  s.Type(dialog.find_fields(), "abab", search::SearchType::kText);
  s.Type(dialog.replacement_fields(), "x", search::SearchType::kText);
  EXPECT_TRUE(dialog.ReplaceStepwise());
  ReplaceDialog::confirm_hook = nullptr;
  EXPECT_EQ(s.Content(), "abxab abab");  // the overlapping match at 2, after skipping 0
  EXPECT_EQ(s.messages.back(), "1 occurrences were replaced.");
  // Only in the selection, which follows the changed length.
  s.model().Select(0, 5 * 8);
  ReplaceDialog in_selection(*s.window, *s.child);
  in_selection.in_selection_box()->setChecked(true);
  s.Type(in_selection.find_fields(), "b", search::SearchType::kText);
  s.Type(in_selection.replacement_fields(), "", search::SearchType::kText);
  EXPECT_TRUE(in_selection.ReplaceEverything());
  EXPECT_EQ(s.Content(), "axa abab");
  EXPECT_EQ(s.model().selected_end_byte(), 3u);
  // An invalid replacement shows in the preview and beeps.
  s.Type(dialog.replacement_fields(), "zz", search::SearchType::kHex);
  EXPECT_EQ(dialog.replacement_fields()->preview()->text(), "(invalid input)");
  EXPECT_FALSE(dialog.ReplaceEverything());
  Shot(dialog, "replace");
}

TEST(PatternDialog, FillAndInsert) {
  Searching s(std::string(12, '.'));
  s.model().Select(8, 11 * 8);
  PatternDialog fill(*s.window, *s.child, search::FillMode::kOverwrite);
  EXPECT_EQ(fill.total_field()->text(), "10");
  s.Type(fill.fields(), "01 02 03", search::SearchType::kHex);
  EXPECT_EQ(fill.fields()->preview()->text(), "01 02 03");
  fill.accept();
  EXPECT_EQ(s.Content(), std::string(".\x01\x02\x03\x01\x02\x03\x01\x02\x03\x01.", 12));
  // Insert: the total follows the pattern until it is edited; 0 is refused.
  s.model().SetCaret(0);
  QTest::keyClick(s.child->grid(), Qt::Key_Insert);
  PatternDialog insert(*s.window, *s.child, search::FillMode::kInsert);
  s.Type(insert.fields(), "1", search::SearchType::kInt16);
  EXPECT_EQ(insert.total_field()->text(), "2");
  insert.total_field()->setText("0");
  insert.accept();
  EXPECT_EQ(insert.result(), 0);
  insert.total_field()->setText("5");
  insert.accept();
  EXPECT_EQ(s.Content().substr(0, 6), std::string("\0\x01\0\x01\0.", 6));
  Shot(insert, "insert_pattern");
}

TEST(FindInFilesDialog, GroupsPerFileAndNotes) {
  Searching s("needle");
  const auto tree = s.folder / "tree";
  std::filesystem::create_directories(tree / "sub");
  std::ofstream(tree / "a.bin", std::ios::binary) << "xx needle needle";
  std::ofstream(tree / "sub" / "b.bin", std::ios::binary) << "needle";
  std::ofstream(tree / "c.txt", std::ios::binary) << "needle";
  FindInFilesDialog dialog(*s.window);
  dialog.folder_field()->setCurrentText(QString::fromStdString((s.folder / "none").string()));
  s.Type(dialog.fields(), "needle", search::SearchType::kText);
  EXPECT_FALSE(dialog.FindAll());
  EXPECT_EQ(s.messages.back(), "The folder does not exist.");
  dialog.folder_field()->setCurrentText(QString::fromStdString(tree.string()));
  dialog.include_field()->setText("*.bin");
  EXPECT_TRUE(dialog.FindAll());
  FindResultsModel& results = FindPanel::Of(*s.window).model();
  ASSERT_EQ(results.group_count(), 2);
  int total = 0;
  for (int g = 0; g < 2; ++g) total += static_cast<int>(results.group(g)->results.size());
  EXPECT_EQ(total, 3);
  // The include and exclude texts are kept for the next time.
  FindInFilesDialog again(*s.window);
  EXPECT_EQ(again.include_field()->text(), "*.bin");
  Shot(again, "find_in_files");
}

TEST(FindStringsDialog, MinimumAndResults) {
  Searching s(std::string("ab\0cde\0wxyz", 12));
  FindStringsDialog dialog(*s.window, *s.child);
  dialog.min_field()->setText("2");
  EXPECT_FALSE(dialog.Find());
  EXPECT_EQ(s.messages.back(), "The minimum length must be a whole number from 3 to 64.");
  dialog.min_field()->setText("3");
  EXPECT_TRUE(dialog.Find());
  FindPanel& panel = FindPanel::Of(*s.window);
  EXPECT_EQ(panel.model().rowCount(panel.model().index(0, 0)), 2);
  Shot(dialog, "find_strings");
}

}  // namespace
}  // namespace bl::ui
