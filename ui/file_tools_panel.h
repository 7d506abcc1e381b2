// The file tools panel ("panel_File_Tools"): one button for each tool of the
// Tools and Search menus, enabled as the menu items are.
#pragma once

#include <QDockWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QToolButton;

namespace bl::ui {

class FileToolsPanel : public QDockWidget {
  Q_OBJECT

 public:
  // The commands the panel offers, in its order.
  static const std::vector<uint16_t>& Commands();

  // action: the menu action of a command (null when the window has none).
  FileToolsPanel(QWidget* parent, const std::function<QAction*(uint16_t)>& action);
  QToolButton* button(uint16_t command) const;

 private:
  std::vector<std::pair<uint16_t, QToolButton*>> buttons_;
};

}  // namespace bl::ui
