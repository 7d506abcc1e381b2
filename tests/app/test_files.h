// Helpers of the shell tests: a private folder per test and whole-file I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bl::test {

// A fresh, empty folder under the test's BYTELOOM_HOME (or /tmp).
std::string FreshFolder(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}
bool FileExists(const std::string& path);
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace bl::test
