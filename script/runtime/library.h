// The built-in function library: the core table (values, documents, files,
// searches, the node builder) and the interface table (what needs the user
// interface, see host.h).  CALL_BUILTIN indexes the core table from 0, the
// interface table right after it.  docs/script-language.md lists every row;
// a test holds the two together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/runtime/unit.h"
#include "script/runtime/value.h"

namespace bl::script {

class DataView;
class ScriptRun;

// X(name, argument count, document use, native function); document use:
// 0 none, 1 needs the run's document, 3 also takes a leading `file` object
// that it reads instead.
// clang-format off
#define BL_CORE_BUILTINS(X)                                    \
  X("typeid", 1, 0, BiTypeId)                                  \
  X("hash", 1, 0, BiHash)                                      \
  X("is_const", 1, 0, BiIsConst)                               \
  X("__file__", 0, 1, BiFile)                                  \
  X("__name__", 0, 1, BiName)                                  \
  X("__line__", 0, 1, BiLine)                                  \
  X("error", 1, 0, BiError)                                    \
  X("exit", 0, 0, BiExit)                                      \
  X("GetError", 0, 0, BiGetError)                              \
  X("GetErrorString", 0, 0, BiGetErrorString)                  \
  X("gc", 0, 0, BiGc)                                          \
  X("ps", 1, 0, BiPs)                                          \
  X("GetMem", 1, 0, BiGetMem)                                  \
  X("save_env", 0, 0, BiSaveEnv)                               \
  X("srand", 1, 0, BiSrand)                                    \
  X("rand", 0, 0, BiRand)                                      \
  X("min", 2, 0, BiMin)                                        \
  X("max", 2, 0, BiMax)                                        \
  X("GetTickCount", 0, 0, BiGetTickCount)                      \
  X("Sleep", 1, 0, BiSleep)                                    \
  X("IntArrayToString", 1, 0, BiIntArrayToString)              \
  X("wildcmp", 2, 0, BiWildcmp)                                \
  X("ansi2utf8", 1, 0, BiAnsi2Utf8)                            \
  X("utf82ansi", 1, 0, BiUtf82Ansi)                            \
  X("IsDisk", 0, 1, BiIsDisk)                                  \
  X("IsPhysicalDisk", 0, 1, BiIsPhysicalDisk)                  \
  X("IsLogicalDisk", 0, 1, BiIsLogicalDisk)                    \
  X("IsProcess", 0, 1, BiIsProcess)                            \
  X("GetFullFileName", 0, 1, BiGetFullFileName)                \
  X("GetFilePath", 0, 1, BiGetFilePath)                        \
  X("GetFileName", 0, 1, BiGetFileName)                        \
  X("GetFileSize", 0, 1, BiGetFileSize)                        \
  X("GetFileExt", 0, 1, BiGetFileExt)                          \
  X("GetCurrentFile", 0, 0, BiGetCurrentFile)                  \
  X("SetFilePadding", 1, 3, BiSetFilePadding)                  \
  X("SetFileZeroPadding", 1, 3, BiSetFileZeroPadding)          \
  X("RemoveFilePadding", 0, 3, BiRemoveFilePadding)            \
  X("SetLittleEndian", 0, 3, BiSetLittleEndian)                \
  X("SetBigEndian", 0, 3, BiSetBigEndian)                      \
  X("IsLittleEndian", 0, 3, BiIsLittleEndian)                  \
  X("IsBigEndian", 0, 3, BiIsBigEndian)                        \
  X("FileExists", 1, 0, BiFileExists)                          \
  X("GetTempFileName", 0, 0, BiGetTempFileName)                \
  X("CreateFile", 1, 0, BiCreateFile)                          \
  X("OpenFileRead", 1, 0, BiOpenFileRead)                      \
  X("OpenFileWrite", 1, 0, BiOpenFileWrite)                    \
  X("CloseFile", 1, 0, BiCloseFile)                            \
  X("DeleteFile", 1, 0, BiDeleteFile)                          \
  X("SetOutput", 1, 0, BiSetOutput)                            \
  X("InvalidateFileCache", 0, 1, BiInvalidateFileCache)        \
  X("CleanFileCache", 0, 1, BiCleanFileCache)                  \
  X("CopyFile", 3, 0, BiCopyFile)                              \
  X("CopyFileEx", 4, 0, BiCopyFileEx)                          \
  X("FillFile", 4, 0, BiFillFile)                              \
  X("CompareFile", 3, 0, BiCompareFile)                        \
  X("DumpData", 3, 0, BiDumpData)                              \
  X("FindFiles", 2, 0, BiFindFiles)                            \
  X("NextFile", 1, 0, BiNextFile)                              \
  X("FindClose", 1, 0, BiFindClose)                            \
  X("IsDirectory", 1, 0, BiIsDirectory)                        \
  X("GetProcessImageName", 0, 1, BiGetProcessImageName)        \
  X("GetProcessMemoryMap", 0, 1, BiGetProcessMemoryMap)        \
  X("GetProcessModules", 0, 1, BiGetProcessModules)            \
  X("more", 0, 0, BiMore)                                      \
  X("eof", 0, 0, BiEof)                                        \
  X("ShortAligned", 0, 0, BiShortAligned)                      \
  X("AbsShortAligned", 0, 0, BiAbsShortAligned)                \
  X("IntAligned", 0, 0, BiIntAligned)                          \
  X("AbsIntAligned", 0, 0, BiAbsIntAligned)                    \
  X("ByteAligned", 0, 0, BiByteAligned)                        \
  X("SelectNode", 1, 0, BiSelectNode)                          \
  X("GetParent", 1, 0, BiGetParent)                            \
  X("RegisterMethod", 2, 0, BiRegisterMethod)                  \
  X("SetMarker", 1, 0, BiSetMarker)                            \
  X("SetBitstreamDescriptor", 1, 0, BiSetBitstreamDescriptor)  \
  X("ReadString", 2, 3, BiReadString)                          \
  X("ReadStringz", 1, 3, BiReadStringz)                        \
  X("WstrLength", 0, 3, BiWstrLength)                          \
  X("GetStringLength", 0, 3, BiGetStringLength)                \
  X("GetHexString", 0, 1, BiGetHexString)                      \
  X("SearchString", 2, 3, BiSearchString)                      \
  X("CompileRegex", 3, 0, BiCompileRegex)                      \
  X("SearchRegex", 2, 3, BiSearchRegex)                        \
  X("SearchByte", 2, 3, BiSearchByte)                          \
  X("CompareString", 2, 3, BiCompareString)                    \
  X("HighlightPattern", 1, 0, BiHighlightPattern)              \
  X("vint_size", 0, 0, BiVintSize)                             \
  X("ReadVint", 2, 0, BiReadVint)                              \
  X("more_rbsp_data", 0, 0, BiMoreRbspData)                    \
  X("SetDebugCounter", 1, 0, BiSetDebugCounter)                \
  X("GetDebugCounter", 0, 0, BiGetDebugCounter)                \
  X("ClearClipboard", 0, 0, BiClearClipboard)                  \
  X("Test", 1, 1, BiTest)                                      \
  X("09", 4, 0, BiDiagnostic)                                  \
  X("10", 2, 0, BiDiagnostic)                                  \
  X("11", 1, 0, BiDiagnostic)                                  \
  X("12", 1, 0, BiDiagnostic)                                  \
  X("13", 4, 0, BiDiagnostic)
// clang-format on

// clang-format off
#define BL_INTERFACE_BUILTINS(X)                               \
  X("MessageBox", 2, 1, BiMessageBox)                          \
  X("GetInput", 2, 1, BiGetInput)                              \
  X("ShowResult", 3, 0, BiShowResult)                          \
  X("GetOpenFileName", 1, 0, BiGetOpenFileName)                \
  X("GetSaveFileName", 1, 0, BiGetSaveFileName)                \
  X("BrowseForFolder", 1, 0, BiBrowseForFolder)                \
  X("AppName", 0, 0, BiAppName)                                \
  X("Run", 3, 0, BiRun)                                        \
  X("Open", 1, 0, BiOpen)                                      \
  X("ClearOutput", 0, 0, BiClearOutput)                        \
  X("AppPath", 0, 0, BiAppPath)                                \
  X("TempPath", 0, 0, BiTempPath)
// clang-format on

inline constexpr uint32_t kCoreBuiltinCount = 98;
inline constexpr uint32_t kInterfaceBuiltinCount = 12;

// The two tables, each in its order.
const std::vector<BuiltinEntry>& CoreBuiltins();
const std::vector<BuiltinEntry>& InterfaceBuiltins();

// The longest text ReadStringz reads before "string too long: %I64d".
inline constexpr uint64_t kMaxStringzLength = 16u << 20;

// The global counter of SetDebugCounter / GetDebugCounter.
int64_t DebugCounter();

// Where print sends its text: the file of SetOutput, else run.output.
// Answers false when the text went nowhere.
void WriteOutput(ScriptRun& run, const std::string& text);

// Writes text to a "file" object (print[file], SetOutput); raises the type
// message for anything else.
void WriteToFile(ScriptRun& run, Cell file, std::string_view text);

// The data view of a leading `file` argument: when the call has one more
// argument than `declared`, argument 0 must be an open file object.  Else
// the run's document.  *first is the index of the first proper argument.
DataView* ArgumentView(ScriptRun& run, Args args, uint32_t declared, uint32_t* first);

// The next bit through the run's bitstream descriptor (-1 when exhausted);
// *used is false when no descriptor is set (the tree reads on its own then).
int NextDescriptorBit(ScriptRun& run, bool* used);

}  // namespace bl::script
