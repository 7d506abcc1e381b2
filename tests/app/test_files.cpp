#include "test_files.h"

#include <cstdlib>
#include <filesystem>

#include "platform/atomic_file.h"
#include "tests/support/files.h"

namespace bl::test {

std::string FreshFolder(const std::string& name) {
  const char* home = std::getenv("BYTELOOM_HOME");
  std::filesystem::path base = home && *home ? home : "/tmp/byteloom-app-tests";
  std::filesystem::path p = base / "cases" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

std::string ReadFile(const std::string& path) {
  return ReadFileText(path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  platform::WriteFileAtomically(path, bytes.data(), bytes.size());
}

bool FileExists(const std::string& path) {
  return std::filesystem::exists(path);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    out.push_back(e.path().filename().string());
  }
  return out;
}

}  // namespace bl::test
