#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/file.h"

namespace bl::platform {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

void SetEnvironment(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return ".";
  std::string path(buffer.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

static std::string StripSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string StateFolder() {
  std::string home = Environment("BYTELOOM_HOME");
  if (!home.empty()) return StripSlash(home);
  std::string config = Environment("XDG_CONFIG_HOME");
  if (!config.empty()) return StripSlash(config) + "/byteloom";
  std::string user = Environment("HOME");
  if (user.empty()) {
    if (const struct passwd* pw = ::getpwuid(::getuid())) user = pw->pw_dir;
  }
  if (user.empty()) user = "/tmp";
  return StripSlash(user) + "/.config/byteloom";
}

// Creates every missing folder of an absolute or relative path.
static bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!MakeDirectory(path.substr(0, i))) return false;
    }
  }
  return true;
}

std::string TempFolder() {
  std::string temp = StateFolder() + "/temp";
  if (!MakeFolders(temp)) return std::string();
  return temp;
}

}  // namespace bl::platform
