// Saving: writes the content of a document to its storage, either in place
// (only the changed pieces are written) or by writing the whole content to a
// new file that then replaces the old one.  Before anything is written the
// base layer of the edit buffer is rebuilt, so that undo and redo keep
// working after the save.
//
// Each step is a plain function that may run on a worker thread; it raises
// its message on failure ("The file is readonly.", the storage's messages,
// "Cannot create temp file", "Cancelled by user.").  The commands leave the
// document's content, history and modified state as they were when they fail.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bytestore/document.h"

namespace bl {

inline constexpr uint64_t kInPlaceLimit = 1048576;   // new data saved in place at most
inline constexpr uint64_t kGapMemoryLimit = 131072;  // larger kept gaps go to a temp file

enum class SaveMode { kSave = 0, kSaveAs = 1, kSaveCopy = 2 };

// Runs one step of a save (a background task under the progress display).
// The default runs it at once.  A runner answers whether the step finished;
// a step that raised has its message in *message.
using SaveStepRunner = std::function<void(const std::function<void()>& step)>;

// The shell's entry point: ends the typing run, works on a working copy of
// the document with progress reporting, clears the cancel request before and
// after, and answers the command's result; the message of a failure goes to
// *message.
bool SaveDocument(Document& document, const std::string& path, SaveMode mode,
                  std::string* message = nullptr, const SaveStepRunner& runner = nullptr);

// The commands; each raises on failure.
void Save(Document& document, const std::string& path, const SaveStepRunner& runner = nullptr);
void SaveAs(Document& document, const std::string& path, const SaveStepRunner& runner = nullptr);
void SaveCopy(Document& document, const std::string& path, const SaveStepRunner& runner = nullptr);

// The steps.
bool NeedsRewrite(Document& document, uint64_t limit);
// in_place: the save writes into the document's own storage (the layer then
// keeps copies of the bytes the write has still to bring back).
void PrepareSave(Document& document, bool in_place = false);
void WriteInPlace(Document& document);
// Creates path, gives it the size count and writes [start, start + count)
// into it; a failure removes the partial file and raises.
std::unique_ptr<Storage> WriteWholeToNewFile(Document& document, const std::string& path,
                                             uint64_t start, uint64_t count);
// Points the document (its copy and parent too) at the new storage.  With
// replace_file the new file takes the old file's place atomically.
void SwapStorage(Document& document, std::unique_ptr<Storage> storage, bool replace_file);
void FinishSave(Document& document);

// "%s.tmp%d": the first name next to path that no file has.
std::string TemporarySaveName(const std::string& path);

// What another program did to the document's file since it was opened or
// last saved.  Save refuses to write over such a change ("%s was changed by
// another program since it was opened or saved.", or replaced, or deleted)
// until AcceptExternalChange says to overwrite it; a file whose name leads
// elsewhere is then written under its name again, never into the old file.
ExternalChange CheckExternalChange(Document& document);
void AcceptExternalChange(Document& document);

}  // namespace bl
