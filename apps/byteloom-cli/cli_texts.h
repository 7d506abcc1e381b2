// Texts of the text table for the subcommands that print the dialogs'
// messages: the default texts are read from the program folder the first
// time one is asked for.
#pragma once

#include "app/app_paths.h"
#include "app/text_table.h"

namespace bl::cli {

inline const char* CliText(const char* key) {
  static const bool loaded = [] {
    if (DefaultTexts().size() == 0) {
      LoadDefaultTexts(TextFilePath(AppProgramFolder(), kDefaultTextName));
    }
    return true;
  }();
  (void)loaded;
  return TextOf8(key);
}

}  // namespace bl::cli
