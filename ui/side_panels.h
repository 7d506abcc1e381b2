// The side panels of the main window that follow the active document or
// stand on their own: the inspector, the type converter, the calculator,
// the explorer, file information and file tools; and printing and help.
// The main window owns one SidePanels and forwards its commands and the
// changes of the active document to it.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/record_id.h"

class QDockWidget;
class QMainWindow;

namespace bl::ui {

class CalculatorPanel;
class ExplorerPanel;
class FileInfoPanel;
class FileToolsPanel;
class InspectorPanel;
class MdiChild;
class TypeConverterPanel;
class WindowHost;

// The favourite folders of the explorer panel (a list of the ".history" file).
inline constexpr RecordId kFavouriteFoldersList =
    RecordIdFromGuid("8c1d2e3f-4a5b-4c6d-9e7f-0a1b2c3d4e5f");

class SidePanels : public QObject {
  Q_OBJECT

 public:
  SidePanels(QMainWindow* window, WindowHost* host);
  ~SidePanels() override;

  // The panels in a fixed order (the stored layout names them by place).
  std::vector<QDockWidget*> Docks() const;
  // Commands 75, 77, 79, 80, 81 and 90 show or hide their panel.
  static bool IsPanelCommand(uint16_t command);
  void Toggle(uint16_t command);
  bool IsShown(uint16_t command) const;

  // The active document window changed (null: none), or its caret,
  // selection or content did.
  void ActiveChildChanged(MdiChild* child);
  void ChildChanged(MdiChild* child);
  // The inspector shows the structure view's selected node, or the bytes.
  void ShowNodeFace(MdiChild& child);

  // Print (command 18): a print preview of the selection, or of the whole
  // document, from which the user prints or writes a PDF file.
  void Print(MdiChild* child);
  // Help > Contents, Home Page and Scripts Online (91-93) in the desktop's browser.
  void OpenHelp(uint16_t command);
  // The text of Help > About: the version and the libraries with their licences.
  static QString AboutText(const QString& version);

  InspectorPanel* inspector() const { return inspector_; }
  CalculatorPanel* calculator() const { return calculator_; }
  TypeConverterPanel* converter() const { return converter_; }
  ExplorerPanel* explorer() const { return explorer_; }
  FileInfoPanel* file_info() const { return file_info_; }
  FileToolsPanel* file_tools() const { return file_tools_; }

 private:
  class ChildTarget;
  QDockWidget* PanelOf(uint16_t command) const;
  void RefreshInfo();

  QMainWindow* window_;
  WindowHost* host_;
  InspectorPanel* inspector_;
  CalculatorPanel* calculator_;
  TypeConverterPanel* converter_;
  ExplorerPanel* explorer_;
  FileInfoPanel* file_info_;
  FileToolsPanel* file_tools_;
  QPointer<MdiChild> active_;
  std::unique_ptr<ChildTarget> target_;
};

}  // namespace bl::ui
