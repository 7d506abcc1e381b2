#include "ui/file_info_panel.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QTreeWidget>
#include <cstring>

#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "tools/inspector/inspector.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

QString Bytes(uint64_t n) {
  QString grouped = QString::fromStdString(tools::GroupDigits(n));
  if (n < 1024) return grouped;
  return QStringLiteral("%1 (%2)").arg(grouped,
                                       QLocale::system().formattedDataSize(static_cast<qint64>(n)));
}

QString Time(const QDateTime& t) {
  return t.isValid() ? t.toString(Qt::ISODate).replace('T', ' ') : QString();
}

QString Permissions(QFileDevice::Permissions p) {
  const std::pair<QFileDevice::Permission, char> bits[] = {
      {QFileDevice::ReadOwner, 'r'}, {QFileDevice::WriteOwner, 'w'}, {QFileDevice::ExeOwner, 'x'},
      {QFileDevice::ReadGroup, 'r'}, {QFileDevice::WriteGroup, 'w'}, {QFileDevice::ExeGroup, 'x'},
      {QFileDevice::ReadOther, 'r'}, {QFileDevice::WriteOther, 'w'}, {QFileDevice::ExeOther, 'x'}};
  QString out;
  for (const auto& [bit, letter] : bits) out += (p & bit) ? QChar(letter) : QChar('-');
  return out;
}

// The model of a block device as the kernel reports it.
QString DiskModel(const QString& device) {
  QString name = QFileInfo(QFileInfo(device).canonicalFilePath()).fileName();
  for (const QString& path : {QStringLiteral("/sys/class/block/%1/device/model"),
                              QStringLiteral("/sys/class/block/%1/../device/model")}) {
    QFile f(path.arg(name));
    if (f.open(QIODevice::ReadOnly)) return QString::fromUtf8(f.readAll()).trimmed();
  }
  return {};
}

}  // namespace

std::vector<InfoRow> DescribeDocument(Document& document, const std::string& path,
                                      const QString& parser) {
  std::vector<InfoRow> rows;
  const Storage& storage = document.storage();
  const QString name = QString::fromStdString(path.empty() ? storage.name() : path);
  static constexpr const char* kKinds[] = {"lbl_info_Kind_File", "lbl_info_Kind_Disk",
                                           "lbl_info_Kind_Process", "lbl_info_Kind_Untitled",
                                           "lbl_info_Kind_Null"};
  rows.push_back({"lbl_info_Path", name});
  rows.push_back({"lbl_info_Kind", UiText(kKinds[static_cast<int>(storage.kind())])});
  rows.push_back({"lbl_info_Size", Bytes(document.GetSize())});
  if (storage.kind() == StorageKind::kFile || storage.kind() == StorageKind::kDisk) {
    QFileInfo info(name);
    if (info.exists()) {
      if (storage.kind() == StorageKind::kFile)
        rows.push_back({"lbl_info_File_Size", Bytes(info.size())});
      rows.push_back({"lbl_info_Modified", Time(info.lastModified())});
      rows.push_back({"lbl_info_Created", Time(info.birthTime())});
      rows.push_back({"lbl_info_Accessed", Time(info.lastRead())});
      rows.push_back({"lbl_info_Permissions", Permissions(info.permissions())});
      rows.push_back({"lbl_info_Owner", QStringLiteral("%1:%2").arg(info.owner(), info.group())});
    }
  }
  if (storage.kind() == StorageKind::kDisk) {
    rows.push_back({"lbl_info_Sector_Size", QString::number(storage.sector_size())});
    rows.push_back({"lbl_info_Model", DiskModel(name)});
  }
  if (storage.kind() == StorageKind::kProcess) {
    const auto& modules = ProcessModules(storage);
    rows.push_back({"lbl_info_Image", modules.empty()
                                          ? QString()
                                          : QString::fromStdString(modules.front().file_name)});
    rows.push_back({"lbl_info_Regions", QString::number(ProcessRegions(storage).size())});
    rows.push_back({"lbl_info_Modules", QString::number(modules.size())});
  }
  rows.push_back(
      {"lbl_info_Read_Only", UiText(document.IsReadOnly() ? "lbl_info_Yes" : "lbl_info_No")});
  uint64_t edits = 0;
  bool modified = false;
  if (auto* buffer = dynamic_cast<EditBuffer*>(document.edit_layer())) {
    edits = buffer->undo_depth();
    modified = buffer->IsModified();
  }
  rows.push_back({"lbl_info_Edits", QString::fromStdString(tools::GroupDigits(edits))});
  rows.push_back({"lbl_info_Modified_State", UiText(modified ? "lbl_info_Yes" : "lbl_info_No")});
  rows.push_back({"lbl_info_Parser", parser});
  return rows;
}

FileInfoPanel::FileInfoPanel(QWidget* parent) : QDockWidget(UiText("panel_File_Info"), parent) {
  setObjectName(QStringLiteral("panel_File_Info"));
  tree_ = new QTreeWidget(this);
  tree_->setColumnCount(2);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  setWidget(tree_);
}

void FileInfoPanel::Show(const std::vector<InfoRow>& rows) {
  rows_ = rows;
  tree_->clear();
  for (const auto& [key, value] : rows) {
    auto* item = new QTreeWidgetItem(tree_, {UiText(key), value});
    item->setToolTip(1, value);
  }
}

QString FileInfoPanel::Value(const char* key) const {
  for (const auto& [k, value] : rows_) {
    if (std::strcmp(k, key) == 0) return value;
  }
  return {};
}

}  // namespace bl::ui
