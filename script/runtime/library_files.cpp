// The library's handle classes ("file", "closed file", "dir", "regex",
// "bs_desc") and the built-ins over files and folders.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/format.h"
#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "platform/dir.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/tempfile.h"
#include "script/regex/regex.h"
#include "script/runtime/classes.h"
#include "script/runtime/document_view.h"
#include "script/runtime/library_internal.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

constexpr size_t kCopyChunk = 1u << 20;

// An open file: reads go through a document over it (page cache, padding);
// writes append at the end through a descriptor of its own.
struct FileState {
  std::string path;
  bool big_endian = false;
  DocumentRef document;
  std::unique_ptr<DocumentDataView> view;
  platform::FileHandle out;  // files opened for writing
  uint64_t end = 0;          // where the next text write goes (the end)
  uint64_t pos = 0;          // where typed reads and stores without an offset go
  bool stale = false;        // written since the view was made
};
struct FileObject : HandleObject {
  std::unique_ptr<FileState> state;
};

struct DirObject : HandleObject {
  std::string folder;
  std::vector<std::string> names;
  size_t next;
};

struct RegexObject : HandleObject {
  std::unique_ptr<RegexProgram> program;
};

// The bitstream descriptor: an absolute bit position and end, and whether
// the emulation-prevention byte 03 after 00 00 is dropped.
struct BitstreamObject : HandleObject {
  uint64_t pos;
  uint64_t end;
  bool escape;
  uint32_t zeros;  // zero bytes just read (for the escape)
};

[[noreturn]] void SystemError(const char* operation, const std::string& object, int error) {
  RaiseSystemError(operation, object, platform::ErrorText(error));
  RaiseText(Format("%s \"%s\".", operation, object.c_str()));
}

template <class T>
void FinaliseAs(HandleObject* self) {
  static_cast<T*>(self)->~T();
}

FileState& OpenState(ScriptRun& run, Cell v);

// Typed access (the FILE_READ and FILE_STORE instructions): read(offset,
// type) / read(type) and write(offset, value, type) / write(value, type),
// the type a storage type number, in the file's byte order; the forms
// without an offset use and advance the file's position.
constexpr uint8_t kStorageBytes[kStorageTypeCount] = {1, 1, 2, 2, 3, 3, 4, 4, 8, 8, 8, 4};
constexpr bool kStorageSigned[kStorageTypeCount] = {false, true,  true, false, false, true,
                                                    true,  false, true, false, false, false};

uint64_t TypedOffset(ScriptRun& run, FileState& s, Cell* args, uint32_t argc, uint32_t with_offset,
                     uint32_t size) {
  if (argc == with_offset) {
    const int64_t offset = IntegerArgument(run, args[0], "offset");
    if (offset < 0) Raise("bad offset %I64d", static_cast<long long>(offset));
    return static_cast<uint64_t>(offset);
  }
  const uint64_t at = s.pos;
  s.pos += size;
  return at;
}

Cell TypedRead(ScriptRun& run, Cell file, Cell* args, uint32_t argc) {
  FileState& s = OpenState(run, file);
  const uint32_t type = args[argc - 1].payload;
  const uint32_t n = kStorageBytes[type];
  const uint64_t at = TypedOffset(run, s, args, argc, 2, n);
  uint8_t bytes[8];
  FileView(run, file)->ReadBytes(at, bytes, n);
  uint64_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint64_t{bytes[s.big_endian ? n - 1 - i : i]} << (8 * i);
  if (type == kStoreDouble) return run.rt.NewDouble(std::bit_cast<double>(v));
  if (type == kStoreFloat) return run.rt.NewDouble(std::bit_cast<float>(static_cast<uint32_t>(v)));
  if (kStorageSigned[type] && n < 8 && (v >> (8 * n - 1)) & 1) v |= ~uint64_t{0} << (8 * n);
  if (type == kStoreLong) return run.rt.NewLong(static_cast<int64_t>(v));
  if (type == kStoreUlong) return run.rt.NewUlong(v);
  return type == kStoreUint ? Cell::Uint(static_cast<uint32_t>(v))
                            : Cell::Int(static_cast<int32_t>(v));
}

void TypedWrite(ScriptRun& run, Cell file, Cell* args, uint32_t argc) {
  FileState& s = OpenState(run, file);
  if (!s.out.valid()) RaiseText("The file is readonly.");
  const uint32_t type = args[argc - 1].payload;
  const uint32_t n = kStorageBytes[type];
  Cell value = CastTo(run, args[argc - 2], type);
  uint64_t v = 0;
  if (type == kStoreDouble) {
    v = std::bit_cast<uint64_t>(run.rt.box(value)->d);
  } else if (type == kStoreFloat) {
    v = std::bit_cast<uint32_t>(static_cast<float>(run.rt.box(value)->d));
  } else {
    int64_t i = 0;
    IntegerValue(run, value, &i);
    v = static_cast<uint64_t>(i);
  }
  const uint64_t at = TypedOffset(run, s, args, argc, 3, n);
  uint8_t bytes[8];
  for (uint32_t i = 0; i < n; ++i)
    bytes[s.big_endian ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
  int error = 0;
  if (!platform::WriteAt(s.out.get(), at, bytes, n, &error))
    SystemError("Write failed", s.path, error);
  s.end = std::max(s.end, at + n);
  s.stale = true;
}

bool FileCall(ScriptRun& run, HandleObject* self, std::string_view name, Cell* args,
              uint32_t argc) {
  Cell file{kHandle, self->id};
  const bool typed =
      argc >= 1 && args[argc - 1].type == kUint && args[argc - 1].payload < kStorageTypeCount;
  if (name == "read" && typed && argc <= 2) {
    run.R = TypedRead(run, file, args, argc);
    return true;
  }
  if (name == "write" && typed && argc >= 2 && argc <= 3) {
    TypedWrite(run, file, args, argc);
    return true;
  }
  if (name != "write") return false;
  for (uint32_t i = 0; i < argc; ++i) {
    std::string text;
    if (!AppendText(run, args[i], &text)) text = run.rt.NameOf(args[i]);
    WriteToFile(run, file, text);
  }
  return true;
}

Cell FileGetMember(ScriptRun& run, HandleObject* self, std::string_view name) {
  FileState& s = *static_cast<FileObject*>(self)->state;
  if (name == "path") return run.rt.NewString(s.path);
  if (name == "size") {
    Cell file{kHandle, self->id};
    return run.rt.NewLong(static_cast<int64_t>(FileView(run, file)->ReadableLimit()));
  }
  Raise("'%s' has no member '%.*s'", "file", static_cast<int>(name.size()), name.data());
}

Cell DirGetMember(ScriptRun& run, HandleObject* self, std::string_view name) {
  if (name == "folder") return run.rt.NewString(static_cast<DirObject*>(self)->folder);
  Raise("'%s' has no member '%.*s'", "dir", static_cast<int>(name.size()), name.data());
}

Cell BitstreamGetMember(ScriptRun& run, HandleObject* self, std::string_view name) {
  auto* b = static_cast<BitstreamObject*>(self);
  if (name == "pos") return run.rt.NewUlong(b->pos);
  if (name == "end") return run.rt.NewUlong(b->end);
  if (name == "escape") return Cell::Bool(b->escape);
  Raise("'%s' has no member '%.*s'", "bs_desc", static_cast<int>(name.size()), name.data());
}

void BitstreamSetMember(ScriptRun& run, HandleObject* self, std::string_view name, Cell item) {
  auto* b = static_cast<BitstreamObject*>(self);
  if (name == "escape") {
    b->escape = Truth(run.rt, item);
    return;
  }
  const int64_t v = IntegerArgument(run, item, "param");
  const uint64_t bits = v < 0 ? 0 : static_cast<uint64_t>(v);
  if (name == "pos") {
    b->pos = bits;
    b->zeros = 0;
  } else if (name == "end") {
    b->end = bits;
  } else {
    Raise("'%s' has no member '%.*s'", "bs_desc", static_cast<int>(name.size()), name.data());
  }
}

const HandleClass kFileClass = {"file",  FileGetMember, nullptr,  nullptr,
                                nullptr, nullptr,       FileCall, nullptr,
                                nullptr, nullptr,       nullptr,  FinaliseAs<FileObject>,
                                nullptr};
const HandleClass kClosedFileClass = {"closed file", nullptr, nullptr, nullptr,
                                      nullptr,       nullptr, nullptr, nullptr,
                                      nullptr,       nullptr, nullptr, FinaliseAs<FileObject>,
                                      nullptr};
const HandleClass kDirClass = {"dir",   DirGetMember, nullptr, nullptr,
                               nullptr, nullptr,      nullptr, nullptr,
                               nullptr, nullptr,      nullptr, FinaliseAs<DirObject>,
                               nullptr};
const HandleClass kRegexClass = {"regex", nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, FinaliseAs<RegexObject>,
                                 nullptr};
const HandleClass kBitstreamClass = {"bs_desc",
                                     BitstreamGetMember,
                                     BitstreamSetMember,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};

Cell CreateBitstream(ScriptRun& run, Cell) {
  return NewBitstreamDescriptor(run);
}

FileObject* OpenFileObject(ScriptRuntime& rt, Cell v) {
  return HandleAs<FileObject>(rt, v, kFileClass);
}

FileState& OpenState(ScriptRun& run, Cell v) {
  FileObject* f = OpenFileObject(run.rt, v);
  if (!f) RaiseTypeNeeded("file", run.rt, v);
  return *f->state;
}

Cell NewFile(ScriptRun& run, std::unique_ptr<FileState> state) {
  auto* f =
      static_cast<FileObject*>(run.rt.AllocateObject(sizeof(FileObject), kHandle, kHandleKind));
  new (&f->state) std::unique_ptr<FileState>(std::move(state));
  f->cls = &kFileClass;
  return Cell{kHandle, f->id};
}

Cell OpenForWriting(ScriptRun& run, const std::string& path, bool create) {
  int error = 0;
  auto state = std::make_unique<FileState>();
  state->path = path;
  state->out = create ? platform::CreateFile(path, &error) : platform::OpenFile(path, true, &error);
  if (!state->out.valid()) SystemError(create ? "Create failed" : "Open failed", path, error);
  platform::FileInfo info;
  if (platform::StatFile(state->out.get(), &info, &error)) state->end = info.size;
  state->stale = true;
  return NewFile(run, std::move(state));
}

// The bytes of a path or file object, in chunks, from an offset.
struct Source {
  DocumentRef document;
  DataView* view = nullptr;
  std::unique_ptr<DocumentDataView> own;
};

Source OpenSource(ScriptRun& run, Cell v, const char* role) {
  Source s;
  if (IsOpenFile(run.rt, v)) {
    s.view = FileView(run, v);
    return s;
  }
  const std::string path = PathArgument(run, v, role);
  s.own = std::make_unique<DocumentDataView>(CreateDocument(OpenFileStorage(path, false)));
  s.view = s.own.get();
  return s;
}

// Writes at a position of a path (created when missing) or appends to a file
// object.
class Target {
 public:
  Target(ScriptRun& run, Cell v, const char* role, bool truncate) {
    if (IsOpenFile(run.rt, v)) {
      file_ = &OpenState(run, v);
      if (!file_->out.valid()) Raise("The file is readonly.");
      return;
    }
    path_ = PathArgument(run, v, role);
    int error = 0;
    own_ = truncate || !platform::PathExists(path_) ? platform::CreateFile(path_, &error)
                                                    : platform::OpenFile(path_, true, &error);
    if (!own_.valid()) SystemError("Create failed", path_, error);
  }
  // Appends for file objects; writes at `position` for paths.
  void Write(uint64_t position, const void* data, size_t count) {
    int error = 0;
    if (file_) {
      if (!platform::WriteAt(file_->out.get(), file_->end, data, count, &error)) {
        SystemError("Write failed", file_->path, error);
      }
      file_->end += count;
      file_->stale = true;
      return;
    }
    if (!platform::WriteAt(own_.get(), position, data, count, &error)) {
      SystemError("Write failed", path_, error);
    }
  }

 private:
  FileState* file_ = nullptr;
  std::string path_;
  platform::FileHandle own_;
};

int64_t LengthArgument(ScriptRun& run, Cell v, const char* role) {
  return IntegerArgument(run, v, role);
}

bool Cancelled(ScriptRun& run) {
  return run.cancel.load(std::memory_order_relaxed);
}

// Copies count bytes (UINT64_MAX: to the end) of a source from an offset;
// a cancel request stops it (the run ends at its next jump).
void CopyRange(ScriptRun& run, Source& from, uint64_t offset, uint64_t count, Target& to,
               uint64_t at) {
  const uint64_t end = from.view->ReadableLimit();
  if (offset > end) offset = end;
  count = std::min(count, end - offset);
  std::string buffer;
  for (uint64_t done = 0; done < count && !Cancelled(run);) {
    const uint64_t n = std::min<uint64_t>(kCopyChunk, count - done);
    buffer.resize(n);
    from.view->ReadBytes(offset + done, buffer.data(), n);
    to.Write(at + done, buffer.data(), n);
    done += n;
  }
}

// Copies `size` bytes (negative: the rest) from `offset` to the target's
// start and answers the count as the built-in's result.
void CopySpan(ScriptRun& run, Source& from, int64_t offset, int64_t size, Target& to) {
  const uint64_t end = from.view->ReadableLimit();
  const uint64_t start = std::min<uint64_t>(static_cast<uint64_t>(offset), end);
  const uint64_t count = size < 0 ? end - start : std::min<uint64_t>(size, end - start);
  CopyRange(run, from, start, count, to, 0);
  run.R = NumberCell(run, static_cast<int64_t>(count));
}

}  // namespace

void RegisterLibraryClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterHandleClass(kClassFile, &kFileClass);
    RegisterHandleClass(kClassClosedFile, &kClosedFileClass);
    RegisterHandleClass(kClassDir, &kDirClass);
    RegisterHandleClass(kClassRegex, &kRegexClass);
    RegisterHandleClass(kClassBitstream, &kBitstreamClass);
    RegisterClassConstructor(kClassBitstream, CreateBitstream);
  });
}

bool IsOpenFile(ScriptRuntime& rt, Cell v) {
  return OpenFileObject(rt, v) != nullptr;
}

DataView* FileView(ScriptRun& run, Cell file) {
  FileState& s = OpenState(run, file);
  if (!s.view || s.stale) {
    s.view.reset();
    s.document = DocumentRef();
    s.document = CreateDocument(OpenFileStorage(s.path, false));
    s.view = std::make_unique<DocumentDataView>(s.document);
    s.stale = false;
  }
  return s.view.get();
}

bool* FileBigEndian(ScriptRun& run, Cell file) {
  return &OpenState(run, file).big_endian;
}

std::string FilePath(ScriptRun& run, Cell file) {
  return OpenState(run, file).path;
}

std::string PathArgument(ScriptRun& run, Cell v, const char* role) {
  if (IsOpenFile(run.rt, v)) return FilePath(run, v);
  if (v.type == kHandle && run.rt.handle(v)->cls == &kClosedFileClass) {
    RaiseTypeNeeded("file", run.rt, v);
  }
  std::string path(StringArgument(run, v, role));
  if (path.empty() || path.find('\0') != std::string::npos) Raise("bad file name");
  if (!run.file_sandbox.empty()) {
    const std::filesystem::path folder = std::filesystem::path(run.file_sandbox).lexically_normal();
    const std::filesystem::path full = (folder / path).lexically_normal();
    const auto rel = full.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") Raise("path outside the sandbox: %s", path.c_str());
    return full.string();
  }
  return path;
}

void WriteToFile(ScriptRun& run, Cell file, std::string_view text) {
  FileState& s = OpenState(run, file);
  if (!s.out.valid()) RaiseText("The file is readonly.");
  int error = 0;
  if (!platform::WriteAt(s.out.get(), s.end, text.data(), text.size(), &error)) {
    SystemError("Write failed", s.path, error);
  }
  s.end += text.size();
  s.stale = true;
}

Cell NewBitstreamDescriptor(ScriptRun& run) {
  RegisterLibraryClasses();
  auto* b = static_cast<BitstreamObject*>(
      run.rt.AllocateObject(sizeof(BitstreamObject), kHandle, kHandleKind));
  b->cls = &kBitstreamClass;
  b->pos = run.builder ? run.builder->CurrentBitPosition() : 0;
  b->end = (run.range_start + run.range_size) * 8;
  b->escape = false;
  b->zeros = 0;
  return Cell{kHandle, b->id};
}

int NextDescriptorBit(ScriptRun& run, bool* used) {
  *used = false;
  if (!run.library || run.library->bitstream.type != kHandle) return -1;
  auto* b = HandleAs<BitstreamObject>(run.rt, run.library->bitstream, kBitstreamClass);
  if (!b) return -1;
  *used = true;
  DataView& view = RunData(run);
  if (b->escape && b->pos % 8 == 0 && b->zeros >= 2 && b->pos < b->end) {
    uint8_t byte;
    view.ReadBytes(b->pos / 8, &byte, 1);
    if (byte == 3) {
      b->pos += 8;
      b->zeros = 0;
    }
  }
  if (b->pos >= b->end) return -1;
  const int bit = static_cast<int>(view.ReadBits(b->pos, 1));
  b->pos += 1;
  if (b->pos % 8 == 0) {
    uint8_t byte;
    view.ReadBytes(b->pos / 8 - 1, &byte, 1);
    b->zeros = byte == 0 ? b->zeros + 1 : 0;
  }
  return bit;
}

const RegexProgram& RegexArgument(ScriptRun& run, Cell v) {
  auto* r = HandleAs<RegexObject>(run.rt, v, kRegexClass);
  if (!r) RaiseTypeNeeded("regex", run.rt, v);
  return *r->program;
}

// ---- the built-ins ---------------------------------------------------------------

void BiFileExists(ScriptRun& run, Args args) {
  run.R = Cell::Bool(platform::PathExists(PathArgument(run, args[0], "param")));
}

void BiIsDirectory(ScriptRun& run, Args args) {
  run.R = Cell::Bool(platform::IsDirectory(PathArgument(run, args[0], "param")));
}

void BiDeleteFile(ScriptRun& run, Args args) {
  run.R = Cell::Bool(platform::RemoveFile(PathArgument(run, args[0], "param")));
}

void BiGetTempFileName(ScriptRun& run, Args) {
  if (!run.file_sandbox.empty()) {
    static std::atomic<uint32_t> counter{0};
    const std::string path = run.file_sandbox + "/tmp" + std::to_string(++counter);
    int error = 0;
    if (!platform::CreateFile(path, &error).valid()) RaiseText("Cannot create temp file");
    run.R = run.rt.NewString(path);
    return;
  }
  int error = 0;
  platform::TempFile temp = platform::CreateTempFile(&error);
  if (!temp.handle.valid()) RaiseText("Cannot create temp file");
  run.R = run.rt.NewString(temp.path);
}

void BiOpenFileRead(ScriptRun& run, Args args) {
  RegisterLibraryClasses();
  auto state = std::make_unique<FileState>();
  state->path = PathArgument(run, args[0], "param");
  state->document = CreateDocument(OpenFileStorage(state->path, false));
  state->view = std::make_unique<DocumentDataView>(state->document);
  run.R = NewFile(run, std::move(state));
}

void BiOpenFileWrite(ScriptRun& run, Args args) {
  RegisterLibraryClasses();
  run.R = OpenForWriting(run, PathArgument(run, args[0], "param"), false);
}

void BiCreateFile(ScriptRun& run, Args args) {
  RegisterLibraryClasses();
  run.R = OpenForWriting(run, PathArgument(run, args[0], "param"), true);
}

void BiCloseFile(ScriptRun& run, Args args) {
  FileObject* f = OpenFileObject(run.rt, args[0]);
  if (!f) RaiseTypeNeeded("file", run.rt, args[0]);
  if (run.library && run.library->output == args[0]) run.library->output = kNullCell;
  f->state.reset();
  f->cls = &kClosedFileClass;
}

void BiSetOutput(ScriptRun& run, Args args) {
  Cell v = args[0];
  if (v.type != kNull) OpenState(run, v);
  LibraryState& s = State(run);
  run.R = s.output;
  s.output = v;
}

// CopyFile(source, target, fail_if_exists): true once copied; false when the
// target exists and fail_if_exists is true.
void BiCopyFile(ScriptRun& run, Args args) {
  const std::string target = PathArgument(run, args[1], "arg 2");
  if (Truth(run.rt, args[2]) && platform::PathExists(target)) {
    run.R = kFalseCell;
    return;
  }
  Source from = OpenSource(run, args[0], "param 1");
  Target to(run, args[1], "arg 2", true);
  CopyRange(run, from, 0, UINT64_MAX, to, 0);
  run.R = kTrueCell;
}

// CopyFileEx(source, target, offset, size): `size` bytes (-1: the rest) from
// `offset` of the source into a new target; answers the count copied.
void BiCopyFileEx(ScriptRun& run, Args args) {
  PathArgument(run, args[1], "arg 2");
  const int64_t offset = LengthArgument(run, args[2], "arg 3");
  const int64_t size = LengthArgument(run, args[3], "arg 4");
  if (offset < 0) Raise("bad offset %I64d", static_cast<long long>(offset));
  Source from = OpenSource(run, args[0], "param 1");
  Target to(run, args[1], "arg 2", true);
  CopySpan(run, from, offset, size, to);
}

// FillFile(target, offset, size, pattern): the pattern repeated over
// [offset, offset + size) of the target (created when missing).
void BiFillFile(ScriptRun& run, Args args) {
  const int64_t offset = LengthArgument(run, args[1], "arg 2");
  const int64_t size = LengthArgument(run, args[2], "arg 3");
  std::string pattern = args[3].type == kInt || args[3].type == kUint
                            ? std::string(1, static_cast<char>(args[3].payload & 0xFF))
                            : PatternArgument(run, args[3], "arg 4");
  if (offset < 0 || size < 0)
    Raise("bad range %I64d, %I64d", static_cast<long long>(offset), static_cast<long long>(size));
  if (pattern.empty()) Raise("empty pattern");
  Target to(run, args[0], "param 1", false);
  std::string chunk;
  while (chunk.size() < kCopyChunk) chunk += pattern;
  chunk.resize(kCopyChunk / pattern.size() * pattern.size());
  for (uint64_t done = 0; done < static_cast<uint64_t>(size) && !Cancelled(run);) {
    const uint64_t n = std::min<uint64_t>(chunk.size(), static_cast<uint64_t>(size) - done);
    to.Write(static_cast<uint64_t>(offset) + done, chunk.data(), n);
    done += n;
  }
}

// CompareFile(a, b, offset): the first offset at or after `offset` where the
// two differ (the shorter one's end counts), or -1.
void BiCompareFile(ScriptRun& run, Args args) {
  const int64_t offset = LengthArgument(run, args[2], "arg 3");
  Source a = OpenSource(run, args[0], "param 1");
  Source b = OpenSource(run, args[1], "arg 2");
  const uint64_t end_a = a.view->ReadableLimit(), end_b = b.view->ReadableLimit();
  const uint64_t common = std::min(end_a, end_b);
  std::string x, y;
  for (uint64_t at = offset < 0 ? 0 : static_cast<uint64_t>(offset);
       at < common && !Cancelled(run);) {
    const uint64_t n = std::min<uint64_t>(kCopyChunk, common - at);
    x.resize(n);
    y.resize(n);
    a.view->ReadBytes(at, x.data(), n);
    b.view->ReadBytes(at, y.data(), n);
    if (std::memcmp(x.data(), y.data(), n) != 0) {
      size_t i = 0;
      while (x[i] == y[i]) ++i;
      run.R = NumberCell(run, static_cast<int64_t>(at + i));
      return;
    }
    at += n;
  }
  run.R = end_a == end_b || static_cast<uint64_t>(std::max<int64_t>(offset, 0)) > common
              ? Cell::Int(-1)
              : NumberCell(run, static_cast<int64_t>(common));
}

// DumpData(target, offset, size): `size` bytes of the run's document from
// `offset` into the target (a path is written from its start, a file object
// is appended to); answers the count written.
void BiDumpData(ScriptRun& run, Args args) {
  const int64_t offset = LengthArgument(run, args[1], "arg 2");
  const int64_t size = LengthArgument(run, args[2], "arg 3");
  if (offset < 0) Raise("bad offset %I64d", static_cast<long long>(offset));
  Source from;
  from.view = &RunData(run);
  Target to(run, args[0], "param 1", true);
  CopySpan(run, from, offset, size, to);
}

// FindFiles(folder, pattern): a dir object over the matching names.
void BiFindFiles(ScriptRun& run, Args args) {
  RegisterLibraryClasses();
  const std::string folder = PathArgument(run, args[0], "param 1");
  const std::string pattern(StringArgument(run, args[1], "param 2"));
  std::vector<platform::DirEntry> entries;
  int error = 0;
  if (!platform::ListFolder(folder, &entries, &error)) {
    SystemError("Cannot open folder", folder, error);
  }
  auto* d = static_cast<DirObject*>(run.rt.AllocateObject(sizeof(DirObject), kHandle, kHandleKind));
  new (&d->folder) std::string(folder);
  new (&d->names) std::vector<std::string>();
  d->next = 0;
  d->cls = &kDirClass;
  for (const platform::DirEntry& e : entries) {
    if (WildMatch(e.name, pattern)) d->names.push_back(e.name);
  }
  run.R = Cell{kHandle, d->id};
}

// NextFile(dir): the next match as a path ("folder/name"), null at the end.
void BiNextFile(ScriptRun& run, Args args) {
  auto* d = HandleAs<DirObject>(run.rt, args[0], kDirClass);
  if (!d) RaiseTypeNeeded("dir", run.rt, args[0]);
  if (d->next >= d->names.size()) return;
  const std::string& name = d->names[d->next++];
  const bool slash = !d->folder.empty() && d->folder.back() == '/';
  run.R = run.rt.NewString(d->folder + (slash ? "" : "/") + name);
}

void BiFindClose(ScriptRun& run, Args args) {
  auto* d = HandleAs<DirObject>(run.rt, args[0], kDirClass);
  if (!d) RaiseTypeNeeded("dir", run.rt, args[0]);
  d->names.clear();
  d->next = 0;
}

// CompileRegex(pattern, flags, longest): flags bit 0 makes it ignore case;
// longest bounds a match (0: 4096 bytes).
void BiCompileRegex(ScriptRun& run, Args args) {
  RegisterLibraryClasses();
  const std::string pattern = PatternArgument(run, args[0], "pattern");
  const int64_t flags = SmallIntegerArgument(run, args[1], "param 2");
  int64_t longest = SmallIntegerArgument(run, args[2], "param 3");
  if (longest <= 0) longest = 4096;
  auto program =
      std::make_unique<RegexProgram>(static_cast<uint32_t>(std::min<int64_t>(longest, 1 << 20)));
  program->Compile(pattern.data(), pattern.size(), (flags & 1) == 0);
  auto* r =
      static_cast<RegexObject*>(run.rt.AllocateObject(sizeof(RegexObject), kHandle, kHandleKind));
  new (&r->program) std::unique_ptr<RegexProgram>(std::move(program));
  r->cls = &kRegexClass;
  run.R = Cell{kHandle, r->id};
}

}  // namespace bl::script
