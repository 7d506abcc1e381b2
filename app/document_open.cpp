#include "app/document_open.h"

#include <filesystem>

#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"

namespace bl {

OpenedDocument OpenDocument(const OpenRequest& request) {
  OpenedDocument opened;
  std::unique_ptr<Storage> storage;
  switch (request.kind) {
    case OpenKind::kProcess: {
      const std::string label =
          request.label.empty() ? "process " + std::to_string(request.process_id) : request.label;
      storage = OpenProcessStorage(request.process_id, label);
      opened.path = storage->name();
      opened.name = storage->name();
      break;
    }
    case OpenKind::kFile:
    case OpenKind::kDisk:
      storage = OpenFileStorage(request.path, request.writable,
                                request.kind == OpenKind::kDisk ? Storage::kDiskFlag : 0);
      opened.path = request.path;
      opened.name = std::filesystem::path(request.path).filename().string();
      break;
  }
  opened.read_only = (storage->flags() & Storage::kReadOnly) != 0;
  opened.document = CreateDocument(std::move(storage));
  if (request.editing == OpenEditing::kAlways ||
      (request.editing == OpenEditing::kWhenWritable && !opened.read_only))
    EnableEditing(*opened.document);
  return opened;
}

}  // namespace bl
