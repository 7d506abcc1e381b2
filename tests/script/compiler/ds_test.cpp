// Runs every .ds script of tests/script/compiler/ds and compares what it
// prints with its "// expect:" lines.  "// mode: program" runs it as a
// program; "// data: hex bytes" is the document of a structure script;
// "// error: message" is the run error that it must end with; "// compile
// error: message" the compiler's message (the script is not run then).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "script/compiler/compilation.h"
#include "script/runtime/data_view.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"
#include "tests/support/capture_output.h"
#include "tests/support/files.h"

namespace bl::script {
namespace {

using test::CaptureOutput;

std::string ReadFile(const std::string& path) {
  return bl::test::ReadFileText(path);
}

TEST(ScriptFiles, OutputMatchesExpectations) {
  const std::string dir = std::string(BYTELOOM_SOURCE_DIR) + "/tests/script/compiler/ds";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".ds") files.push_back(e.path());
  }
  ASSERT_FALSE(files.empty());
  ScriptRuntime rt;
  rt.SetStress(std::getenv("BYTELOOM_GC_STRESS") != nullptr);
  for (const std::string& path : files) {
    const std::string text = ReadFile(path);
    std::string expected, error, compile_error, mode = "structure";
    std::vector<uint8_t> data;
    size_t p = 0;
    while (p < text.size()) {
      size_t end = text.find('\n', p);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(p, end - p);
      p = end + 1;
      auto value = [&](const char* key) -> std::string {
        std::string k = std::string("// ") + key + ": ";
        return line.rfind(k, 0) == 0 ? line.substr(k.size()) : std::string("\x01");
      };
      if (std::string v = value("expect"); v != "\x01") expected += v + "\n";
      if (std::string v = value("mode"); v != "\x01") mode = v;
      if (std::string v = value("error"); v != "\x01") error = v;
      if (std::string v = value("compile error"); v != "\x01") compile_error = v;
      if (std::string v = value("data"); v != "\x01") {
        for (size_t i = 0; i + 1 < v.size(); i += 3) {
          data.push_back(static_cast<uint8_t>(std::stoul(v.substr(i, 2), nullptr, 16)));
        }
      }
    }
    CompileOptions options;
    options.statement_mode = mode == "program";
    std::unique_ptr<CompiledScript> script;
    try {
      script = CompileScriptFile(rt, path, options);
    } catch (const CompileError& e) {
      if (compile_error.empty()) ADD_FAILURE() << path << ": " << e.message();
      EXPECT_EQ(e.text(), compile_error) << path;
      continue;
    }
    EXPECT_EQ(compile_error, "") << path << ": compiled";
    MemoryDataView view(data);
    NodeTree tree;
    tree.SetScript(script->unit.get());
    tree.SetData(&view);
    CaptureOutput out;
    ScriptRun run(rt);
    run.output = &out;
    std::string got_error;
    try {
      RunScript(run, options.statement_mode ? nullptr : &tree, *script->unit,
                options.statement_mode ? nullptr : &view, 0, data.size(), RunTarget{},
                kRunInit | kRunRoot | kRunFinal);
    } catch (const Error&) {
      got_error = run.error.message;
    }
    EXPECT_EQ(out.text_, expected) << path;
    EXPECT_EQ(got_error, error) << path;
  }
}

}  // namespace
}  // namespace bl::script

// The fuzzer's seeds and kept inputs replay in the normal tests.
#include "tests/fuzz/script_compiler/script_fuzz.h"

namespace bl::script {
namespace {

TEST(ScriptFuzzInputs, ReplayWithoutCrashing) {
  for (const char* sub : {"/tests/fuzz/corpus/script_compiler_fuzzer",
                          "/tests/fuzz/regressions/script_compiler_fuzzer"}) {
    const std::string dir = std::string(BYTELOOM_SOURCE_DIR) + sub;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      std::string bytes = ReadFile(e.path());
      FuzzOneScript(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
  }
}

}  // namespace
}  // namespace bl::script
