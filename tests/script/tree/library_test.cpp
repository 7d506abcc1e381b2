// The built-in library beside its scripts: the documented table matches the
// code's tables, and what a run asks of the views is kept on the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "platform/process.h"
#include "script/compiler/compilation.h"
#include "script/runtime/data_view.h"
#include "script/runtime/document_view.h"
#include "script/runtime/library.h"
#include "script/runtime/library_internal.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl::script {
namespace {

struct Capture : ScriptOutput {
  void Write(std::string_view text, OutputColour) override { out += text; }
  std::string out;
};

TEST(BuiltinLibrary, DocumentedTableIsTheCodesTable) {
  std::ifstream in(std::string(BYTELOOM_SOURCE_DIR) + "/docs/script-language.md");
  std::string line;
  bool inside = false;
  std::vector<std::string> documented;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Built-in functions";
    if (!inside || line.rfind("| `", 0) != 0) continue;
    const size_t name_end = line.find('`', 3);
    const size_t args_end = line.find(" |", name_end + 3);
    documented.push_back(line.substr(3, name_end - 3) + " " +
                         line.substr(name_end + 4, args_end - name_end - 4));
  }
  std::vector<std::string> code;
  std::vector<BuiltinEntry> all = CoreBuiltins();
  all.insert(all.end(), InterfaceBuiltins().begin(), InterfaceBuiltins().end());
  for (const BuiltinEntry& e : all) {
    std::string row = std::string(e.name) + " " + std::to_string((e.flags >> 8) & 0xFF);
    if (e.flags & kBuiltinNeedsDocument) row += ", doc";
    if (e.flags & kBuiltinOptionalFile) row += ", [file]";
    code.push_back(row);
  }
  EXPECT_EQ(documented, code);
  EXPECT_EQ(CoreBuiltins().size(), kCoreBuiltinCount);
  EXPECT_EQ(InterfaceBuiltins().size(), kInterfaceBuiltinCount);
  // The compiler resolves names against the same rows, at the same numbers.
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].name[0] > '9') {
      EXPECT_EQ(FindBuiltin(all[i].name), static_cast<int>(i));
    }
  }
}

TEST(BuiltinLibrary, ViewRequestsAreKeptOnTheRun) {
  ScriptRuntime rt;
  CompileOptions options;
  auto compiled = CompileScriptText(rt,
                                    "root r {\n"
                                    "  byte a; byte b;\n"
                                    "  SetMarker(b@this); SetMarker(a@this);\n"
                                    "  SelectNode(a@this); SelectNode(b@this);\n"
                                    "  HighlightPattern(\"AB\"); HighlightPattern(\"\");\n"
                                    "}\n",
                                    "requests.ds", options);
  MemoryDataView view({0x41, 0x42});
  NodeTree tree;
  tree.SetScript(compiled->unit.get());
  tree.SetData(&view);
  ScriptRun run(rt);
  RunScript(run, &tree, *compiled->unit, &view, 0, 2, RunTarget{}, kRunInit | kRunRoot | kRunFinal);
  ASSERT_EQ(run.requests.markers.size(), 2u);
  EXPECT_EQ(tree.Name(run.requests.markers[0]), "b");
  EXPECT_EQ(tree.Name(run.requests.markers[1]), "a");
  ASSERT_TRUE(run.requests.selected.has_value());
  EXPECT_EQ(tree.Name(*run.requests.selected), "b");
  EXPECT_EQ(run.requests.highlights, (std::vector<std::string>{"AB"}));
}

// The process built-ins over this test's own memory.
TEST(BuiltinLibrary, ProcessDocumentsGiveTheirMapAndModules) {
  ScriptRuntime rt;
  CompileOptions options;
  auto compiled = CompileScriptText(
      rt,
      "root r {\n"
      "  var map = GetProcessMemoryMap(), mods = GetProcessModules();\n"
      "  var committed = 0;\n"
      "  foreach region in map if (region[2] == 0x1000 && region[1] > 0) committed++;\n"
      "  print IsProcess(), \" \", IsDisk(), \" \", map@count > 2, \" \", committed > 2, \" \",\n"
      "        mods@count > 0, \" \", mods[0][\"base\"] > 0, \" \", GetProcessImageName();\n"
      "}\n",
      "process.ds", options);
  DocumentRef document =
      CreateDocument(OpenProcessStorage(platform::CurrentProcessId(), "script_tree_tests"));
  DocumentDataView view(document);
  NodeTree tree;
  tree.SetScript(compiled->unit.get());
  tree.SetData(&view);
  Capture out;
  ScriptRun run(rt);
  run.output = &out;
  RunScript(run, &tree, *compiled->unit, &view, 0, document->GetSize(), RunTarget{},
            kRunInit | kRunRoot | kRunFinal);
  const std::string head = "true false true true true true ";
  ASSERT_EQ(out.out.substr(0, head.size()), head) << out.out;
  EXPECT_NE(out.out.find("/script_tree_tests\n"), std::string::npos) << out.out;
}

// Typed access of file objects (what the FILE_READ and FILE_STORE
// instructions call): stores and reads in the file's byte order, at an
// offset or at the file's position.
TEST(BuiltinLibrary, FileObjectsReadAndStoreTypedValues) {
  const std::string path = std::string(BYTELOOM_BINARY_DIR) + "/test-home/typed.bin";
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  auto compiled = CompileScriptText(rt, "return CreateFile(\"" + path + "\");", "t.ds", options);
  ScriptRun run(rt);
  RunScript(run, nullptr, *compiled->unit, nullptr, 0, 0, RunTarget{}, kRunInit | kRunRoot);
  const Cell file = run.R;
  TempRoot keep(rt, file);
  HandleObject* h = rt.handle(file);
  auto call = [&](const char* name, std::vector<Cell> args) {
    run.R = kNullCell;
    EXPECT_TRUE(h->cls->call(run, h, name, args.data(), static_cast<uint32_t>(args.size())));
    return run.R;
  };
  call("write", {Cell::Int(0), Cell::Int(0x11223344), Cell::Uint(kStoreInt)});
  call("write", {Cell::Int(-2), Cell::Uint(kStoreShort)});  // at the position: 0
  call("write", {Cell::Int(-2), Cell::Uint(kStoreShort)});  // 2
  call("write", {Cell::Int(4), rt.NewDouble(1.5), Cell::Uint(kStoreFloat)});
  EXPECT_EQ(call("read", {Cell::Int(0), Cell::Uint(kStoreUshort)}), Cell::Int(0xFFFE));
  EXPECT_EQ(call("read", {Cell::Int(2), Cell::Uint(kStoreSbyte)}), Cell::Int(-2));
  EXPECT_EQ(rt.box(call("read", {Cell::Int(4), Cell::Uint(kStoreFloat)}))->d, 1.5);
  EXPECT_EQ(call("read", {Cell::Uint(kStoreInt)}), Cell::Int(0x3FC00000));  // at the position: 4
  *FileBigEndian(run, file) = true;
  call("write", {Cell::Int(8), Cell::Int(0x0102), Cell::Uint(kStoreUshort)});
  EXPECT_EQ(call("read", {Cell::Int(8), Cell::Uint(kStoreUshort)}), Cell::Int(0x0102));
  std::string bytes;
  std::ifstream(path, std::ios::binary) >> std::noskipws >> bytes;
  EXPECT_EQ(bytes.substr(8), std::string("\x01\x02", 2));
}

// The fuzzers' sandbox: file built-ins reach only paths inside its folder.
TEST(BuiltinLibrary, SandboxKeepsFilesInsideItsFolder) {
  const std::string folder = std::string(BYTELOOM_BINARY_DIR) + "/test-home/sandbox";
  std::filesystem::create_directories(folder);
  ScriptRuntime rt;
  CompileOptions options;
  options.statement_mode = true;
  auto compiled = CompileScriptText(
      rt,
      "foreach p in {\"/etc/passwd\", \"../x\", \"a/../../x\", \"in.txt\", \"./sub/../in.txt\"} {\n"
      "  try { CloseFile(CreateFile(p)); print p, \" ok\"; } except { print GetErrorString(); }\n"
      "}\n"
      "var t = GetTempFileName(); print FileExists(t); DeleteFile(t);\n",
      "sandbox.ds", options);
  Capture out;
  ScriptRun run(rt);
  run.output = &out;
  run.file_sandbox = folder;
  RunScript(run, nullptr, *compiled->unit, nullptr, 0, 0, RunTarget{}, kRunInit | kRunRoot);
  EXPECT_EQ(out.out,
            "path outside the sandbox: /etc/passwd\n"
            "path outside the sandbox: ../x\n"
            "path outside the sandbox: a/../../x\n"
            "in.txt ok\n"
            "./sub/../in.txt ok\n"
            "true\n");
  EXPECT_TRUE(std::filesystem::exists(folder + "/in.txt"));
}

}  // namespace
}  // namespace bl::script
