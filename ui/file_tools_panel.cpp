#include "ui/file_tools_panel.h"

#include <QAction>
#include <QGridLayout>
#include <QToolButton>

#include "app/commands.h"
#include "ui/ui_text.h"

namespace bl::ui {

const std::vector<uint16_t>& FileToolsPanel::Commands() {
  static const std::vector<uint16_t> commands = {
      kCmdCompareFiles,        kCmdCalculateChecksum,
      kCmdConcatenateFiles,    kCmdSplitAFile,
      kCmdFindInFiles,         kCmdFindStrings,
      kCmdFillPattern,         kCmdInsertOverwritePattern,
      kCmdInsertOverwriteFile, kCmdSaveSelectionToFile,
      kCmdTypeConverter,       kCmdCalculator};
  return commands;
}

FileToolsPanel::FileToolsPanel(QWidget* parent, const std::function<QAction*(uint16_t)>& action)
    : QDockWidget(UiText("panel_File_Tools"), parent) {
  setObjectName(QStringLiteral("panel_File_Tools"));
  auto* body = new QWidget(this);
  auto* grid = new QGridLayout(body);
  int i = 0;
  for (uint16_t command : Commands()) {
    auto* button = new QToolButton(body);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (QAction* a = action ? action(command) : nullptr) {
      button->setDefaultAction(a);  // text, icon and enabled state follow the menu item
    } else {
      button->setEnabled(false);
    }
    grid->addWidget(button, i / 2, i % 2);
    buttons_.push_back({command, button});
    ++i;
  }
  grid->setRowStretch(i / 2 + 1, 1);
  setWidget(body);
}

QToolButton* FileToolsPanel::button(uint16_t command) const {
  for (const auto& [c, b] : buttons_) {
    if (c == command) return b;
  }
  return nullptr;
}

}  // namespace bl::ui
