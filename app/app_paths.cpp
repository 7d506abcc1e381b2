#include "app/app_paths.h"

#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace bl {

std::string AppProgramFolder() {
  std::string folder = platform::ProgramFolder();
  std::error_code ec;
  std::filesystem::path base(folder);
  std::filesystem::path shared = base / ".." / "share" / "byteloom";
  if (!std::filesystem::exists(base / "strings.csv", ec) &&
      std::filesystem::exists(shared / "strings.csv", ec)) {
    return shared.lexically_normal().string();
  }
  return folder;
}

std::string AppStateFolder() {
  return platform::StateFolder();
}

StateFiles StateFilePaths(const std::string& state_folder, const std::string& app_name) {
  std::string base = state_folder;
  base.append("/").append(app_name);
  auto with = [&](const char* extension) { return std::string(base).append(extension); };
  return {with(".config"), with(".history"), with(".bookmark"), with(".icons")};
}

std::string TextFilePath(const std::string& program_folder, const std::string& name) {
  std::string path = program_folder;
  path.append("/").append(name).append(".csv");
  return path;
}

}  // namespace bl
