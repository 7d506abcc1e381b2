// The question before saving over a file that another program changed since
// the document opened or last saved it.
#pragma once

#include <QString>

#include "bytestore/saving.h"

namespace bl::ui {

class WindowHost;

// Asks whether to overwrite the changed file (Yes), save under another name
// (No: *mode becomes Save As) or go on editing (Cancel: answers false).
// Answers true at once when nothing changed.
bool AskAboutExternalChange(WindowHost& host, Document& document, const QString& path,
                            SaveMode* mode);

}  // namespace bl::ui
