#include "ui/external_change.h"

#include <QMessageBox>

#include "app/document_open.h"
#include "app/qt/qt_text.h"
#include "base/error.h"
#include "ui/window_host.h"

namespace bl::ui {

bool AskAboutExternalChange(WindowHost& host, Document& document, const ReloadTarget& target,
                            SaveMode* mode) {
  if (CheckExternalChange(document) == ExternalChange::kNone) return true;
  switch (
      host.Ask(QtTextOf("msg_File_Changed_Outside").arg(QString::fromStdString(target.path)),
               QMessageBox::Yes | QMessageBox::No | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      AcceptExternalChange(document);
      return true;
    case QMessageBox::No:
      *mode = SaveMode::kSaveAs;
      return true;
    case QMessageBox::Discard:
      ReloadDocument(host, target);
      return false;
    default:
      return false;
  }
}

bool ReloadDocument(WindowHost& host, const ReloadTarget& target) {
  if (target.path.empty()) return false;
  if (target.modified && host.Ask(QtTextOf("msg_Reload_Drops_Edits").arg(target.name),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return false;
  }
  OpenedDocument opened;
  std::string message;
  if (!Guard([&] { opened = OpenDocument(OpenRequest::File(target.path)); }, &message)) {
    host.Message(QString::fromStdString(message));
    return false;
  }
  target.show(std::move(opened.document));
  return true;
}

}  // namespace bl::ui
