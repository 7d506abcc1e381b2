#include "platform/tempfile.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <vector>

#include "platform/paths.h"

namespace bl::platform {

TempFile CreateTempFile(int* error) {
  TempFile result;
  std::string folder = TempFolder();
  if (folder.empty()) {
    if (error) *error = errno ? errno : ENOENT;
    return result;
  }
  std::string pattern = folder + "/tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return result;
  }
  result.handle = FileHandle(fd);
  result.path = name.data();
  return result;
}

}  // namespace bl::platform
