// The text and script kinds of the document window in a real main window
// over real files: switching kinds keeps the bytes, edits are saved in the
// encoding and line ends the file had, commands that need the hex view are
// refused, and a parser script edited in its window marks its error line,
// leads there from the output panel and reparses the file it parses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app_paths.h"
#include "app/app_state.h"
#include "app/commands.h"
#include "app/qt/qt_text.h"
#include "app/registry.h"
#include "hexview/qt/byte_grid.h"
#include "hexview/range_marker.h"
#include "tools/search/highlight.h"
#include "ui/inspector_panel.h"
#include "ui/main_window.h"
#include "ui/mdi_child.h"
#include "ui/output_dock.h"
#include "ui/side_panels.h"
#include "ui/structure_dialogs.h"
#include "ui/structure_view.h"
#include "ui/text_editor.h"
#include "ui/tools_controller.h"

namespace bl::ui {
namespace {

namespace fs = std::filesystem;

QApplication* App() {
  static int argc = 1;
  static char name[] = "text_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* a = new QApplication(argc, argv);
    LoadTexts(std::string(BYTELOOM_SOURCE_DIR) + "/resources", "");
    return a;
  }();
  return app;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TextWindow {
  fs::path folder;
  AppState state;
  MemoryRegistry registry;
  std::unique_ptr<MainWindow> window;
  QStringList messages;
  QStringList questions;
  QMessageBox::StandardButton answer = QMessageBox::No;
  QString save_path;

  TextWindow() {
    App();
    folder = fs::path(BYTELOOM_BINARY_DIR) / "tests-ui-text" /
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.LoadState((folder / "state").string());
    window = std::make_unique<MainWindow>(state, registry);
    window->question_hook = [this](const QString& text, QMessageBox::StandardButtons) {
      questions << text;
      return answer;
    };
    window->message_hook = [this](const QString& text) { messages << text; };
    window->file_hook = [this](bool, const QString&) { return QStringList{save_path}; };
    window->resize(1000, 700);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  MdiChild* Open(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    MdiChild* child = window->OpenPath(QString::fromStdString(path.string()));
    QApplication::processEvents();
    return child;
  }
  void Run(uint16_t command, uint16_t argument = 0) {
    window->RunCommand(MakeCommandCode(command, argument));
  }
};

TEST(TextWindow, EditModeKeepsTheBytesAndSavesInTheEncodingAndLineEndsRead) {
  TextWindow w;
  const fs::path path = w.folder / "notes.txt";
  const std::string latin = "caf\xE9\r\nline two\r\n";  // Latin-1 with CRLF
  MdiChild* child = w.Open(path, latin);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->kind(), DocumentKind::kHex);
  w.Run(kCmdEditMode, KindArgument(DocumentKind::kText));
  ASSERT_EQ(child->kind(), DocumentKind::kText);
  TextEditor* editor = child->text_editor();
  ASSERT_TRUE(editor && editor->isVisible());
  EXPECT_FALSE(child->grid()->isVisible());
  EXPECT_EQ(editor->text(), QString::fromUtf8("caf\xC3\xA9\r\nline two\r\n"));
  EXPECT_FALSE(child->modified());
  // Back to hex without an edit changes nothing.
  w.Run(kCmdEditMode, KindArgument(DocumentKind::kHex));
  EXPECT_FALSE(child->modified());
  EXPECT_EQ(child->document().GetSize(), latin.size());
  // A command that needs the hex view is refused in a text window.
  w.Run(kCmdEditMode, KindArgument(DocumentKind::kText));
  w.Run(kCmdGoto);
  EXPECT_EQ(w.messages, QStringList{QtTextOf("msg_File_mode_incorrect")});
  // Typing a new line uses the file's line ends; undo goes to the editor.
  editor->setCursorPosition(1, 8);
  QTest::keyClick(editor, Qt::Key_Return);
  editor->insert(QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
  EXPECT_TRUE(child->modified());
  w.Run(kCmdUndo);
  w.Run(kCmdRedo);
  w.Run(kCmdSave);
  EXPECT_EQ(ReadFile(path), "caf\xE9\r\nline two\r\n\xE9t\xE9\r\n");
  EXPECT_FALSE(child->modified());
  // The hex view shows the saved text; an edit there shows in the text.
  w.Run(kCmdEditMode, KindArgument(DocumentKind::kHex));
  EXPECT_EQ(child->document().GetSize(), latin.size() + 5);
  child->grid()->model().SetCaret(0);
  QTest::keyClicks(child->grid(), "41");
  w.Run(kCmdEditMode, KindArgument(DocumentKind::kScript));
  EXPECT_TRUE(editor->text().startsWith("Aaf"));
  EXPECT_TRUE(editor->lexer());
}

TEST(TextWindow, NewMakesEachKindAndAnUntitledScriptSavesWhereAsked) {
  TextWindow w;
  w.Run(kCmdNew);
  ASSERT_EQ(w.window->Children().size(), 1);
  EXPECT_EQ(w.window->ActiveChild()->kind(), DocumentKind::kHex);
  w.Run(kCmdNew, KindArgument(DocumentKind::kText));
  EXPECT_EQ(w.window->ActiveChild()->kind(), DocumentKind::kText);
  EXPECT_FALSE(w.window->ActiveChild()->text_editor()->lexer());
  w.Run(kCmdNew, KindArgument(DocumentKind::kScript));
  MdiChild* script = w.window->ActiveChild();
  ASSERT_EQ(script->kind(), DocumentKind::kScript);
  EXPECT_EQ(w.window->Children().size(), 3);
  w.Run(kCmdNew, 0x7777);  // names no kind: nothing opens
  EXPECT_EQ(w.window->Children().size(), 3);
  script->text_editor()->insert("print \"hi\";");
  w.save_path = QString::fromStdString((w.folder / "hi.ds").string());
  w.Run(kCmdSave);
  EXPECT_EQ(ReadFile(w.folder / "hi.ds"), "print \"hi\";");
  EXPECT_FALSE(script->modified());
}

// A parser script in the state folder's scripts that claims files starting
// with "TRE".
fs::path WriteTreScript(const std::string& body) {
  const fs::path folder = fs::path(AppStateFolder()) / "scripts" / "test";
  fs::create_directories(folder);
  std::ofstream(folder / "tre.ds") << "@type { return ReadString(0, 3) == \"TRE\"; }\n" << body;
  return folder / "tre.ds";
}

TEST(TextWindow, AScriptErrorIsMarkedAndSavingTheFixedScriptReparses) {
  TextWindow w;
  const fs::path script = WriteTreScript("root: le tre {\n  hex 3 magic;\n  byte count = ;\n}\n");
  MdiChild* data = w.Open(w.folder / "data.tre", "TRE\x02");
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->HasStructure());
  OutputDock& output = w.window->tools().output();
  const QStringList lines = output.PlainText().split('\n');
  int error_line = -1;
  for (int i = 0; i < lines.size() && error_line < 0; ++i) {
    if (lines[i].contains("tre.ds, line 4")) error_line = i;
  }
  ASSERT_GE(error_line, 0) << output.PlainText().toStdString();
  // The report leads to the script, opened as a script with the line marked.
  output.ActivateLine(error_line);
  MdiChild* editor_window = w.window->ActiveChild();
  ASSERT_NE(editor_window, data);
  ASSERT_EQ(editor_window->kind(), DocumentKind::kScript);
  TextEditor* editor = editor_window->text_editor();
  EXPECT_EQ(editor->error_line(), 4);
  int line = 0, index = 0;
  editor->getCursorPosition(&line, &index);
  EXPECT_EQ(line, 3);
  // The file itself fails to parse while the script is parsed again: the
  // open script window marks the line the report names.
  editor->MarkErrorLine(0);
  w.Run(kCmdReparseFile);  // refused: the active window is the script
  EXPECT_TRUE(w.messages.contains(QtTextOf("msg_File_mode_incorrect")));
  w.window->Reparse(data);
  EXPECT_EQ(editor->error_line(), 4);
  // Mending the line and saving offers to reparse; yes parses the file.
  editor->setSelection(3, 0, 3, editor->lineLength(3));
  editor->replaceSelectedText("  byte count;\n");
  w.answer = QMessageBox::Yes;
  w.window->setFocus();
  w.Run(kCmdSave);
  ASSERT_EQ(w.questions.size(), 1);
  EXPECT_TRUE(w.questions.front().contains("tre.ds"));
  EXPECT_TRUE(data->HasStructure()) << output.PlainText().toStdString();
  EXPECT_EQ(ReadFile(script).find("byte count;") != std::string::npos, true);
}

TEST(TextWindow, TheParseMarksSelectsAndHighlightsWhatTheScriptAsked) {
  TextWindow w;
  WriteTreScript(
      "root: le tre {\n  hex 3 magic;\n  byte count;\n  struct pair { byte a; byte b; }\n"
      "  SetMarker(count@this); SelectNode(pair@this); HighlightPattern(\"Q\");\n}\n");
  MdiChild* data = w.Open(w.folder / "data.tre", "TRE\x02QxQ");
  ASSERT_TRUE(data);
  ASSERT_TRUE(data->HasStructure()) << w.window->tools().output().PlainText().toStdString();
  ASSERT_TRUE(data->parse_markers());
  EXPECT_EQ(data->parse_markers()->ranges(), (std::vector<std::pair<uint64_t, uint64_t>>{{3, 4}}));
  StructureView* view = data->structure();
  EXPECT_EQ(view->structure_model()->SpanOf(view->currentIndex()).start_bits, 4u * 8);
  EXPECT_EQ(data->grid()->model().selected_first_byte(), 4u);
  EXPECT_EQ(data->grid()->model().selected_end_byte(), 6u);
  ASSERT_TRUE(search::HighlightOf(data->document()));
  // The inspector shows the selected node's rows.
  w.Run(kCmdInspectorPanel);
  view->setCurrentIndex(view->structure_model()->IndexOfNode(0));  // no node: stays
  const QModelIndex count =
      view->structure_model()->index(1, 0, view->structure_model()->RootIndex());
  view->setCurrentIndex(count);
  QApplication::processEvents();
  QTreeWidget* rows = w.window->side_panels().inspector()->tree();
  QStringList face;
  for (int i = 0; i < 13; ++i) face << rows->topLevelItem(tools::kInspectorRowCount + i)->text(1);
  EXPECT_EQ(face, (QStringList{"count [1]", "byte_node", "3", "3", "4", "1", "02", "2", "2", "",
                               "tre.count [1]", "tre.ds", ""}));
}

// A container of more children than one row may hold shows them in ranges,
// as long arrays do; the caret and SelectNode find a node through them.
TEST(TextWindow, AContainerWithManyChildrenShowsThemInRanges) {
  TextWindow w;
  WriteTreScript(
      "root: le tre {\n  hex 3 magic;\n  while (!eof()) { struct rec { byte a; } }\n"
      "  SelectNode(magic@this);\n}\n");
  std::string bytes = "TRE";
  bytes.resize(3 + 25000, 'z');
  MdiChild* data = w.Open(w.folder / "many.tre", bytes);
  ASSERT_TRUE(data && data->HasStructure()) << w.window->tools().output().PlainText().toStdString();
  StructureView* view = data->structure();
  StructureModel* m = view->structure_model();
  const QModelIndex root = m->RootIndex();
  ASSERT_EQ(m->rowCount(root), 3);  // 25,001 children in three ranges
  const QModelIndex last_range = m->index(2, StructureModel::kName, root);
  EXPECT_EQ(last_range.data().toString(), "[20000 ... 25000]");
  EXPECT_EQ(m->SpanOf(last_range).start_bits, (3 + 19999ull) * 8);
  EXPECT_EQ(m->SpanOf(last_range).size_bits, 5001ull * 8);
  ASSERT_EQ(m->rowCount(last_range), 5001);
  const QModelIndex last = m->index(5000, StructureModel::kName, last_range);
  EXPECT_EQ(last.data().toString(), "rec [5000]");
  EXPECT_EQ(m->SpanOf(last).start_bits, (3 + 24999ull) * 8);
  // The caret's covering node and the first node, through the ranges.
  const QModelIndex at = m->IndexAt(3 + 24999);
  EXPECT_EQ(m->parent(at), last);
  EXPECT_EQ(m->IndexOfNode(m->node_count() - 1), at);
  EXPECT_EQ(m->parent(m->IndexAt(3 + 12345 - 1)).row(), 2345);
  EXPECT_EQ(view->currentIndex(), m->index(0, 0, m->index(0, 0, root)));
  view->FollowCaret(3 + 24999);
  EXPECT_EQ(view->currentIndex(), at);
}

TEST(TextWindow, FindNodeAndGoToNodeSelectTheirNodes) {
  TextWindow w;
  WriteTreScript(
      "root: le tre {\n  hex 3 magic;\n  byte count;\n  struct pair { byte a; byte Count2; }\n"
      "}\n");
  MdiChild* data = w.Open(w.folder / "find.tre", std::string("TRE\x07\x02\x07", 6));
  ASSERT_TRUE(data && data->HasStructure());
  StructureView* view = data->structure();
  StructureModel* m = view->structure_model();
  FindNodeDialog find(view, nullptr);
  auto name_at = [&] {
    return m->index(view->currentIndex().row(), 0, view->currentIndex().parent()).data().toString();
  };
  struct Step {
    const char* text;
    bool values, match_case, whole_word, forward;
    const char* expected;  // the selected row afterwards ("" when nothing is found)
  };
  const Step steps[] = {
      {"count", false, false, false, true, "count [1]"},
      {"count", false, false, false, true, "Count2 [1]"},  // any case, inside a word
      {"count", false, false, false, true, ""},            // past the last: stays
      {"count", false, true, false, false, "count [1]"},   // backward, this case only
      {"count", false, false, true, true, ""},             // whole word: not Count2
      {"7", true, false, false, true, "Count2 [1]"},       // by value: the pair's 7
  };
  view->setCurrentIndex(m->RootIndex());
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    find.text()->setText(s.text);
    find.values()->setChecked(s.values);
    find.names()->setChecked(!s.values);
    find.match_case()->setChecked(s.match_case);
    find.whole_word()->setChecked(s.whole_word);
    const QString before = name_at();
    EXPECT_EQ(find.FindNext(s.forward), *s.expected != 0);
    if (*s.expected == 0) {
      EXPECT_EQ(name_at(), before);
    } else {
      EXPECT_EQ(name_at(), s.expected);
    }
  }
  EXPECT_EQ(data->grid()->model().selected_first_byte(), 5u);  // the node's bytes
  // Go to node: a sibling by the index the view shows.
  view->setCurrentIndex(m->index(0, 0, m->RootIndex()));
  EXPECT_TRUE(GoToNodeIndex(*view, 2));
  EXPECT_EQ(name_at(), "pair [2]");
  EXPECT_FALSE(GoToNodeIndex(*view, 3));
  EXPECT_EQ(name_at(), "pair [2]");
}

// The bundled sample parsed by the bundled PNG script, its chunks in
// the structure view beside the hex view; the window is written to the build
// folder for the documentation, with the script open in a second window.
TEST(TextWindow, TheBundledSampleOpensWithItsChunks) {
  TextWindow w;
  w.window->resize(1180, 760);
  const fs::path sample = fs::path(BYTELOOM_SOURCE_DIR) / "resources" / "samples" / "sample.png";
  MdiChild* child = w.window->OpenPath(QString::fromStdString(sample.string()));
  ASSERT_TRUE(child);
  // (The test runs beside no program folder: the bundled script by its path.)
  if (!child->HasStructure()) {
    w.window->ParseWithScript(child, std::string(BYTELOOM_SOURCE_DIR) + "/scripts/png.ds");
  }
  QApplication::processEvents();
  ASSERT_TRUE(child->HasStructure()) << w.window->tools().output().PlainText().toStdString();
  StructureModel* m = child->structure()->structure_model();
  const QModelIndex root = m->RootIndex();
  ASSERT_GE(m->rowCount(root), 4);
  EXPECT_EQ(m->index(0, 0, root).data().toString(), "signature [0]");
  QStringList types;
  for (int row = 1; row < m->rowCount(root); ++row) {
    types << m->index(1, StructureModel::kValue, m->index(row, 0, root)).data().toString();
  }
  EXPECT_EQ(types.front(), "49 48 44 52");  // IHDR
  EXPECT_EQ(types.back(), "49 45 4E 44");   // IEND
  child->parentWidget()->showMaximized();
  child->structure()->header()->resizeSection(StructureModel::kName, 150);
  child->structure()->header()->resizeSection(StructureModel::kContent, 120);
  child->structure()->expand(m->index(1, 0, root));
  child->structure()->setCurrentIndex(m->index(2, 0, m->index(1, 0, root)));
  QApplication::processEvents();
  QImage image = w.window->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_TRUE(image.save(BYTELOOM_BINARY_DIR "/structure-view.png"));
  // The parser in a script window, an error line marked.
  MdiChild* script = w.window->ShowScriptLine(QString::fromStdString(child->parser_script()), 7);
  script->text_editor()->setCursorPosition(0, 0);
  ASSERT_TRUE(script && script->kind() == DocumentKind::kScript);
  script->parentWidget()->showMaximized();
  w.window->tools().output().AppendLine("Error at png.ds, line 7, main()", Emphasis::kMismatch);
  if (!w.window->tools().output().isVisible()) w.window->tools().ToggleOutputPanel();
  QApplication::processEvents();
  EXPECT_TRUE(w.window->grab().toImage().save(BYTELOOM_BINARY_DIR "/script-editor.png"));
}

TEST(OutputDock, ErrorLinesLeadToTheirPlaceAndOnlyTheLastLinesAreKept) {
  struct Case {
    const char* text;
    const char* file;
    int line;
  };
  const Case cases[] = {
      {"Error at /s/a.ds, line 12, main()", "/s/a.ds", 12},
      {"Error at b, c.ds, line 3", "b, c.ds", 3},
      {"Script error at x.ds, line 7", "x.ds", 7},
      {"Error at line 3", "", 0},
      {"print output", "", 0},
      {"Error at a.ds, line 0", "", 0},
  };
  for (const Case& c : cases) {
    QString file;
    int line = 0;
    const bool found = ErrorLocation(QString::fromLatin1(c.text), &file, &line);
    EXPECT_EQ(found, c.line != 0) << c.text;
    if (found) {
      EXPECT_EQ(file, QString::fromLatin1(c.file));
      EXPECT_EQ(line, c.line);
    }
  }
  App();
  OutputDock dock(nullptr);
  for (int i = 0; i < OutputDock::kKeptLines + 10; ++i) {
    dock.AppendLine(std::to_string(i), Emphasis::kNormal);
  }
  const QStringList lines = dock.PlainText().split('\n');
  EXPECT_EQ(lines.size(), OutputDock::kKeptLines);
  EXPECT_EQ(lines.front(), "10");
}

}  // namespace
}  // namespace bl::ui
