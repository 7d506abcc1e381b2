// byteloom-cli edit FILE: a scriptable editing session over one document.
// Commands come from standard input (or from -e, repeated), one per line,
// and go through the same document and edit buffer operations as the
// editor's.  A failed command prints its message with the line number to
// standard error and the session goes on; the exit status tells whether any
// command failed.
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/document_open.h"
#include "apps/byteloom-cli/command.h"
#include "base/chars.h"
#include "base/error.h"
#include "bridge/client.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/saving.h"
#include "bytestore/storage.h"
#include "platform/file.h"
#include "platform/process.h"
#include "tools/search/fill.h"

namespace bl::cli {
namespace {

struct EditOptions {
  std::string file;
  std::vector<std::string> commands;
  bool disk = false;
  bool force = false;
  std::string process;
  bool via_memgate = false;
};

std::vector<uint8_t> ParseHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  auto digit = [&](char c) -> int {
    if (IsHexDigit(static_cast<unsigned char>(c))) return HexValue(static_cast<unsigned char>(c));
    Raise("Invalid hex bytes: '%s'", text.c_str());
  };
  if (text.empty() || text.size() % 2) Raise("Invalid hex bytes: '%s'", text.c_str());
  for (size_t i = 0; i < text.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
  }
  return bytes;
}

uint32_t Length32(size_t n) {
  if (n > UINT32_MAX) Raise("Too many bytes in one command.");
  return static_cast<uint32_t>(n);
}

class Session {
 public:
  Session(DocumentRef doc, std::string path, bool force)
      : doc_(std::move(doc)), path_(std::move(path)), force_(force) {}

  void Run(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') return;
    const std::string& cmd = w[0];
    auto need = [&](size_t n, const char* usage) {
      if (w.size() != n + 1) Raise("Usage: %s", usage);
    };
    auto num = [&](size_t i) { return static_cast<uint64_t>(ParseNumber(w[i])); };
    Document& d = *doc_;
    ChangeNotice n;
    if (cmd == "overwrite") {
      need(2, "overwrite OFFSET HEX");
      auto bytes = ParseHex(w[2]);
      // Starting beyond the end would move the bytes to the end.
      if (num(1) > d.GetSize()) RaiseBeyond(num(1));
      OverwriteBytes(d, num(1), bytes.data(), Length32(bytes.size()), n);
    } else if (cmd == "insert") {
      need(2, "insert OFFSET HEX");
      auto bytes = ParseHex(w[2]);
      const uint64_t at = num(1);
      if (at > d.GetSize()) RaiseBeyond(at);
      InsertBytes(d, at, bytes.data(), Length32(bytes.size()), n);
    } else if (cmd == "delete") {
      need(2, "delete START END");
      const uint64_t start = num(1), end = num(2);
      if (start >= end) {
        Raise("Nothing to delete: START %I64u is not below END %I64u.",
              static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
      }
      DeleteRange(d, start, end, n);
    } else if (cmd == "fill" || cmd == "insert-pattern") {
      need(3, cmd == "fill" ? "fill OFFSET COUNT HEX" : "insert-pattern OFFSET COUNT HEX");
      auto pattern = ParseHex(w[3]);
      EditRequest r;
      r.position = num(1);
      r.count = num(2);
      r.data = pattern.data();
      r.length = Length32(pattern.size());
      r.insert = cmd == "insert-pattern";
      if (r.position > d.GetSize()) RaiseBeyond(r.position);
      FillPattern(d, r, n);
      if (r.rest_pending) {
        EditBufferOf(d).InsertPattern(r.position, r.data, r.length, r.count, n, r.phase);
      }
    } else if (cmd == "insert-file") {
      need(2, "insert-file OFFSET PATH");
      EditRequest r;
      r.position = num(1);
      r.path = w[2];
      r.insert = true;
      if (r.position > d.GetSize()) RaiseBeyond(r.position);
      WriteFile(d, r, n);
    } else if (cmd == "type") {
      need(3, "type MODE OFFSET DIGITS");
      Type(w[1], num(2), w[3]);
    } else if (cmd == "end-typing") {
      need(0, "end-typing");
      EndTypingRun(d);
    } else if (cmd == "undo" || cmd == "redo") {
      if (w.size() > 2) Raise("Usage: %s [N]", cmd.c_str());
      const uint64_t times = w.size() == 2 ? num(1) : 1;
      for (uint64_t i = 0; i < times; ++i) {
        const bool done = cmd == "undo" ? Undo(d, n) : Redo(d, n);
        if (!done) Raise(cmd == "undo" ? "Nothing to undo." : "Nothing to redo.");
      }
    } else if (cmd == "save" || cmd == "save-as" || cmd == "save-copy") {
      const SaveMode mode = cmd == "save"      ? SaveMode::kSave
                            : cmd == "save-as" ? SaveMode::kSaveAs
                                               : SaveMode::kSaveCopy;
      if (mode == SaveMode::kSave) {
        need(0, "save");
      } else {
        need(1, mode == SaveMode::kSaveAs ? "save-as PATH" : "save-copy PATH");
      }
      const std::string target = mode == SaveMode::kSave ? path_ : w[1];
      std::string message;
      if (force_) AcceptExternalChange(d);
      if (!SaveDocument(d, target, mode, &message)) RaiseText(message);
      if (mode == SaveMode::kSaveAs) path_ = target;
    } else if (cmd == "print") {
      need(2, "print START END");
      const uint64_t start = num(1), end = std::min<uint64_t>(num(2), d.GetSize());
      std::string out;
      std::vector<uint8_t> chunk(65536);
      for (uint64_t p = start; p < end;) {
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), end - p));
        d.Read(p, chunk.data(), nullptr, k);
        for (uint32_t i = 0; i < k; ++i) {
          static const char kHex[] = "0123456789abcdef";
          if (!out.empty()) out += ' ';
          out += kHex[chunk[i] >> 4];
          out += kHex[chunk[i] & 15];
        }
        p += k;
      }
      std::printf("%s\n", out.c_str());
    } else if (cmd == "size") {
      need(0, "size");
      std::printf("%llu\n", static_cast<unsigned long long>(d.GetSize()));
    } else if (cmd == "status") {
      need(0, "status");
      EditBuffer* b = GetEditBuffer(d);
      std::printf("modified=%s can-undo=%s can-redo=%s undo-depth=%llu\n",
                  IsModified(d) ? "yes" : "no", CanUndo(d) ? "yes" : "no",
                  CanRedo(d) ? "yes" : "no",
                  static_cast<unsigned long long>(b ? b->undo_depth() : 0));
    } else if (cmd == "fill-pattern" || cmd == "insert-pattern-typed") {
      // The insert and fill pattern dialog: TYPE is a --type name of find
      // (no regex) with ",unicode" and ",le" as wanted; PATTERN is the rest
      // of the line.
      const bool fill = cmd == "fill-pattern";
      const char* usage = fill ? "fill-pattern START END TYPE PATTERN"
                               : "insert-pattern-typed OFFSET SIZE TYPE PATTERN";
      if (w.size() < 5) Raise("Usage: %s", usage);
      size_t rest = 0;
      for (int k = 0; k < 4; ++k) {
        rest = line.find_first_not_of(" \t", rest);
        rest = line.find_first_of(" \t", rest);
      }
      rest = line.find_first_not_of(" \t", rest);
      search::SearchSettings settings;
      std::istringstream type_words(w[3]);
      std::string word;
      for (bool first = true; std::getline(type_words, word, ','); first = false) {
        const auto type = search::TypeByName(word);
        if (first && type && *type != search::SearchType::kRegex) {
          settings.type = *type;
        } else if (!first && (word == "unicode" || word == "le")) {
          (word == "le" ? settings.little_endian : settings.unicode) = true;
        } else {
          Raise("Unknown pattern type: '%s'", w[3].c_str());
        }
      }
      const search::SearchPattern pattern = search::BuildFillPattern(line.substr(rest), settings);
      if (!pattern.usable()) Raise("Invalid pattern: '%s'", line.substr(rest).c_str());
      const uint64_t start = num(1);
      const uint64_t total = fill ? (num(2) > start ? num(2) - start : 0) : num(2);
      search::WritePattern(d, start, pattern, total,
                           fill ? search::FillMode::kOverwrite : search::FillMode::kInsert, n);
    } else {
      Raise("Unknown command: '%s'", cmd.c_str());
    }
    std::fflush(stdout);
  }

 private:
  [[noreturn]] void RaiseBeyond(uint64_t at) {
    Raise("Offset %I64u is beyond the end of the data (%I64u bytes).",
          static_cast<unsigned long long>(at), static_cast<unsigned long long>(doc_->GetSize()));
  }

  // Types the units one keystroke at a time, so that they coalesce as typing
  // in the hex view does.
  void Type(const std::string& mode, uint64_t offset, const std::string& digits) {
    const size_t dash = mode.find('-');
    const std::string unit = mode.substr(0, dash);
    const std::string how = dash == std::string::npos ? "" : mode.substr(dash + 1);
    if ((unit != "byte" && unit != "nibble" && unit != "bit") ||
        (how != "insert" && how != "overwrite")) {
      Raise("Unknown typing mode: '%s' (byte, nibble or bit, with -insert or -overwrite)",
            mode.c_str());
    }
    const bool insert = how == "insert";
    Document& d = *doc_;
    ChangeNotice n;
    if (offset > d.GetSize()) RaiseBeyond(offset);
    if (unit == "byte") {
      auto bytes = ParseHex(digits);
      for (size_t i = 0; i < bytes.size(); ++i) TypeByte(d, offset + i, bytes[i], insert, n);
    } else if (unit == "nibble") {
      std::vector<uint8_t> values;
      for (char c : digits) {
        const std::string one{'0', c};
        values.push_back(ParseHex(one)[0]);
      }
      for (size_t i = 0; i < values.size(); ++i) {
        TypeNibble(d, offset + i / 2, values[i], i % 2 == 1, insert, n);
      }
    } else {
      for (char c : digits) {
        if (c != '0' && c != '1') Raise("Invalid bits: '%s'", digits.c_str());
      }
      for (size_t i = 0; i < digits.size(); ++i) {
        TypeBit(d, offset + i / 8, static_cast<uint32_t>(i % 8), digits[i] == '1', insert, n);
      }
    }
  }

  DocumentRef doc_;
  std::string path_;
  bool force_ = false;
};

void RunEdit(const EditOptions& options) {
  OpenRequest request = OpenRequest::File(options.file);
  request.editing = OpenEditing::kAlways;
  if (!options.process.empty()) {
    const uint64_t pid = ParseNumber(options.process);
    if (pid > UINT32_MAX) Raise("Invalid process id: '%s'", options.process.c_str());
    if (options.via_memgate) {
      // Every target through Memgate, which must run.
      bridge::ClientSettings settings;
      settings.mode = bridge::StartMode::kAlways;
      settings.all_targets = true;
      if (!bridge::Client::Instance().Start(settings)) {
        Raise("Memgate cannot run (it must be \"%s\" beside this program).",
              bridge::kMemgateProgram);
      }
    }
    // Says why a process cannot be opened here (Memgate may reach what this
    // program cannot).
    int error = 0;
    if (!options.via_memgate && !platform::OpenProcessAccess(static_cast<uint32_t>(pid), &error)) {
      const bool gone = error == platform::ErrorCode(platform::ErrorKind::kNoSuchProcess);
      Raise("Cannot open process %d: %s", static_cast<int>(pid),
            gone ? "no such process"
                 : ("no rights to its memory (" + platform::ErrorText(error) + ")").c_str());
    }
    request.kind = OpenKind::kProcess;
    request.process_id = static_cast<uint32_t>(pid);
    request.label = "process " + options.process;
  } else {
    if (options.file.empty()) Raise("Name a FILE, or --process PID.");
    if (options.disk) request.kind = OpenKind::kDisk;
  }
  OpenedDocument opened = OpenDocument(request);
  Session session(std::move(opened.document), opened.path, options.force);
  bool failed = false;
  auto run = [&](int line, const std::string& text) {
    std::string message;
    if (!Guard([&] { session.Run(text); }, &message)) {
      std::fprintf(stderr, "line %d: %s\n", line, message.c_str());
      std::fflush(stderr);
      failed = true;
    }
  };
  if (!options.commands.empty()) {
    for (size_t i = 0; i < options.commands.size(); ++i) {
      run(static_cast<int>(i + 1), options.commands[i]);
    }
  } else {
    std::string line;
    for (int number = 1; std::getline(std::cin, line); ++number) run(number, line);
  }
  if (failed) SetExitStatus(1);
}

Registrar registrar("edit", [](CLI::App& app) {
  auto options = std::make_shared<EditOptions>();
  CLI::App* command = app.add_subcommand(
      "edit", "Edit a file, disk or process with commands from standard input or -e");
  command->add_option("FILE", options->file, "the file (or, with --disk, the device) to edit");
  command->add_option("-e", options->commands, "a command (repeatable; then stdin is not read)");
  command->add_flag("--disk", options->disk, "FILE is a disk device (sector-aligned transfers)");
  command->add_option("--process", options->process, "edit the memory of process PID");
  command->add_flag("--force", options->force,
                    "save even over a file that another program changed since it was opened");
  command->add_flag("--via-memgate", options->via_memgate,
                    "reach the process through the memgate helper (fails when it cannot run)");
  command->footer(
      "Commands: overwrite OFFSET HEX | insert OFFSET HEX | delete START END |\n"
      "  fill OFFSET COUNT HEX | insert-pattern OFFSET COUNT HEX | insert-file OFFSET PATH |\n"
      "  type MODE OFFSET DIGITS (MODE: byte|nibble|bit-insert|overwrite) | end-typing |\n"
      "  undo [N] | redo [N] | save | save-as PATH | save-copy PATH | print START END |\n"
      "  size | status | fill-pattern START END TYPE PATTERN |\n"
      "  insert-pattern-typed OFFSET SIZE TYPE PATTERN (TYPE: "
      "text|hex|int8..double[,unicode][,le]).\n"
      "  Numbers: decimal, 0x hex or 0b binary.");
  command->callback([options] { RunEdit(*options); });
});

}  // namespace
}  // namespace bl::cli
