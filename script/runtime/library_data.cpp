// The built-ins that read the document (or a file object given first):
// strings, searches, comparisons, variable-length integers, padding, byte
// order, and what the document's back-end is (disk, process).
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/format.h"
#include "bytestore/data_cursor.h"
#include "bytestore/storage.h"
#include "script/regex/regex.h"
#include "script/runtime/classes.h"
#include "script/runtime/document_view.h"
#include "script/runtime/library_internal.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

constexpr uint64_t kSearchChunk = 1u << 20;

uint64_t OffsetArgument(ScriptRun& run, Cell v) {
  const int64_t offset = IntegerArgument(run, v, "offset");
  return offset < 0 ? 0 : static_cast<uint64_t>(offset);
}

// The document behind the run's view (null for data held in memory).
Document* RunDocument(ScriptRun& run) {
  auto* view = dynamic_cast<DocumentDataView*>(&RunData(run));
  return view ? &view->document() : nullptr;
}

// Searches [offset, end) for a needle in overlapping chunks.
int64_t SearchBytes(DataView& view, uint64_t offset, std::string_view needle) {
  const uint64_t end = view.ReadableLimit();
  if (needle.empty()) return offset <= end ? static_cast<int64_t>(offset) : -1;
  std::string buffer;
  for (uint64_t at = offset; at < end && end - at >= needle.size();) {
    const uint64_t n = std::min<uint64_t>(end - at, kSearchChunk + needle.size() - 1);
    buffer.resize(n);
    view.ReadBytes(at, buffer.data(), n);
    const void* hit = memmem(buffer.data(), n, needle.data(), needle.size());
    if (hit) return static_cast<int64_t>(at + (static_cast<const char*>(hit) - buffer.data()));
    if (n < needle.size()) break;
    at += n - needle.size() + 1;
  }
  return -1;
}

// The current position of the node builder in bytes.
uint64_t CurrentByte(ScriptRun& run) {
  return run.builder ? run.builder->CurrentBitPosition() / 8 : 0;
}

}  // namespace

void BiReadString(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 2, &first);
  const uint64_t offset = OffsetArgument(run, args[first]);
  const int64_t size = SmallIntegerArgument(run, args[first + 1], "size");
  if (size <= 0) {
    run.R = run.rt.NewString("");
    return;
  }
  char* data = nullptr;
  Cell s = run.rt.NewStringBuffer(static_cast<size_t>(size), &data);
  view->ReadBytes(offset, data, static_cast<uint64_t>(size));
  run.R = s;
}

void BiReadStringz(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 1, &first);
  const uint64_t offset = OffsetArgument(run, args[first]);
  const uint64_t end = view->ReadableLimit();
  std::string text;
  char chunk[4096];
  for (uint64_t at = offset; at < end;) {
    const uint64_t n = std::min<uint64_t>(sizeof chunk, end - at);
    view->ReadBytes(at, chunk, n);
    const void* zero = std::memchr(chunk, 0, n);
    const size_t take = zero ? static_cast<size_t>(static_cast<const char*>(zero) - chunk) : n;
    text.append(chunk, take);
    if (text.size() > kMaxStringzLength) {
      Raise("string too long: %I64d", static_cast<long long>(text.size()));
    }
    if (zero) break;
    at += n;
  }
  run.R = run.rt.NewString(text);
}

namespace {

// Bytes from the current position to the first zero unit (1 or 2 bytes).
uint64_t ZeroRun(DataView& view, uint64_t at, uint32_t unit, uint64_t* found) {
  const uint64_t end = view.ReadableLimit();
  uint8_t chunk[4096];
  for (uint64_t p = at; p + unit <= end;) {
    const uint64_t n = std::min<uint64_t>(sizeof chunk, (end - p) / unit * unit);
    view.ReadBytes(p, chunk, n);
    for (uint64_t i = 0; i < n; i += unit) {
      if (chunk[i] == 0 && (unit == 1 || chunk[i + 1] == 0)) {
        *found = 1;
        return p + i - at;
      }
    }
    p += n;
  }
  *found = 0;
  return end > at ? end - at : 0;
}

}  // namespace

void BiWstrLength(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 0, &first);
  uint64_t found;
  run.R = NumberCell(run, static_cast<int64_t>(ZeroRun(*view, CurrentByte(run), 2, &found)));
}

void BiGetStringLength(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 0, &first);
  uint64_t found;
  const uint64_t n = ZeroRun(*view, CurrentByte(run), 1, &found);
  run.R = NumberCell(run, found ? static_cast<int64_t>(n) : 0);
}

void BiGetHexString(ScriptRun& run, Args) {
  Cell last = run.builder ? run.builder->LastNode(run, 0) : kNullCell;
  Cell value = last.type == kNode ? run.builder->Value(run, last.payload) : kNullCell;
  if (value.type != kHex) RaiseText("not a hex node");
  HexObject* h = run.rt.hex(value);
  std::string bytes(std::min<uint64_t>(h->length, 1u << 20), '\0');
  if (!bytes.empty()) h->view->ReadBytes(h->offset, bytes.data(), bytes.size());
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    text += Format(i ? " %02X" : "%02X", static_cast<uint8_t>(bytes[i]));
  }
  run.R = run.rt.NewString(text);
}

void BiSearchString(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 2, &first);
  const uint64_t offset = OffsetArgument(run, args[first]);
  const std::string needle = PatternArgument(run, args[first + 1], "pattern");
  run.R = NumberCell(run, SearchBytes(*view, offset, needle));
}

void BiSearchByte(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 2, &first);
  const uint64_t offset = OffsetArgument(run, args[first]);
  const char byte = static_cast<char>(SmallIntegerArgument(run, args[first + 1], "pattern"));
  run.R = NumberCell(run, SearchBytes(*view, offset, std::string_view(&byte, 1)));
}

void BiCompareString(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 2, &first);
  const uint64_t offset = OffsetArgument(run, args[first]);
  const std::string bytes = PatternArgument(run, args[first + 1], "pattern");
  const uint64_t end = view->ReadableLimit();
  const uint64_t have = offset < end ? std::min<uint64_t>(end - offset, bytes.size()) : 0;
  std::string data(have, '\0');
  if (have) view->ReadBytes(offset, data.data(), have);
  int c = std::memcmp(data.data(), bytes.data(), have);
  if (c == 0 && have < bytes.size()) c = -1;  // the document ends first
  run.R = Cell::Int(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// The first match of a regex object at or after the offset: a table with
// "pos" and "length", or -1.  Matches are looked for in overlapping windows
// of the regex's longest match.
void BiSearchRegex(ScriptRun& run, Args args) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, 2, &first);
  const uint64_t offset = OffsetArgument(run, args[first]);
  const RegexProgram& program = RegexArgument(run, args[first + 1]);
  const uint64_t end = view->ReadableLimit();
  const uint64_t overlap = program.max_match_length();
  std::string buffer;
  for (uint64_t at = offset; at < end;) {
    const uint64_t n = std::min<uint64_t>(end - at, kSearchChunk + overlap);
    buffer.resize(n);
    view->ReadBytes(at, buffer.data(), n);
    // Starts in the overlap are tried again by the next window.
    const bool last = at + n >= end;
    size_t length = 0;
    const int64_t hit = program.Search(buffer.data(), n, &length);
    if (hit >= 0 && (last || static_cast<uint64_t>(hit) < n - overlap)) {
      HoldCollector hold(run.rt);
      Cell t = NewTable(run.rt);
      auto* table = static_cast<TableObject*>(run.rt.handle(t));
      TableSet(run, table, run.rt.NewString("pos"),
               NumberCell(run, static_cast<int64_t>(at + static_cast<uint64_t>(hit))));
      TableSet(run, table, run.rt.NewString("length"),
               NumberCell(run, static_cast<int64_t>(length)));
      run.R = t;
      return;
    }
    if (last) break;
    at += n - overlap;
  }
  run.R = Cell::Int(-1);
}

// ---- variable-length integers and the RBSP stop bit ---------------------------------

namespace {

uint32_t VintLength(uint8_t first) {
  if (first == 0) RaiseText("bad vint_size value");
  uint32_t n = 1;
  for (uint8_t mask = 0x80; !(first & mask); mask >>= 1) ++n;
  return n;
}

}  // namespace

void BiVintSize(ScriptRun& run, Args) {
  uint8_t first;
  RunData(run).ReadBytes(CurrentByte(run), &first, 1);
  run.R = Cell::Int(static_cast<int32_t>(VintLength(first)));
}

void BiReadVint(ScriptRun& run, Args args) {
  const uint64_t offset = OffsetArgument(run, args[0]);
  const int64_t size = SmallIntegerArgument(run, args[1], "size");
  if (size < 1 || size > 8) Raise("bad vint size %d", static_cast<int>(size));
  uint8_t bytes[8];
  RunData(run).ReadBytes(offset, bytes, static_cast<uint64_t>(size));
  // The length marker is the highest set bit of the first byte's top `size` bits.
  uint64_t value = bytes[0] & (0xFFu >> size);
  for (int64_t i = 1; i < size; ++i) value = (value << 8) | bytes[i];
  run.R = value <= INT32_MAX ? Cell::Int(static_cast<int32_t>(value))
                             : run.rt.NewLong(static_cast<int64_t>(value));
}

void BiMoreRbspData(ScriptRun& run, Args) {
  const uint64_t bit = run.builder ? run.builder->CurrentBitPosition() : 0;
  uint8_t byte;
  RunData(run).ReadBytes(bit / 8, &byte, 1);
  const uint32_t left = 8 - static_cast<uint32_t>(bit % 8);  // bits to the byte's end
  const uint32_t rest = byte & ((1u << left) - 1);
  run.R = Cell::Bool(rest != (1u << (left - 1)));
}

// ---- padding, byte order, the document's back-end ------------------------------------

namespace {

void SetPadding(ScriptRun& run, Args args, uint32_t declared, const std::string* pattern,
                uint32_t zeros) {
  uint32_t first;
  DataView* view = ArgumentView(run, args, declared, &first);
  std::string bytes = pattern ? *pattern : std::string(zeros, '\0');
  if (bytes.size() > 0x100000) Raise("bad padding size %d", static_cast<int>(bytes.size()));
  if (auto* doc_view = dynamic_cast<DocumentDataView*>(view)) {
    bl::SetTail(doc_view->document(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  } else if (auto* memory = dynamic_cast<MemoryDataView*>(view)) {
    memory->SetTail(std::move(bytes));
  }
}

bool StorageIs(ScriptRun& run, StorageKind kind) {
  Document* doc = RunDocument(run);
  return doc && doc->storage().kind() == kind;
}

std::string FullName(ScriptRun& run) {
  Document* doc = RunDocument(run);
  return doc ? doc->storage().name() : std::string();
}

const Storage& ProcessOf(ScriptRun& run, const char* function) {
  Document* doc = RunDocument(run);
  if (!doc || doc->storage().kind() != StorageKind::kProcess) {
    Raise("%s: not process", function);
  }
  return doc->storage();
}

}  // namespace

void BiSetFilePadding(ScriptRun& run, Args args) {
  const std::string pattern = PatternArgument(run, args[args.count - 1], "pattern");
  SetPadding(run, args, 1, &pattern, 0);
}

void BiSetFileZeroPadding(ScriptRun& run, Args args) {
  const int64_t n = SmallIntegerArgument(run, args[args.count - 1], "size");
  SetPadding(run, args, 1, nullptr, static_cast<uint32_t>(std::clamp<int64_t>(n, 0, 0x100000)));
}

void BiRemoveFilePadding(ScriptRun& run, Args args) {
  SetPadding(run, args, 0, nullptr, 0);
}

namespace {

// Without an argument: the current container's order; with a file object:
// that file's order, answering the previous one (1 for big-endian).
void SetOrder(ScriptRun& run, Args args, bool big) {
  if (args.count > 0) {
    bool* order = FileBigEndian(run, args[0]);
    run.R = Cell::Int(*order ? 1 : 0);
    *order = big;
    return;
  }
  if (run.builder) run.builder->SetCurrentAttr(run, kAttrBe, Cell::Bool(big));
}

void TestOrder(ScriptRun& run, Args args, bool big) {
  const bool is_big =
      args.count > 0 ? *FileBigEndian(run, args[0]) : run.builder && run.builder->BigEndian();
  run.R = Cell::Bool(is_big == big);
}

}  // namespace

void BiSetLittleEndian(ScriptRun& run, Args args) {
  SetOrder(run, args, false);
}
void BiSetBigEndian(ScriptRun& run, Args args) {
  SetOrder(run, args, true);
}
void BiIsLittleEndian(ScriptRun& run, Args args) {
  TestOrder(run, args, false);
}
void BiIsBigEndian(ScriptRun& run, Args args) {
  TestOrder(run, args, true);
}

void BiIsDisk(ScriptRun& run, Args) {
  run.R = Cell::Bool(StorageIs(run, StorageKind::kDisk));
}
void BiIsPhysicalDisk(ScriptRun& run, Args) {
  run.R = Cell::Bool(StorageIs(run, StorageKind::kDisk) && !IsVolumePath(FullName(run)));
}
void BiIsLogicalDisk(ScriptRun& run, Args) {
  run.R = Cell::Bool(StorageIs(run, StorageKind::kDisk) && IsVolumePath(FullName(run)));
}
void BiIsProcess(ScriptRun& run, Args) {
  run.R = Cell::Bool(StorageIs(run, StorageKind::kProcess));
}

void BiGetFullFileName(ScriptRun& run, Args) {
  run.R = run.rt.NewString(FullName(run));
}

void BiGetFilePath(ScriptRun& run, Args) {
  const std::string name = FullName(run);
  const size_t slash = name.rfind('/');
  run.R = run.rt.NewString(slash == std::string::npos ? "" : name.substr(0, slash + 1));
}

void BiGetFileName(ScriptRun& run, Args) {
  const std::string name = FullName(run);
  const size_t slash = name.rfind('/');
  run.R = run.rt.NewString(slash == std::string::npos ? name : name.substr(slash + 1));
}

void BiGetFileExt(ScriptRun& run, Args) {
  std::string name = FullName(run);
  name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  run.R = run.rt.NewString(dot == std::string::npos ? "" : name.substr(dot + 1));
}

void BiGetFileSize(ScriptRun& run, Args) {
  Document* doc = RunDocument(run);
  const uint64_t size = doc ? doc->GetSize() : RunData(run).ReadableLimit();
  run.R = run.rt.NewLong(static_cast<int64_t>(size));
}

void BiGetCurrentFile(ScriptRun& run, Args) {
  run.R = run.data ? run.rt.NewString(FullName(run)) : kNullCell;
}

void BiInvalidateFileCache(ScriptRun& run, Args) {
  if (Document* doc = RunDocument(run)) {
    auto lock = doc->Lock();
    doc->InvalidateFrom(0);
  }
}

void BiCleanFileCache(ScriptRun& run, Args) {
  if (Document* doc = RunDocument(run)) {
    auto lock = doc->Lock();
    doc->EmptyCache();
  }
}

void BiGetProcessImageName(ScriptRun& run, Args) {
  const Storage& storage = ProcessOf(run, "GetProcessImageName");
  const std::vector<ModuleEntry>& modules = ProcessModules(storage);
  // The main image is the module that holds the lowest executable mapping of
  // the program's own file; the process label names it first.
  std::string image;
  for (const ModuleEntry& m : modules) {
    if (storage.name().find(m.base_name) != std::string::npos) {
      image = m.file_name;
      break;
    }
  }
  if (image.empty() && !modules.empty()) image = modules.front().file_name;
  run.R = run.rt.NewString(image);
}

// One array a region: base, size, state, protect, type, module index (-1).
void BiGetProcessMemoryMap(ScriptRun& run, Args) {
  const std::vector<RegionEntry>& regions = ProcessRegions(ProcessOf(run, "GetProcessMemoryMap"));
  HoldCollector hold(run.rt);
  Cell list = NewArray(run.rt, regions.size());
  auto* items = static_cast<ArrayObject*>(run.rt.handle(list));
  for (size_t i = 0; i < regions.size(); ++i) {
    const RegionEntry& r = regions[i];
    Cell row = NewArray(run.rt, 6);
    auto* cells = static_cast<ArrayObject*>(run.rt.handle(row));
    cells->items[0] = run.rt.NewUlong(r.base);
    cells->items[1] = run.rt.NewUlong(r.size);
    cells->items[2] = Cell::Uint(r.state);
    cells->items[3] = Cell::Uint(r.protect);
    cells->items[4] = Cell::Uint(r.type);
    cells->items[5] = Cell::Int(r.module);
    items->items[i] = row;
  }
  run.R = list;
}

// One table a module: "name", "path", "base", "size", "entry".
void BiGetProcessModules(ScriptRun& run, Args) {
  const std::vector<ModuleEntry>& modules = ProcessModules(ProcessOf(run, "GetProcessModules"));
  HoldCollector hold(run.rt);
  Cell list = NewArray(run.rt, modules.size());
  auto* items = static_cast<ArrayObject*>(run.rt.handle(list));
  for (size_t i = 0; i < modules.size(); ++i) {
    const ModuleEntry& m = modules[i];
    Cell t = NewTable(run.rt);
    auto* table = static_cast<TableObject*>(run.rt.handle(t));
    TableSet(run, table, run.rt.NewString("name"), run.rt.NewString(m.base_name));
    TableSet(run, table, run.rt.NewString("path"), run.rt.NewString(m.file_name));
    TableSet(run, table, run.rt.NewString("base"), run.rt.NewUlong(m.base));
    TableSet(run, table, run.rt.NewString("size"), run.rt.NewUlong(m.size));
    TableSet(run, table, run.rt.NewString("entry"), run.rt.NewUlong(m.entry_point));
    items->items[i] = t;
  }
  run.R = list;
}

}  // namespace bl::script
