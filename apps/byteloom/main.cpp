// byteloom: the desktop editor.  Starts the shell (texts, state files, key
// bindings), shows the main window and opens the files named on the command
// line.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/qt/qt_registry.h"
#include "app/qt/qt_text.h"
#include "app/registry.h"
#include "app/text_table.h"
#include "ui/command_icons.h"
#include "ui/main_window.h"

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
          "  FILE        Files to open.\n");
      return 0;
    }
  }
  QApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Byteloom");
  QApplication::setApplicationName("Byteloom");
  QApplication::setDesktopFileName("byteloom");
  QApplication::setWindowIcon(bl::ui::AppIcon());
  QCommandLineParser parser;
  parser.setApplicationDescription("Byteloom: a hex editor for files, disks and process memory.");
  parser.addHelpOption();
  parser.addPositionalArgument("files", "Files to open.", "[FILE...]");
  parser.process(app);

  bl::QtRegistry registry;
  bl::AppState state;
  state.StartUp(registry);
  bl::InstallQtTranslation(bl::ReadLanguage(registry));

  int status = 0;
  {
    bl::ui::MainWindow window(state, registry);
    if (state.accelerator_error())
      window.Message(QString::fromLatin1(bl::kAcceleratorErrorText),
                     QString::fromLatin1(bl::kAcceleratorErrorTitle));
    window.show();
    for (const QString& path : parser.positionalArguments()) window.OpenPath(path);
    state.events.Broadcast(bl::kEventStarted);
    status = QApplication::exec();
  }
  return status;
}
