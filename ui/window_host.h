// What the document windows, the panels and the preferences pages ask of the
// window that holds them: questions and messages, file choices, long jobs on
// the worker, the program's state and the settings shared by every view.
// MainWindow implements it; a test can stand in a small fake.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/registry.h"
#include "hexview/view_settings.h"
#include "ui/structure_model.h"

class QAction;
class QWidget;

namespace bl {
class Document;
}

namespace bl::ui {

class MdiChild;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // The window that dialogs and panels are parented on.
  virtual QWidget* window_widget() = 0;
  virtual AppState& state() = 0;
  virtual Registry& registry() = 0;

  // (An override repeats these default arguments.)  The box is titled with the application name
  // unless a title is given.
  virtual QMessageBox::StandardButton Ask(const QString& text, QMessageBox::StandardButtons buttons,
                                          const QString& title = {}) = 0;
  virtual void Message(const QString& text, const QString& title = {}) = 0;
  // A file dialog; empty when cancelled.
  virtual QStringList AskFiles(bool save, const QString& title, bool multiple = false) = 0;
  // Runs fn on the worker thread with the progress dialog; the document's
  // progress feeds the bar.  Answers false with the message when it raised.
  virtual bool RunLong(const std::function<void()>& fn, Document* progress,
                       std::string* message) = 0;

  // The document windows: the active one (or null) and all of them.
  virtual MdiChild* ActiveChild() const = 0;
  virtual QList<MdiChild*> Children() const = 0;
  // Runs fn on the UI thread from a job of RunLong and waits for it.
  virtual void RequestOnUiThread(const std::function<void()>& fn) = 0;
  // A document window's title, position or content changed.
  virtual void ChildChanged(MdiChild* child) = 0;
  virtual void AddRecentFile(const std::string& path) = 0;
  // The window that shows the document named name (a path, or the name of an
  // untitled one); with open_file a file not open yet is opened.  Null when
  // there is none.
  virtual MdiChild* ShowDocument(const std::string& name, bool open_file) = 0;
  // The menu action of a command, for the context menus (null if none).
  virtual QAction* CommandAction(uint16_t number) const = 0;
  // Runs a binding of the focused view for the key; true when it was one.
  virtual bool RunViewKey(uint32_t key_code) = 0;
  // The key bindings changed: the shortcuts follow.
  virtual void RebuildShortcuts() = 0;

  // Settings shared by every hex view.
  virtual hexview::ViewSettings ViewSettingsFor(bool popup) const = 0;
  virtual void StoreViewSettings(bool popup, const hexview::ViewSettings& settings,
                                 MdiChild* from) = 0;
  // Colours or fonts changed: every view redraws.
  virtual void ViewStyleChanged() = 0;

  // The display options a new structure view starts with, and the last
  // choice made in any view (stored for the next new one).
  virtual StructureOptions StructureOptionsForNewViews() const { return {}; }
  virtual void StoreStructureOptions(const StructureOptions&) {}
  // A script window saved its script to path (the windows it parses may
  // reparse).
  virtual void ScriptSaved(const std::string&) {}
};

}  // namespace bl::ui
