// The file information panel ("panel_File_Info"): what the active document
// is (path, size, times, permissions, owner; for disks the sector size and
// model, for processes the image and the number of regions) and what has
// been done to it (the edits, the parser script).
#pragma once

#include <QDockWidget>
#include <QString>
#include <utility>
#include <vector>

class QTreeWidget;

namespace bl {
class Document;
}

namespace bl::ui {

// One row: a text key and the value.
using InfoRow = std::pair<const char*, QString>;

// The rows for a document opened from path (empty for an untitled one);
// parser: the script that parsed it (empty for none).
std::vector<InfoRow> DescribeDocument(Document& document, const std::string& path,
                                      const QString& parser);

class FileInfoPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit FileInfoPanel(QWidget* parent);
  // Shows the rows (an empty list: no document).
  void Show(const std::vector<InfoRow>& rows);
  QTreeWidget* tree() const { return tree_; }
  // The value of the row with the text key, or a null string.
  QString Value(const char* key) const;

 private:
  QTreeWidget* tree_;
  std::vector<InfoRow> rows_;
};

}  // namespace bl::ui
