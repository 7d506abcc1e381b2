// byteloom-cli parse [SCRIPT] FILE [--json] [--scripts DIR]: runs a
// structure script over a file and prints the node tree (name, type, offset,
// size, value), as indented text or as JSON.  Without SCRIPT the parser
// choice names the script, as opening the file does.
//
// byteloom-cli parse --jsonl PATH... [--recursive] [--jobs N]: one JSON
// object per file (files, or the files of folders), each parsed with the
// script the parser choice names (or --script), written as one line.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/document_open.h"
#include "app/parser_choice.h"
#include "app/script_runner.h"
#include "apps/byteloom-cli/command.h"
#include "apps/byteloom-cli/script_limits.h"
#include "apps/byteloom-cli/script_run.h"
#include "base/error.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "script/runtime/document_view.h"

namespace bl::cli {
namespace {

struct ParseOptions {
  std::string script;
  std::string file;
  std::vector<std::string> more;
  std::string forced_script;
  std::string scripts;
  bool json = false;
  bool jsonl = false;
  bool recursive = false;
  bool types_only = false;
  unsigned jobs = 1;
  ScriptRunOptions run;  // the limits
};

constexpr uint64_t kShownElements = 16;
constexpr uint64_t kShownHexBytes = 64;
constexpr size_t kFlushBytes = 1u << 20;
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Writes megabyte chunks of text to a stream on a thread of its own, one
// after the other, while the next chunk is made.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::FILE* sink) : sink_(sink) {}
  ~ChunkWriter() {
    Wait();
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // Hands over `chunk` (its first `used` bytes are written) and gives back
  // the buffer of the chunk before, once that is written.
  void Write(std::string* chunk, size_t used) {
    Wait();
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    chunk->swap(chunk_);
    used_ = used;
    busy_ = true;
    wake_.notify_all();
  }
  // Until the chunk handed over last is written.
  void Wait() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || quit_; });
      if (!busy_) return;
      lock.unlock();
      std::fwrite(chunk_.data(), 1, used_, sink_);
      lock.lock();
      busy_ = false;
      wake_.notify_all();
    }
  }

  std::FILE* sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string chunk_;  // the chunk being written
  size_t used_ = 0;
  bool busy_ = false, quit_ = false;
  std::thread thread_;
};

// The text being written: a buffer that goes to the sink (when there is
// one) each time it holds a megabyte, so that memory beyond the tree stays
// small whatever the size of the output.
class TextOut {
 public:
  TextOut() = default;
  explicit TextOut(std::FILE* sink) : writer_(std::make_unique<ChunkWriter>(sink)) {}

  [[gnu::always_inline]] void Put(char c) {
    if (used_ == buf_.size()) [[unlikely]]
      Grow(1);
    buf_[used_++] = c;
  }
  [[gnu::always_inline]] void Put(std::string_view text) {
    if (buf_.size() - used_ < text.size()) [[unlikely]]
      Grow(text.size());
    std::memcpy(buf_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  template <size_t N>
  [[gnu::always_inline]] void Put(const char (&text)[N]) {
    Put(std::string_view(text, N - 1));
  }
  void Fill(size_t count, char c) {
    if (buf_.size() - used_ < count) Grow(count);
    std::memset(buf_.data() + used_, c, count);
    used_ += count;
  }
  void PutDecimal(uint64_t v) {
    if (buf_.size() - used_ < 20) [[unlikely]]
      Grow(20);
    used_ = static_cast<size_t>(
        std::to_chars(buf_.data() + used_, buf_.data() + buf_.size(), v).ptr - buf_.data());
  }
  // Hands the text so far to the writer once it reaches a megabyte.
  void Spill() {
    if (writer_ && used_ >= kFlushBytes) {
      writer_->Write(&buf_, used_);
      used_ = 0;
    }
  }
  // Writes out the rest and waits until all is written.
  void Flush() {
    if (!writer_) return;
    if (used_) writer_->Write(&buf_, used_);
    used_ = 0;
    writer_->Wait();
  }
  std::string_view view() const { return {buf_.data(), used_}; }
  void Clear() { used_ = 0; }

 private:
  [[gnu::noinline]] void Grow(size_t more) {
    buf_.resize(std::max(buf_.size() * 2, used_ + more + 4096));
  }

  std::unique_ptr<ChunkWriter> writer_;
  std::string buf_;  // its size is the room: used_ bytes of it are written
  size_t used_ = 0;
};

bool IsNumberArray(const script::Node& n) {
  return n.kind == script::kArrayNode && n.element_kind >= script::kByteNode &&
         n.element_kind <= script::kDoubleNode;
}

// The kind names without "_node", made once.
const std::array<std::string_view, script::kNodeKindCount> kKindNames = [] {
  std::array<std::string_view, script::kNodeKindCount> names;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string_view name = script::kNodeKindNames[k];
    names[k] = name.substr(0, name.size() - 5);
  }
  return names;
}();

// "int", or "uint[12]" for an array of fixed-size numbers.
void PutType(const script::NodeTree& tree, const script::Node& n, TextOut& out) {
  if (!IsNumberArray(n)) {
    out.Put(kKindNames[n.kind]);
    return;
  }
  out.Put(kKindNames[n.element_kind]);
  out.Put('[');
  out.PutDecimal(tree.ElementCount(n));
  out.Put(']');
}

// A position or size in bits as bytes, "12" or "12.3" (three bits more).
void PutPosition(uint64_t bits, TextOut& out) {
  out.PutDecimal(bits / 8);
  if (bits % 8) {
    out.Put('.');
    out.Put(static_cast<char>('0' + bits % 8));
  }
}

// Walks the tree into its indented text form, one line per node.
class TextTreeWriter {
 public:
  TextTreeWriter(script::NodeTree& tree, TextOut& out) : tree_(tree), out_(out) {}

  void Node(uint32_t id, int depth) {
    const script::Node n = tree_.node(id);
    out_.Fill(static_cast<size_t>(depth) * 2, ' ');
    // A name holding a NUL ends there, as in a C string.
    const std::string_view name = tree_.NameView(id);
    out_.Put(name.substr(0, name.find('\0')));
    out_.Put(' ');
    PutType(tree_, n, out_);
    out_.Put(" @");
    PutPosition(n.pos_bits, out_);
    out_.Put(" size ");
    PutPosition(n.size_bits, out_);
    value_.clear();
    if (IsNumberArray(n)) {
      // The values of the first elements.
      const uint64_t count = tree_.ElementCount(n);
      value_.push_back('[');
      for (uint64_t i = 0; i < count && i < kShownElements; ++i) {
        if (i) value_.append(", ");
        tree_.AppendValueText(tree_.Element(id, i), &value_);
      }
      if (count > kShownElements) value_.append(", ...");
      value_.push_back(']');
    } else {
      tree_.AppendValueText(id, &value_);
    }
    if (!value_.empty()) {
      out_.Put(" = ");
      out_.Put(value_);
    }
    out_.Put('\n');
    out_.Spill();
    for (uint32_t c = n.first; c; c = tree_.Next(c)) Node(c, depth + 1);
  }

 private:
  script::NodeTree& tree_;
  TextOut& out_;
  std::string value_;  // the value text of the node at hand, its room kept
};

// ---- the JSON form, written as the tree is walked ---------------------------

void PutJsonString(std::string_view text, TextOut& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.Put('"');
  // Most texts need no escapes: they go in one piece.
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out.Put(text);
    out.Put('"');
    return;
  }
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out.Put("\\\"");
        break;
      case '\\':
        out.Put("\\\\");
        break;
      case '\n':
        out.Put("\\n");
        break;
      case '\r':
        out.Put("\\r");
        break;
      case '\t':
        out.Put("\\t");
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Bytes outside ASCII may not be UTF-8: each is written as its code
          // point so that every line stays valid JSON.
          out.Put("\\u00");
          out.Put(kHex[c >> 4]);
          out.Put(kHex[c & 15]);
        } else {
          out.Put(static_cast<char>(c));
        }
    }
  }
  out.Put('"');
}

// ,"key":
template <size_t N>
void PutKey(const char (&key)[N], TextOut& out) {
  out.Put(",\"");
  out.Put(key);
  out.Put("\":");
}

template <size_t N>
void PutNumber(const char (&key)[N], uint64_t v, TextOut& out) {
  PutKey(key, out);
  out.PutDecimal(v);
}

class ParallelLists;

class JsonTreeWriter {
 public:
  // `data` and `document` read the tree's bytes; `parallel` (if given)
  // writes long lists of children.
  JsonTreeWriter(const script::NodeTree& tree, script::DataView* data, Document& document,
                 TextOut& out, ParallelLists* parallel = nullptr)
      : tree_(tree), data_(data), document_(document), out_(out), parallel_(parallel) {}

  // The root object: the tree, and its properties as a "properties" array.
  void Root() {
    Open(script::NodeTree::kRootId);
    const script::Node p = tree_.node(script::NodeTree::kPropertiesId);
    if (p.first) {
      PutKey("properties", out_);
      Children(p.first, p.count);
    }
    out_.Put('}');
  }

  // The node and its children.
  void Node(uint32_t id) {
    Open(id);
    out_.Put('}');
    out_.Spill();
  }

  // `count` nodes from `first` on, each after a comma.
  void Siblings(uint32_t first, uint64_t count) {
    for (uint32_t c = first; c && count; c = tree_.Next(c), --count) {
      out_.Put(',');
      Node(c);
    }
  }

  TextOut& out() { return out_; }

 private:
  void Children(uint32_t first, uint64_t count);

  // The object of a node without its closing brace.
  void Open(uint32_t id) {
    const script::Node n = tree_.node(id);
    out_.Put("{\"name\":");
    PutJsonString(tree_.NameView(id), out_);
    out_.Put(",\"type\":\"");
    PutType(tree_, n, out_);  // letters, digits and brackets only
    out_.Put('"');
    PutNumber("offset", n.pos_bits / 8, out_);
    PutNumber("size", n.size_bits / 8, out_);
    if (n.pos_bits % 8 || n.size_bits % 8) {
      PutNumber("offset_bits", n.pos_bits, out_);
      PutNumber("size_bits", n.size_bits, out_);
    }
    if (IsNumberArray(n)) {
      const uint64_t count = tree_.ElementCount(n);
      PutNumber("count", count, out_);
      PutKey("values", out_);
      out_.Put('[');
      for (uint64_t i = 0; i < count && i < kShownElements; ++i) {
        if (i) out_.Put(',');
        value_.clear();
        tree_.AppendElementTextFrom(data_, id, i, &value_);
        PutJsonString(value_, out_);
      }
      out_.Put(']');
    } else {
      Value(id, n);
    }
    if (const std::string_view note = tree_.NoteView(id); !note.empty()) {
      PutKey("note", out_);
      PutJsonString(note, out_);
    }
    if (n.first) {
      PutKey("children", out_);
      Children(n.first, n.count);
    }
  }

  // Leaves give their value text; hex runs without a text of their own give
  // their first 64 bytes, and "truncated": true when they hold more.
  void Value(uint32_t id, const script::Node& n) {
    value_.clear();
    tree_.AppendValueTextFrom(data_, id, &value_);
    const std::string_view value = value_;
    if (n.kind == script::kHexNode && value.size() == PlainBytesLength(n.size_bits / 8)) {
      const uint64_t size = n.size_bits / 8;
      const uint32_t shown = static_cast<uint32_t>(std::min(size, kShownHexBytes));
      uint8_t bytes[kShownHexBytes];
      if (shown) document_.Read(n.pos_bits / 8, bytes, nullptr, shown);
      if (IsPlainBytes(value, bytes, shown, size)) {
        PutKey("value", out_);
        out_.Put('"');
        for (uint32_t i = 0; i < shown; ++i) {
          if (i) out_.Put(' ');
          out_.Put(kUpperHex[bytes[i] >> 4]);
          out_.Put(kUpperHex[bytes[i] & 15]);
        }
        out_.Put('"');
        if (size > kShownHexBytes) out_.Put(",\"truncated\":true");
        return;
      }
    }
    if (value.empty()) return;
    PutKey("value", out_);
    PutJsonString(value, out_);
  }

  // The length of the text of a hex run of `size` bytes that shows its bytes.
  static size_t PlainBytesLength(uint64_t size) {
    const uint32_t viewed = static_cast<uint32_t>(std::min<uint64_t>(size, 16));
    return (viewed ? viewed * 3 - 1 : 0) + (size > 16 ? 4 : 0);
  }

  // A hex run shows its bytes ("4D 5A", " ..." after 16 of them) unless the
  // script gave it a text of its own.
  static bool IsPlainBytes(std::string_view text, const uint8_t* bytes, uint32_t shown,
                           uint64_t size) {
    const uint32_t viewed = static_cast<uint32_t>(std::min<uint64_t>(size, 16));
    if (text.size() != PlainBytesLength(size)) return false;
    for (uint32_t i = 0; i < viewed && i < shown; ++i) {
      if (text[i * 3] != kUpperHex[bytes[i] >> 4] || text[i * 3 + 1] != kUpperHex[bytes[i] & 15]) {
        return false;
      }
    }
    return size <= 16 || text.substr(text.size() - 4) == " ...";
  }

  const script::NodeTree& tree_;
  script::DataView* data_;
  Document& document_;
  TextOut& out_;
  ParallelLists* parallel_;
  std::string value_;  // the value text of the node at hand, its room kept
};

// Writes long lists of children on worker threads, each with a document of
// its own over the same file (the tree is only read meanwhile); the text of
// each run of siblings goes out in order.  Children with long lists of their
// own are written here, so that their lists are shared out in turn.
class ParallelLists {
 public:
  static constexpr uint64_t kFrom = 4096;  // shorter lists are written in place
  static constexpr uint64_t kRun = 256;    // siblings to a task

  ParallelLists(const script::NodeTree& tree, const std::string& file, unsigned workers)
      : tree_(tree) {
    for (unsigned i = 0; i < workers; ++i) {
      auto w = std::make_unique<Worker>();
      w->document = OpenDocument(OpenRequest::View(file)).document;
      w->view = std::make_unique<script::DocumentDataView>(w->document);
      w->writer = std::make_unique<JsonTreeWriter>(tree_, w->view.get(), *w->document, w->text);
      workers_.push_back(std::move(w));
    }
  }
  ~ParallelLists() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  ParallelLists(const ParallelLists&) = delete;
  ParallelLists& operator=(const ParallelLists&) = delete;

  // The children from `first` on (the comma before the first left out),
  // written with `here` where one has long lists itself.
  void Write(uint32_t first, JsonTreeWriter& here) {
    Start();
    TextOut& out = here.out();
    uint32_t c = first;
    bool comma = false;
    while (c) {
      // A run of siblings without long lists goes to the workers.
      const uint32_t start = c;
      uint64_t n = 0;
      while (c && n < kRun && tree_.node(c).count < kFrom) {
        c = tree_.Next(c);
        ++n;
      }
      if (n) {
        Queue(start, n, comma, out);
        comma = true;
        continue;
      }
      Drain(out);
      if (comma) out.Put(',');
      here.Node(c);
      comma = true;
      c = tree_.Next(c);
    }
    Drain(out);
  }

 private:
  struct Worker {
    DocumentRef document;
    std::unique_ptr<script::DocumentDataView> view;
    TextOut text;
    std::unique_ptr<JsonTreeWriter> writer;
  };
  struct Task {
    uint32_t first = 0;
    uint64_t count = 0;
    bool comma = false;
    bool done = false;
    std::string text;
    std::exception_ptr error;
  };
  static constexpr size_t kWindow = 3;  // tasks queued per worker at most

  void Start() {
    if (!threads_.empty()) return;
    for (auto& w : workers_) threads_.emplace_back([this, worker = w.get()] { Work(*worker); });
  }

  // Queues a task; with the window full, the oldest is put out first.
  void Queue(uint32_t first, uint64_t count, bool comma, TextOut& out) {
    while (Pending() >= kWindow * workers_.size()) PutOutFront(out);
    auto t = std::make_unique<Task>();
    t->first = first;
    t->count = count;
    t->comma = comma;
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(t));
    wake_.notify_all();
  }

  size_t Pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

  // Waits for the oldest task and puts out its text.
  void PutOutFront(TextOut& out) {
    std::unique_ptr<Task> t;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return tasks_.front()->done; });
      t = std::move(tasks_.front());
      tasks_.pop_front();
      ++taken_;
    }
    if (t->error) std::rethrow_exception(t->error);
    out.Put(t->text);
    out.Spill();
  }

  // Puts out every queued task, in order.
  void Drain(TextOut& out) {
    while (Pending()) PutOutFront(out);
  }

  void Work(Worker& w) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || next_ < taken_ + tasks_.size(); });
      if (quit_) return;
      Task& t = *tasks_[next_ - taken_];
      ++next_;
      lock.unlock();
      try {
        TextOut& out = w.text;
        out.Clear();
        w.writer->Siblings(t.first, t.count);
        t.text.assign(out.view().substr(t.comma ? 0 : 1));
      } catch (...) {
        t.error = std::current_exception();
      }
      lock.lock();
      t.done = true;
      wake_.notify_all();
    }
  }

  const script::NodeTree& tree_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Task>> tasks_;  // queued, in order
  uint64_t taken_ = 0;                       // tasks put out and dropped
  uint64_t next_ = 0;                        // the next task a worker takes
  bool quit_ = false;
};

void JsonTreeWriter::Children(uint32_t first, uint64_t count) {
  out_.Put('[');
  if (parallel_ && count >= ParallelLists::kFrom) {
    parallel_->Write(first, *this);
  } else {
    for (uint32_t c = first; c; c = tree_.Next(c)) {
      if (c != first) out_.Put(',');
      Node(c);
    }
  }
  out_.Put(']');
}

// ---- one file ------------------------------------------------------------------

// The script that opening the file would parse it with; empty for none.
std::string ChosenScript(ParserChooser& chooser, const std::string& file, std::string* report) {
  const ParserChoice choice = chooser.Choose(file, report);
  if (choice.script.empty()) return {};
  std::string path = chooser.FindScript(choice.script);
  if (path.empty()) Raise("'%s' not found", choice.script.c_str());
  return path;
}

void RunParse(ParseOptions options) {
  ApplyScriptMemoryCap();
  if (options.file.empty()) std::swap(options.script, options.file);
  if (options.file.empty()) Raise("FILE is required");
  if (options.script.empty()) {
    ParserChooser chooser(AppChoiceSettings(options.scripts));
    std::string report;
    options.script = ChosenScript(chooser, options.file, &report);
    if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
    if (options.script.empty()) {
      std::fprintf(stderr, "no parser script fits \"%s\"\n", options.file.c_str());
      SetExitStatus(1);
      return;
    }
  }
  // With --json the standard output holds the document alone: what the
  // script prints, and the report of a failed run, go to the error stream.
  CliScriptRun session(options.run, options.script, options.run.program,
                       options.json ? stderr : stdout);
  // A failed run has printed its report; the nodes made so far are shown.
  const bool failed = !session.Run(options.file);
  ScriptRunner& runner = session.runner();
  const DocumentRef& document = session.document();
  script::NodeTree& tree = runner.tree();
  // The tree goes out a megabyte at a time: a pipe that holds as much
  // wakes its reader once per write.
  platform::WidenPipe(fileno(stdout), kFlushBytes);
  TextOut out(stdout);
  if (options.json) {
    script::DocumentDataView view(document);
    // Big trees of a file that the run left as it was are shared out.
    std::unique_ptr<ParallelLists> parallel;
    const unsigned cores = std::thread::hardware_concurrency();
    if (tree.node_count() >= 4 * ParallelLists::kFrom && cores > 2 && document->IsReadOnly() &&
        !document->dirty()) {
      parallel = std::make_unique<ParallelLists>(tree, options.file, std::min(cores - 1, 8u));
    }
    JsonTreeWriter(tree, &view, *document, out, parallel.get()).Root();
    out.Put('\n');
  } else {
    TextTreeWriter writer(tree, out);
    writer.Node(script::NodeTree::kRootId, 0);
    if (tree.node(script::NodeTree::kPropertiesId).first) {
      writer.Node(script::NodeTree::kPropertiesId, 0);
    }
  }
  out.Flush();
  std::fflush(stdout);
  if (failed) SetExitStatus(1);
}

// ---- batches: one JSON line per file -------------------------------------------

// Script output of batch runs is dropped: the lines carry the results.
class NullOutput : public script::ScriptOutput {
 public:
  void Write(std::string_view, script::OutputColour) override {}
};

// The files a batch parses: files as given, the regular files of folders
// (and of their sub-folders with --recursive), in name order.  Links found
// in folders are not followed, so that a link to a folder above cannot loop.
void CollectFiles(const std::string& path, bool recursive, bool top,
                  std::vector<std::string>* files) {
  if (top && !platform::IsDirectory(path)) {
    files->push_back(path);
    return;
  }
  std::vector<platform::DirectoryEntry> entries;
  int error = 0;
  if (!platform::ListDirectory(path, &entries, &error)) {
    files->push_back(path);  // its line reports why it cannot be read
    return;
  }
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
              return a.name < b.name;
            });
  const std::string base = path.ends_with('/') ? path : path + "/";
  for (const platform::DirectoryEntry& e : entries) {
    if (e.type == platform::EntryType::kDirectory) {
      if (recursive) CollectFiles(base + e.name, recursive, false, files);
    } else if (e.type == platform::EntryType::kRegular) {
      files->push_back(base + e.name);
    }
  }
}

// The line of one file: "path", "script" (null when none fits), "status"
// ("ok", "error" when the run stopped: the tree holds the nodes made before;
// "none" when no script fits; "failed" when the file or script could not be
// opened or compiled), "error" and "tree".
// The script's file name, or null.
void PutScriptName(const std::string& script, TextOut& out) {
  if (script.empty()) {
    out.Put("null");
    return;
  }
  const size_t slash = script.rfind('/');
  PutJsonString(slash == std::string::npos ? script : script.substr(slash + 1), out);
}

std::string BatchLine(ParserChooser& chooser, const ParseOptions& options, const std::string& file,
                      bool* failed) {
  TextOut line;
  line.Put("{\"path\":");
  PutJsonString(file, line);
  std::string script = options.script;
  try {
    if (script.empty()) {
      // A choice that could not run (the file cannot be opened, the choice
      // script fails) reports why.
      std::string report;
      script = ChosenScript(chooser, file, &report);
      if (script.empty() && !report.empty()) Raise("%s", report.c_str());
    }
    PutKey("script", line);
    PutScriptName(script, line);
    if (script.empty()) {
      line.Put(",\"status\":\"none\"}\n");
      return std::string(line.view());
    }
    if (options.types_only) {
      line.Put(",\"status\":\"chosen\"}\n");
      return std::string(line.view());
    }
    const DocumentRef document = OpenDocument(OpenRequest::View(file)).document;
    NullOutput out;
    ScriptRunner runner(out);
    ScriptRunOptions run = options.run;
    run.script = script;
    runner.Compile(run);
    const bool ok = runner.Run(document);
    line.Put(ok ? std::string_view(",\"status\":\"ok\"")
                : std::string_view(",\"status\":\"error\""));
    *failed = !ok;
    if (!ok) {
      PutKey("error", line);
      PutJsonString(runner.error(), line);
    }
    PutKey("tree", line);
    script::DocumentDataView view(document);
    JsonTreeWriter(runner.tree(), &view, *document, line).Root();
    line.Put("}\n");
    return std::string(line.view());
  } catch (const std::exception& e) {
    TextOut failure;
    failure.Put("{\"path\":");
    PutJsonString(file, failure);
    PutKey("script", failure);
    PutScriptName(script, failure);
    failure.Put(",\"status\":\"failed\"");
    *failed = true;
    PutKey("error", failure);
    PutJsonString(e.what(), failure);
    failure.Put("}\n");
    return std::string(failure.view());
  }
}

void RunBatch(ParseOptions options) {
  ApplyScriptMemoryCap();
  std::vector<std::string> paths;
  for (const std::string* p : {&options.script, &options.file}) {
    if (!p->empty()) paths.push_back(*p);
  }
  paths.insert(paths.end(), options.more.begin(), options.more.end());
  options.script.clear();
  if (!options.forced_script.empty()) options.script = options.forced_script;
  if (paths.empty()) Raise("PATH is required");
  std::vector<std::string> files;
  for (const std::string& p : paths) CollectFiles(p, options.recursive, true, &files);
  const unsigned jobs = std::max(1u, std::min<unsigned>(options.jobs, 256));
  {
    // The script table is brought up to date once, before the workers start.
    ParserChooser chooser(AppChoiceSettings(options.scripts));
    if (options.script.empty() && !files.empty()) chooser.Choose(files.front());
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> any_failed{false};
  std::mutex write;
  auto work = [&] {
    ParserChooser chooser(AppChoiceSettings(options.scripts));
    for (size_t i = next++; i < files.size(); i = next++) {
      bool failed = false;
      std::string line = BatchLine(chooser, options, files[i], &failed);
      if (failed) any_failed = true;
      std::lock_guard lock(write);
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
  };
  if (jobs == 1) {
    work();
  } else {
    std::vector<std::jthread> workers;
    for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);
  }
  std::fflush(stdout);
  if (any_failed) SetExitStatus(1);
}

Registrar registrar("parse", [](CLI::App& app) {
  auto options = std::make_shared<ParseOptions>();
  CLI::App* command = app.add_subcommand(
      "parse", "Parse a file with a structure script (without one: the parser choice's)");
  command->add_option("SCRIPT", options->script, "the .ds structure script");
  command->add_option("FILE", options->file, "the file to parse");
  command->add_option("MORE", options->more, "with --jsonl: further files or folders");
  command->add_flag("--json", options->json, "print the tree as JSON");
  command->add_flag("--jsonl", options->jsonl,
                    "parse every PATH (files or folders) and print one JSON object per file");
  command->add_flag("--recursive", options->recursive, "with --jsonl: the sub-folders too");
  command->add_flag("--types", options->types_only,
                    "with --jsonl: only the parser choice (\"status\": \"chosen\"), no parsing");
  command->add_option("--jobs", options->jobs, "with --jsonl: files parsed side by side")
      ->check(CLI::Range(1, 256));
  command->add_option("--script", options->forced_script,
                      "with --jsonl: parse every file with this script");
  AddScriptLimits(command, options->run);
  command->add_option("--scripts", options->scripts,
                      "the scripts folder of the parser choice (its sub-folders hold the scripts)");
  command->callback([options] {
    if (options->jsonl) {
      RunBatch(*options);
    } else {
      RunParse(*options);
    }
  });
});

}  // namespace
}  // namespace bl::cli
