#include "app/app_paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace bl {
namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
}  // namespace

std::string AppProgramFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  std::filesystem::path folder = exe.parent_path();
  std::filesystem::path shared = folder / ".." / "share" / "byteloom";
  if (!std::filesystem::exists(folder / "strings.csv", ec) &&
      std::filesystem::exists(shared / "strings.csv", ec)) {
    return shared.lexically_normal().string();
  }
  return folder.string();
}

std::string AppStateFolder() {
  std::string home = Env("BYTELOOM_HOME");
  if (!home.empty()) return home;
  std::string xdg = Env("XDG_CONFIG_HOME");
  if (!xdg.empty()) return (std::filesystem::path(xdg) / "byteloom").string();
  const char* user = std::getenv("HOME");
  std::filesystem::path base(user && *user ? user : ".");
  return (base / ".config" / "byteloom").string();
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
