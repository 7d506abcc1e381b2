#include "ui/external_change.h"

#include <QMessageBox>

#include "app/qt/qt_text.h"
#include "ui/window_host.h"

namespace bl::ui {

bool AskAboutExternalChange(WindowHost& host, Document& document, const QString& path,
                            SaveMode* mode) {
  if (CheckExternalChange(document) == ExternalChange::kNone) return true;
  switch (host.Ask(QtTextOf("msg_File_Changed_Outside").arg(path),
                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      AcceptExternalChange(document);
      return true;
    case QMessageBox::No:
      *mode = SaveMode::kSaveAs;
      return true;
    default:
      return false;
  }
}

}  // namespace bl::ui
