// The compare panel ("panel_Compare"): one row per record of the last block
// comparison (running number, kind, both documents' addresses and sizes,
// with "," between groups of three digits), and the buttons that walk the
// results, clear them, compare again and open the compare dialog.
#pragma once

#include <QDockWidget>
#include <functional>
#include <vector>

#include "tools/compare/compare.h"

class QTreeWidget;
class QToolButton;

namespace bl::ui {

class ComparePanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit ComparePanel(QWidget* parent);

  void Begin();  // a comparison began: the rows go
  void AddRecords(const std::vector<compare::CompareRecord>& records);
  void Clear();
  int row_count() const;
  int current_row() const;
  // Selects a row (and tells the listener); out-of-range rows are ignored.
  void SelectRow(int row);

  // The walking buttons in order: first, previous, next, last.
  enum class Step { kFirst, kPrevious, kNext, kLast };
  void Walk(Step step);

  // Told when a row is selected: its record.
  std::function<void(const compare::CompareRecord&)> on_record;
  // Told for a walking step when there are no rows (byte-by-byte mode).
  std::function<void(Step step)> on_step;
  std::function<void()> on_clear;
  std::function<void()> on_compare_again;
  std::function<void()> on_compare_files;

 private:
  QTreeWidget* list_;
  std::vector<compare::CompareRecord> records_;
};

}  // namespace bl::ui
