// byteloom: the desktop editor.
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Byteloom");
  QApplication::setApplicationName("Byteloom");
  QMainWindow window;
  window.setObjectName("ZQMainWnd");
  window.setCentralWidget(new QMdiArea(&window));
  window.resize(1000, 700);
  window.show();
  return QApplication::exec();
}
