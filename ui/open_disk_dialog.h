// Open Disk (command 68): the logical disks (partitions and other volumes)
// and the physical disks (whole block devices) with their names, sizes and
// whether they can be opened for writing; disks that cannot be opened at
// all are shown disabled.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "bytestore/storage.h"

class QTreeWidget;

namespace bl::ui {

class MainWindow;
class MdiChild;

struct DiskChoice {
  uint16_t disk_id = 0;  // 0x800 + n logical, 0x8800 + n physical
  std::string path;      // "/dev/sda1"
  std::string text;      // the display name
  uint64_t size = 0;
  bool can_read = false;
  bool can_write = false;
};
std::vector<DiskChoice> ListDiskChoices(const DiskTextLookup& text);

class OpenDiskDialog : public QDialog {
  Q_OBJECT
 public:
  explicit OpenDiskDialog(QWidget* parent);
  const DiskChoice& chosen() const { return chosen_; }
  QTreeWidget* list() const { return list_; }
  void Refresh();
  void accept() override;

 private:
  QTreeWidget* list_;
  std::vector<DiskChoice> choices_;
  DiskChoice chosen_;
};

// Command 68: shows the dialog and opens or activates the chosen disk.
void RunOpenDisk(MainWindow& window);
// The window of the disk: the open one activated, or a new one; a disk
// that refuses writing is opened read-only when the user agrees.
MdiChild* OpenDiskWindow(MainWindow& window, const DiskChoice& disk);

}  // namespace bl::ui
