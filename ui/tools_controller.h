// The file tools in the main window: the comparison pair with its compare
// panel, byte-by-byte difference marks and synchronised scrolling; the
// checksum, split and concatenate dialogs and their jobs on the worker; and
// the output panel that the tools write to.  The engines live in tools/;
// this class only asks, runs and shows.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "hexview/view_interfaces.h"
#include "tools/checksum/algorithms.h"
#include "tools/compare/compare_pair.h"

class QDockWidget;

namespace bl::ui {

class ByteGrid;
class ComparePanel;
class WindowHost;
class MdiChild;
class OutputDock;

class ToolsController : public QObject {
  Q_OBJECT

 public:
  explicit ToolsController(WindowHost& main);
  ~ToolsController() override;

  std::vector<QDockWidget*> Docks() const;
  ComparePanel& compare_panel() { return *panel_; }
  OutputDock& output() { return *output_; }
  compare::ComparePair& pair() { return pair_; }
  // Whether a checkable command's item shows a check mark.
  bool IsChecked(uint16_t command) const;

  // The commands.
  void CompareFiles();
  void CompareAgain();
  void ToggleComparePanel();
  void ToggleOutputPanel();
  void ClearOutput();
  void ToggleSyncScroll();
  void CalculateChecksum();
  void SplitFile();
  void ConcatenateFiles();

  // Starts a comparison of two document windows (the dialog's Compare).
  // Answers false when nothing started (the same document twice).
  bool Compare(MdiChild* first, MdiChild* second, const compare::CompareSettings& settings);
  // Byte by byte: moves both views to the next, previous, first or last
  // difference from the active view's caret.
  void StepDifference(int step);
  // A document window changed: in byte-by-byte mode the partner's marks
  // follow its edits.
  void ChildChanged(MdiChild* child);
  // Selects a record's ranges in both views and scrolls them to it.
  void ShowRecord(const compare::CompareRecord& record);

 private:
  class DifferenceMarker;

  MdiChild* ChildOf(const Document* document) const;
  void PairChanged();
  void AttachMarkers();
  void DetachMarkers();
  void SyncFrom(ByteGrid* grid);
  void RunBlocks();
  void Report(bool ok, const std::string& message);
  void LoadCustom();
  void StoreCustom();
  void StoreSettings();
  QStringList History(uint32_t list) const;
  void Remember(uint32_t list, const QString& entry);

  WindowHost& main_;
  ComparePanel* panel_;
  OutputDock* output_;
  compare::ComparePair pair_;
  compare::CompareSettings settings_;
  std::vector<std::pair<QPointer<ByteGrid>, std::unique_ptr<DifferenceMarker>>> markers_;
  std::vector<QMetaObject::Connection> sync_links_;
  bool sync_scroll_ = false;
  bool syncing_ = false;
  uint64_t last_step_ = compare::kNoDifference;  // the difference a step showed last
  int split_unit_ = 0;
  checksum::CustomCrcSettings custom_ = checksum::CustomCrcSettings::Defaults();
  std::vector<std::string> checked_;  // the algorithms checked last time
};

}  // namespace bl::ui
