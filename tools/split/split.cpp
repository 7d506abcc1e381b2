#include "tools/split/split.h"

#include <algorithm>
#include <vector>

#include "base/error.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "platform/file.h"
#include "platform/replace.h"

namespace bl::split {
namespace {

constexpr uint32_t kChunk = 1 << 20;          // bytes per read and write
constexpr uint64_t kSystemChunk = 64u << 20;  // bytes per in-system copy

void CheckCancel() {
  if (CancelRequest().IsSet()) Raise("Cancelled by user.");
}

// A whole number above 0 in decimal digits, or 0.
uint64_t WholeNumber(const std::string& text) {
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value > (UINT64_MAX - 9) / 10) return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

platform::FileHandle CreateOutput(const std::string& path) {
  int error = 0;
  platform::FileHandle out = platform::CreateFile(path, &error);
  if (!out.valid()) RaiseSystemError("Create failed", path, platform::ErrorText(error));
  return out;
}

// The source document's file descriptor when its content is exactly its
// file's (no unsaved edits), else -1.
int PlainFileOf(Document& document) {
  if (document.storage().kind() != StorageKind::kFile || document.tail_length() != 0) return -1;
  if (auto* buffer = dynamic_cast<EditBuffer*>(document.edit_layer())) {
    if (buffer->IsModified()) return -1;
  } else if (document.edit_layer()) {
    return -1;
  }
  return document.storage().native_handle();
}

// Copies [position, position + count) of the source to the output at out_pos.
void CopyRange(Document& source, uint64_t position, uint64_t count, int out, uint64_t out_pos,
               const std::string& out_name, uint64_t& done, const Progress& progress,
               std::vector<uint8_t>& buffer) {
  auto advance = [&](uint64_t n) {
    done += n;
    if (progress) progress(done);
  };
  const int in = PlainFileOf(source);
  bool system_copy = in >= 0;
  while (count > 0 && system_copy) {
    CheckCancel();
    const uint64_t n = std::min(count, kSystemChunk);
    int error = 0;
    auto lock = source.Lock();
    platform::RangeCopy result = platform::CopyFileRange(in, position, out, out_pos, n, &error);
    if (result == platform::RangeCopy::kUnsupported) {
      system_copy = false;
      break;
    }
    if (result == platform::RangeCopy::kFailed) {
      // A source that shrank reports through the document; a write error as one.
      if (source.storage().native_handle() == in && error == 0) {
        source.Read(position, buffer.data(), nullptr, 1);
      }
      RaiseSystemError("Write failed", out_name, platform::ErrorText(error));
    }
    position += n;
    out_pos += n;
    count -= n;
    advance(n);
  }
  buffer.resize(kChunk);
  while (count > 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, kChunk));
    source.Read(position, buffer.data(), nullptr, n);  // tests the cancel request
    int error = 0;
    if (!platform::WriteAt(out, out_pos, buffer.data(), n, &error)) {
      RaiseSystemError("Write failed", out_name, platform::ErrorText(error));
    }
    position += n;
    out_pos += n;
    count -= n;
    advance(n);
  }
}

bool SameAsAny(const std::string& path, const std::vector<std::string>& others) {
  return std::any_of(others.begin(), others.end(),
                     [&](const std::string& o) { return platform::SameFile(path, o); });
}

}  // namespace

std::string PartName(const std::string& folder, const std::string& base, uint32_t index,
                     uint32_t count) {
  const int width = count < 10 ? 1 : count < 100 ? 2 : count < 1000 ? 3 : 4;
  std::string digits = std::to_string(index);
  if (digits.size() < static_cast<size_t>(width)) digits.insert(0, width - digits.size(), '0');
  std::string name = folder;
  if (name.empty() || name.back() != '/') name += '/';
  return name + base + "_" + digits;
}

Check CheckSplit(const std::string& source_path, const std::string& folder, const std::string& base,
                 const std::string& size_text, uint32_t unit, SplitPlan* plan,
                 DocumentRef* source) {
  if (folder.empty()) return {"msg_Enter_Folder", Field::kFolder};
  if (base.empty()) return {"msg_Enter_Basename", Field::kBase};
  const uint64_t number = WholeNumber(size_text);
  const uint64_t multiplier = kUnits[std::min(unit, kUnitCount - 1)];
  if (number == 0 || number > UINT64_MAX / multiplier) {
    return {"msg_Enter_Valid_Filesize", Field::kSize};
  }
  const uint64_t part_size = number * multiplier;
  DocumentRef document = CreateDocument(OpenFileStorage(source_path, false));
  const uint64_t size = document->GetSize();
  if (size == 0) return {"msg_File_Is_Empty", Field::kSource};
  const uint64_t count = size / part_size + (size % part_size != 0);
  if (count > kMaxParts) return {"msg_Filesize_too_small", Field::kSize};
  SplitPlan result{size, part_size, static_cast<uint32_t>(count), {}};
  for (uint32_t i = 1; i <= count; ++i) {
    result.names.push_back(PartName(folder, base, i, result.count));
    if (platform::SameFile(result.names.back(), source_path)) {
      return {"msg_Output_Is_Input", Field::kBase};
    }
  }
  if (plan) *plan = std::move(result);
  if (source) *source = std::move(document);
  return {};
}

void WriteParts(Document& source, const SplitPlan& plan, const Progress& progress) {
  std::vector<uint8_t> buffer(kChunk);
  uint64_t done = 0;
  for (uint32_t i = 0; i < plan.count; ++i) {
    CheckCancel();
    const uint64_t start = uint64_t{i} * plan.part_size;
    const uint64_t length = std::min(plan.part_size, plan.source_size - start);
    platform::FileHandle out = CreateOutput(plan.names[i]);
    CopyRange(source, start, length, out.get(), 0, plan.names[i], done, progress, buffer);
  }
}

Check CheckConcatenate(const std::vector<std::string>& files, const std::string& output,
                       uint64_t* total) {
  if (files.empty()) return {"msg_Add_Input_Files", Field::kList};
  if (output.empty()) return {"msg_Enter_Output_Filename", Field::kOutput};
  uint64_t sum = 0;
  for (const std::string& file : files) {
    if (file.empty()) return {"msg_Bad_Filename", Field::kList};
    DocumentRef document = CreateDocument(OpenFileStorage(file, false));
    sum += document->GetSize();
  }
  if (SameAsAny(output, files)) return {"msg_Output_Is_Input", Field::kOutput};
  if (total) *total = sum;
  return {};
}

void Concatenate(const std::vector<std::string>& files, const std::string& output,
                 const Progress& progress) {
  platform::FileHandle out = CreateOutput(output);
  std::vector<uint8_t> buffer(kChunk);
  uint64_t done = 0;
  uint64_t position = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].empty()) Raise("Bad file %d", static_cast<int>(i + 1));
    CheckCancel();
    DocumentRef document = CreateDocument(OpenFileStorage(files[i], false));
    const uint64_t size = document->GetSize();
    CopyRange(*document, 0, size, out.get(), position, output, done, progress, buffer);
    position += size;
  }
}

std::vector<std::string> ExistingFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> existing;
  for (const std::string& p : paths) {
    if (platform::NameExists(p)) existing.push_back(p);
  }
  return existing;
}

}  // namespace bl::split
