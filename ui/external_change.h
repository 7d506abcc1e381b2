// The question before saving over a file that another program changed since
// the document opened or last saved it.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "bytestore/document.h"
#include "bytestore/saving.h"

namespace bl::ui {

class WindowHost;

// The window whose file may be opened again.
struct ReloadTarget {
  std::string path;
  QString name;   // what the questions call it
  bool modified;  // the document has edits that a reload drops
  // Shows the opened document in the window in place of the old one.
  std::function<void(DocumentRef)> show;
};

// Asks whether to overwrite the changed file (Yes), save under another name
// (No: *mode becomes Save As), reload the file in the window (Discard: see
// ReloadDocument) or go on editing (Cancel).  Answers true when the save goes
// on: at once when nothing changed; false after a reload or a cancel.
bool AskAboutExternalChange(WindowHost& host, Document& document, const ReloadTarget& target,
                            SaveMode* mode);

// Opens the window's file again through the shell's opening step and hands
// it to target.show.  A modified document asks first.  False (the document
// kept) when the user declined or the file could not be opened.
bool ReloadDocument(WindowHost& host, const ReloadTarget& target);

}  // namespace bl::ui
