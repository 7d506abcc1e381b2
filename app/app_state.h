// The shell's state: the text tables, the record and list stores, the
// bookmarks, the key bindings and the application events, with the start-up
// and exit sequences that read and write the state files.
//
// Start-up: LoadTexts (default texts, "_g_app_name", the language file), then
// LoadState: the list file is read and kEventListsLoaded broadcast with the
// list store; the bookmark file is read; the record file is read and
// kEventRecordsLoaded broadcast with the record store; the key bindings are
// built.
// Exit (SaveState): kEventBeforeSaving; the record file; the list file; the
// toolbar image file; the bookmark file; the registry value "Version".  A
// file that cannot be written is reported and the rest of the sequence goes
// on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app_events.h"
#include "app/app_paths.h"
#include "app/bookmarks.h"
#include "app/commands.h"
#include "app/list_store.h"
#include "app/record_store.h"

namespace bl {

class Registry;

// The version text written to "Version".
const char* ProgramVersion();

// Reads "strings.csv" of the program folder, defines "_g_app_name" as
// "Byteloom", then reads "<language>.csv" when language names one.  Answers
// false when the default texts could not be read (lookups then show
// "[Not found]").
bool LoadTexts(const std::string& program_folder, const std::string& language);

class AppState {
 public:
  RecordStore records;
  ListStore lists;
  BookmarkList bookmarks;
  KeyBindings bindings;
  AppEvents events;
  // Writes the toolbar image file (the UI owns its layout); may be empty.
  std::function<bool(const std::string& path)> save_toolbar_images;

  // The whole start-up: the texts of the program folder in the language
  // that the registry names, the value "Version", then LoadState.
  void StartUp(Registry& registry, const std::string& program_folder = AppProgramFolder(),
               const std::string& state_folder = AppStateFolder());
  // state_folder is created when missing.
  void LoadState(const std::string& state_folder);
  // Answers the messages of the steps that failed (empty when all went well).
  std::vector<std::string> SaveState(Registry* registry);
  // Writes the record file at once (after a change that must survive a crash).
  bool SaveRecordsNow(std::string* error = nullptr);
  // Replaces the key bindings (the preferences' OK) and writes the record
  // file at once.
  bool ReplaceBindings(const BindingTree& edited);

  const StateFiles& files() const { return files_; }
  bool accelerator_error() const { return accelerator_error_; }

 private:
  StateFiles files_;
  bool accelerator_error_ = false;
};

}  // namespace bl
