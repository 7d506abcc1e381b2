#include "app/app_state.h"

#include "app/registry.h"
#include "app/text_table.h"
#include "base/format.h"
#include "platform/atomic_file.h"

#ifndef BYTELOOM_VERSION
#define BYTELOOM_VERSION "0.1.0"
#endif

namespace bl {

const char* ProgramVersion() {
  return BYTELOOM_VERSION;
}

bool LoadTexts(const std::string& program_folder, const std::string& language) {
  bool ok = LoadDefaultTexts(TextFilePath(program_folder, kDefaultTextName));
  DefineText("_g_app_name", kAppName);
  if (IsValidLanguageName(language)) LoadLanguageTexts(TextFilePath(program_folder, language));
  return ok;
}

void AppState::StartUp(Registry& registry, const std::string& program_folder,
                       const std::string& state_folder) {
  LoadTexts(program_folder, ReadLanguage(registry));
  registry.SetString(kRegVersion, ProgramVersion());
  LoadState(state_folder);
}

void AppState::LoadState(const std::string& state_folder) {
  platform::MakeFolders(state_folder);
  files_ = StateFilePaths(state_folder, AppName());
  lists.Load(files_.history);
  events.Broadcast(kEventListsLoaded, &lists);
  bookmarks.Load(files_.bookmark);
  records.Load(files_.config);
  events.Broadcast(kEventRecordsLoaded, &records);
  accelerator_error_ = !bindings.Rebuild(records);
}

std::vector<std::string> AppState::SaveState(Registry* registry) {
  std::vector<std::string> failures;
  auto report = [&](bool ok, const std::string& path, const std::string& error) {
    if (!ok) failures.push_back(Format("Cannot write \"%s\".\n%s", path.c_str(), error.c_str()));
  };
  events.Broadcast(kEventBeforeSaving, &records);
  std::string error;
  report(records.Save(files_.config, &error), files_.config, error);
  report(lists.Save(files_.history, &error), files_.history, error);
  if (save_toolbar_images) report(save_toolbar_images(files_.icons), files_.icons, "");
  report(bookmarks.Save(files_.bookmark, &error), files_.bookmark, error);
  if (registry) {
    registry->SetString(kRegVersion, ProgramVersion());
    registry->Flush();
  }
  return failures;
}

bool AppState::SaveRecordsNow(std::string* error) {
  return records.Save(files_.config, error);
}

bool AppState::ReplaceBindings(const BindingTree& edited) {
  accelerator_error_ = !bindings.Replace(edited, records);
  return SaveRecordsNow();
}

}  // namespace bl
