// The one QApplication of a widget test program, made on first use with the
// program's name (the offscreen platform comes from QT_QPA_PLATFORM).
#pragma once

#include <QApplication>
#include <string>

namespace bl::test {

inline QApplication* TestApp(const char* program) {
  static int argc = 1;
  static std::string name = program;
  static char* argv[] = {name.data(), nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

}  // namespace bl::test
