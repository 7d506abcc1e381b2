// byteloom: the desktop editor.  For now a main window with one document
// window per file named on the command line, each showing the file's first
// bytes as a hex dump read through a Document (opened read-only).
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <cstdio>
#include <string>

#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/dump.h"

namespace {

constexpr uint64_t kShownBytes = 64 * 1024;

// The dump of the file's first bytes, or the message that opening it raised.
QString DumpText(const std::string& path, bool* ok) {
  std::string text;
  std::string message;
  *ok = bl::Guard(
      [&] {
        bl::DocumentRef document = bl::CreateDocument(bl::OpenFileStorage(path, false));
        bl::DumpDocument(*document, 0, kShownBytes,
                         [&](std::string_view lines) { text.append(lines); });
        if (document->GetSize() > kShownBytes) text += "...\n";
      },
      &message);
  return QString::fromStdString(*ok ? text : message);
}

void AddDocumentWindow(QMdiArea* area, const QString& path) {
  bool ok = false;
  QString text = DumpText(path.toStdString(), &ok);
  if (!ok) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  auto* view = new QPlainTextEdit;
  view->setObjectName("ZQMDIChild");
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view->setPlainText(text);
  QMdiSubWindow* window = area->addSubWindow(view);
  window->setWindowTitle(QFileInfo(path).fileName());
  window->resize(720, 420);
  window->show();
}

}  // namespace

int main(int argc, char** argv) {
  // Help needs no display.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      std::printf(
          "Usage: byteloom [options] [FILE...]\n"
          "Byteloom: a hex editor for files, disks and process memory.\n\n"
          "Options:\n"
          "  -h, --help  Displays help on commandline options.\n\n"
          "Arguments:\n"
          "  FILE        Files to open (read-only for now).\n");
      return 0;
    }
  }
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Byteloom");
  QApplication::setApplicationName("Byteloom");
  QCommandLineParser parser;
  parser.setApplicationDescription("Byteloom: a hex editor for files, disks and process memory.");
  parser.addHelpOption();
  parser.addPositionalArgument("files", "Files to open (read-only for now).", "[FILE...]");
  parser.process(app);

  QMainWindow window;
  window.setObjectName("ZQMainWnd");
  window.setWindowTitle("Byteloom");
  auto* area = new QMdiArea(&window);
  window.setCentralWidget(area);
  for (const QString& path : parser.positionalArguments()) AddDocumentWindow(area, path);
  area->tileSubWindows();
  window.statusBar()->showMessage(QString("%1 file(s)").arg(parser.positionalArguments().size()));
  window.resize(1000, 700);
  window.show();
  return QApplication::exec();
}
