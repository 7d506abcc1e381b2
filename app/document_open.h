// The opening step: a file, a disk or a process becomes a document.  The
// window's Open commands and every byteloom-cli subcommand open through it.
#pragma once

#include <cstdint>
#include <string>

#include "bytestore/document.h"

namespace bl {

enum class OpenKind : uint8_t { kFile, kDisk, kProcess };

// What the edit buffer is given: none (viewing only), a document that could
// be opened for writing, or any document (its saving then fails instead).
enum class OpenEditing : uint8_t { kNone, kWhenWritable, kAlways };

struct OpenRequest {
  OpenKind kind = OpenKind::kFile;
  std::string path;         // the file or the disk device
  uint32_t process_id = 0;  // kProcess
  std::string label;        // a process's name (default "process PID")
  // Ask for writing; a file or disk the system refuses to write is opened
  // for reading only.
  bool writable = true;
  OpenEditing editing = OpenEditing::kWhenWritable;

  static OpenRequest File(std::string path, bool writable = true) {
    OpenRequest r;
    r.path = std::move(path);
    r.writable = writable;
    return r;
  }
  // A file for reading only, with no edit buffer (dump, run, parse).
  static OpenRequest View(std::string path) {
    OpenRequest r = File(std::move(path), false);
    r.editing = OpenEditing::kNone;
    return r;
  }
};

struct OpenedDocument {
  DocumentRef document;
  std::string path;  // the absolute path of a file or disk; the label of a process
  std::string name;  // what a title shows: the file name, or the label
  bool read_only = false;
};

// Opens what the request names; raises the storage's message ("... does not
// exist.", "Open failed ...", "Cannot open process %d") when it cannot.
OpenedDocument OpenDocument(const OpenRequest& request);

}  // namespace bl
