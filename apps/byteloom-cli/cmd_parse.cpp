// byteloom-cli parse [SCRIPT] FILE [--json] [--scripts DIR]: runs a
// structure script over a file and prints the node tree (name, type, offset,
// size, value), as indented text or as JSON.  Without SCRIPT the parser
// choice names the script, as opening the file does.
//
// byteloom-cli parse --jsonl PATH... [--recursive] [--jobs N]: one JSON
// object per file (files, or the files of folders), each parsed with the
// script the parser choice names (or --script), written as one line.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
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
#include "base/format.h"
#include "platform/directory.h"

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

bool IsNumberArray(const script::Node& n) {
  return n.kind == script::kArrayNode && n.element_kind >= script::kByteNode &&
         n.element_kind <= script::kDoubleNode;
}

std::string_view KindName(uint16_t kind) {
  std::string_view name = script::kNodeKindNames[kind];
  return name.substr(0, name.size() - 5);  // without "_node"
}

std::string TypeOf(const script::NodeTree& tree, const script::Node& n) {
  std::string kind = script::kNodeKindNames[n.kind];
  kind = kind.substr(0, kind.size() - 5);  // without "_node"
  if (IsNumberArray(n)) {
    std::string e = script::kNodeKindNames[n.element_kind];
    return e.substr(0, e.size() - 5) +
           Format("[%I64u]", static_cast<unsigned long long>(tree.ElementCount(n)));
  }
  return kind;
}

std::string Position(uint64_t bits) {
  if (bits % 8 == 0) return Format("%I64u", static_cast<unsigned long long>(bits / 8));
  return Format("%I64u.%u", static_cast<unsigned long long>(bits / 8),
                static_cast<unsigned>(bits % 8));
}

// The values of the first elements of an array of fixed-size elements.
std::string ElementsText(script::ScriptRuntime& rt, script::NodeTree& tree, uint32_t id) {
  const script::Node n = tree.node(id);
  uint64_t count = tree.ElementCount(n);
  std::string out = "[";
  for (uint64_t i = 0; i < count && i < kShownElements; ++i) {
    if (i) out += ", ";
    out += tree.ValueText(rt, tree.Element(id, i));
  }
  if (count > kShownElements) out += ", ...";
  return out + "]";
}

void PrintText(script::ScriptRuntime& rt, script::NodeTree& tree, uint32_t id, int depth,
               std::string* out) {
  const script::Node n = tree.node(id);
  std::string value = IsNumberArray(n) ? ElementsText(rt, tree, id) : tree.ValueText(rt, id);
  *out += std::string(static_cast<size_t>(depth) * 2, ' ');
  *out += Format("%s %s @%s size %s", tree.Name(id).c_str(), TypeOf(tree, n).c_str(),
                 Position(n.pos_bits).c_str(), Position(n.size_bits).c_str());
  if (!value.empty()) *out += " = " + value;
  *out += "\n";
  if (out->size() > kFlushBytes) {
    std::fwrite(out->data(), 1, out->size(), stdout);
    out->clear();
  }
  for (uint32_t c = n.first; c; c = tree.node(c).next) PrintText(rt, tree, c, depth + 1, out);
}

// ---- the JSON form, written as the tree is walked ---------------------------

void AppendJsonString(std::string_view text, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->push_back('"');
  // Most texts need no escapes: they go in one piece.
  const bool plain = std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out->append(text);
    out->push_back('"');
    return;
  }
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Bytes outside ASCII may not be UTF-8: each is written as its code
          // point so that every line stays valid JSON.
          *out += "\\u00";
          out->push_back(kHex[c >> 4]);
          out->push_back(kHex[c & 15]);
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

void AppendKey(const char* key, std::string* out) {
  out->push_back(',');
  out->push_back('"');
  *out += key;
  *out += "\":";
}

void AppendNumber(const char* key, uint64_t v, std::string* out) {
  AppendKey(key, out);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out->append(digits, end);
}

class JsonTreeWriter {
 public:
  JsonTreeWriter(ScriptRunner& runner, const DocumentRef& document, std::FILE* sink)
      : runner_(runner), document_(document), sink_(sink) {}

  // The node and its children; flushes to the sink (when there is one) as
  // the text grows, so that memory beyond the tree stays small.
  void Node(uint32_t id, std::string* out) {
    script::NodeTree& tree = runner_.tree();
    script::ScriptRuntime& rt = runner_.runtime();
    const script::Node n = tree.node(id);
    *out += "{\"name\":";
    AppendJsonString(tree.NameView(id), out);
    AppendKey("type", out);
    if (IsNumberArray(n)) {
      AppendJsonString(TypeOf(tree, n), out);
    } else {
      AppendJsonString(KindName(n.kind), out);
    }
    AppendNumber("offset", n.pos_bits / 8, out);
    AppendNumber("size", n.size_bits / 8, out);
    if (n.pos_bits % 8 || n.size_bits % 8) {
      AppendNumber("offset_bits", n.pos_bits, out);
      AppendNumber("size_bits", n.size_bits, out);
    }
    if (IsNumberArray(n)) {
      const uint64_t count = tree.ElementCount(n);
      AppendNumber("count", count, out);
      AppendKey("values", out);
      out->push_back('[');
      for (uint64_t i = 0; i < count && i < kShownElements; ++i) {
        if (i) out->push_back(',');
        AppendJsonString(tree.ValueText(rt, tree.Element(id, i)), out);
      }
      out->push_back(']');
    } else {
      Value(id, n, out);
    }
    const script::Cell note = tree.GetAttr(runner_.run(), id, script::kAttrNote);
    if (note.type == script::kString && !rt.string(note)->view().empty()) {
      AppendKey("note", out);
      AppendJsonString(rt.string(note)->view(), out);
    }
    if (n.first) {
      AppendKey("children", out);
      out->push_back('[');
      for (uint32_t c = n.first; c; c = tree.node(c).next) {
        if (c != n.first) out->push_back(',');
        Node(c, out);
      }
      out->push_back(']');
    }
    out->push_back('}');
    if (sink_ && out->size() > kFlushBytes) {
      std::fwrite(out->data(), 1, out->size(), sink_);
      out->clear();
    }
  }

  // The children of the properties anchor as a "properties" array.
  void Properties(std::string* out) {
    script::NodeTree& tree = runner_.tree();
    const script::Node p = tree.node(script::NodeTree::kPropertiesId);
    if (!p.first) return;
    AppendKey("properties", out);
    out->push_back('[');
    for (uint32_t c = p.first; c; c = tree.node(c).next) {
      if (c != p.first) out->push_back(',');
      Node(c, out);
    }
    out->push_back(']');
  }

 private:
  // Leaves give their value text; hex runs without a text of their own give
  // their first 64 bytes, and "truncated": true when they hold more.
  void Value(uint32_t id, const script::Node& n, std::string* out) {
    const std::string value = runner_.tree().ValueText(runner_.runtime(), id);
    if (n.kind == script::kHexNode) {
      const uint64_t size = n.size_bits / 8;
      const uint32_t shown = static_cast<uint32_t>(std::min(size, kShownHexBytes));
      uint8_t bytes[kShownHexBytes];
      if (shown) document_->Read(n.pos_bits / 8, bytes, nullptr, shown);
      if (IsPlainBytes(value, bytes, shown, size)) {
        AppendKey("value", out);
        out->push_back('"');
        for (uint32_t i = 0; i < shown; ++i) {
          if (i) out->push_back(' ');
          out->push_back(kUpperHex[bytes[i] >> 4]);
          out->push_back(kUpperHex[bytes[i] & 15]);
        }
        out->push_back('"');
        if (size > kShownHexBytes) *out += ",\"truncated\":true";
        return;
      }
    }
    if (value.empty()) return;
    AppendKey("value", out);
    AppendJsonString(value, out);
  }

  // A hex run shows its bytes ("4D 5A", " ..." after 16 of them) unless the
  // script gave it a text of its own.
  static bool IsPlainBytes(std::string_view text, const uint8_t* bytes, uint32_t shown,
                           uint64_t size) {
    const uint32_t viewed = static_cast<uint32_t>(std::min<uint64_t>(size, 16));
    if (text.size() != (viewed ? viewed * 3 - 1 : 0) + (size > 16 ? 4 : 0)) return false;
    for (uint32_t i = 0; i < viewed && i < shown; ++i) {
      if (text[i * 3] != kUpperHex[bytes[i] >> 4] || text[i * 3 + 1] != kUpperHex[bytes[i] & 15]) {
        return false;
      }
    }
    return size <= 16 || text.substr(text.size() - 4) == " ...";
  }

  ScriptRunner& runner_;
  const DocumentRef& document_;
  std::FILE* sink_;
};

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
  script::ScriptRuntime& rt = runner.runtime();
  script::NodeTree& tree = runner.tree();
  std::string text;
  if (options.json) {
    JsonTreeWriter writer(runner, document, stdout);
    writer.Node(script::NodeTree::kRootId, &text);
    // The properties go inside the root object.
    if (!text.empty() && text.back() == '}') {
      text.pop_back();
      writer.Properties(&text);
      text += "}";
    }
    text += "\n";
  } else {
    PrintText(rt, tree, script::NodeTree::kRootId, 0, &text);
    if (tree.node(script::NodeTree::kPropertiesId).first) {
      PrintText(rt, tree, script::NodeTree::kPropertiesId, 0, &text);
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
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
std::string BatchLine(ParserChooser& chooser, const ParseOptions& options, const std::string& file,
                      bool* failed) {
  std::string line = "{\"path\":";
  AppendJsonString(file, &line);
  std::string script = options.script;
  try {
    if (script.empty()) {
      // A choice that could not run (the file cannot be opened, the choice
      // script fails) reports why.
      std::string report;
      script = ChosenScript(chooser, file, &report);
      if (script.empty() && !report.empty()) Raise("%s", report.c_str());
    }
    if (script.empty()) return line + ",\"script\":null,\"status\":\"none\"}\n";
    AppendKey("script", &line);
    const size_t slash = script.rfind('/');
    AppendJsonString(slash == std::string::npos ? script : script.substr(slash + 1), &line);
    if (options.types_only) return line + ",\"status\":\"chosen\"}\n";
    const DocumentRef document = OpenDocument(OpenRequest::View(file)).document;
    NullOutput out;
    ScriptRunner runner(out);
    ScriptRunOptions run = options.run;
    run.script = script;
    runner.Compile(run);
    const bool ok = runner.Run(document);
    line += ok ? ",\"status\":\"ok\"" : ",\"status\":\"error\"";
    *failed = !ok;
    if (!ok) {
      AppendKey("error", &line);
      AppendJsonString(runner.error(), &line);
    }
    AppendKey("tree", &line);
    JsonTreeWriter writer(runner, document, nullptr);
    writer.Node(script::NodeTree::kRootId, &line);
    if (!line.empty() && line.back() == '}') {
      line.pop_back();
      writer.Properties(&line);
      line += "}";
    }
    return line + "}\n";
  } catch (const std::exception& e) {
    line = "{\"path\":";
    AppendJsonString(file, &line);
    line += ",\"script\":";
    if (script.empty()) {
      line += "null";
    } else {
      const size_t slash = script.rfind('/');
      AppendJsonString(slash == std::string::npos ? script : script.substr(slash + 1), &line);
    }
    line += ",\"status\":\"failed\"";
    *failed = true;
    AppendKey("error", &line);
    AppendJsonString(e.what(), &line);
    return line + "}\n";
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
