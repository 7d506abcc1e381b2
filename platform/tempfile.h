// Temporary files: new, uniquely named files with the prefix "tmp" in the
// state folder's temporary folder.
#pragma once

#include <string>

#include "platform/file.h"

namespace bl::platform {

struct TempFile {
  FileHandle handle;  // open for reading and writing
  std::string path;
};

// Creates an empty temporary file; on failure the handle is invalid and
// *error holds the system's code.
TempFile CreateTempFile(int* error);

}  // namespace bl::platform
