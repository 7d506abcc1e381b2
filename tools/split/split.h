// Splitting a file into numbered part files and concatenating files into
// one.  The checks run first, in the order the dialogs report them (each
// answers the text key of its message, or null); the jobs then copy through
// the documents, inside the system (copy_file_range) where the source is an
// unedited file.  A cancelled or failed job leaves what it wrote in place.
//
// Existing files: the checks list the part or output files that already
// exist, so that the dialog can ask before they are overwritten (the
// command line refuses unless told to overwrite).  A part or output file
// that is one of the inputs is refused ("msg_Output_Is_Input"), since
// writing it would destroy the bytes being copied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bytestore/document.h"

namespace bl::split {

// The units of the part size: bytes, kilobytes, megabytes, gigabytes.
inline constexpr uint64_t kUnits[] = {1, 1024, 1048576, 1073741824};
inline constexpr uint32_t kUnitCount = 4;
inline constexpr uint32_t kMaxParts = 1024;

struct SplitPlan {
  uint64_t source_size = 0;
  uint64_t part_size = 0;
  uint32_t count = 0;
  std::vector<std::string> names;  // part 1 to count
};

// Which field a failed check concerns (the dialog focuses it again).
enum class Field { kNone, kSource, kFolder, kBase, kSize, kList, kOutput };

struct Check {
  const char* key = nullptr;  // the message's text key; null when all is well
  Field field = Field::kNone;
  explicit operator bool() const { return key == nullptr; }
};

// The split checks in order; opening the source raises its own message.
// On success fills plan (the source is left open in *source when given).
Check CheckSplit(const std::string& source_path, const std::string& folder, const std::string& base,
                 const std::string& size_text, uint32_t unit, SplitPlan* plan,
                 DocumentRef* source = nullptr);

// The name of part index (1-based) of count: the folder, a "/" unless it
// ends with one, the base name, "_" and the index with leading zeros to
// 1, 2, 3 or 4 digits as count is below 10, 100, 1000 or not.
std::string PartName(const std::string& folder, const std::string& base, uint32_t index,
                     uint32_t count);

// Told the count of bytes written so far.
using Progress = std::function<void(uint64_t done)>;

// Writes the parts of plan from the source document.
void WriteParts(Document& source, const SplitPlan& plan, const Progress& progress = {});

// The concatenate checks in order; opens every entry to total the input
// size (an entry that cannot be opened raises its own message).
Check CheckConcatenate(const std::vector<std::string>& files, const std::string& output,
                       uint64_t* total = nullptr);

// Creates the output and appends the files in list order.
void Concatenate(const std::vector<std::string>& files, const std::string& output,
                 const Progress& progress = {});

// The names of paths that already exist.
std::vector<std::string> ExistingFiles(const std::vector<std::string>& paths);

}  // namespace bl::split
