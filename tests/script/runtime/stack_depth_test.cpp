// The validator's stack-depth check: hand-assembled blocks it must refuse or
// accept, and the script corpus run with the machine's depth compared with
// the opcode list's stack columns before every instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "harness.h"
#include "script/compiler/compilation.h"
#include "script/runtime/data_view.h"
#include "script/tree/node_tree.h"
#include "tests/support/files.h"

namespace bl::script::testing {
namespace {

std::string ValidateText(const std::string& program) {
  Harness h(0);
  std::string message;
  if (Guard([&] { Assemble(h.unit, program); }, &message)) {
    Guard([&] { h.unit.Validate(); }, &message);
  }
  return message;
}

TEST(StackDepth, TheValidatorRefusesUnevenBlocks) {
  struct Case {
    const char* what;
    const char* program;
    const char* message;  // "" when the block is accepted
  };
  const Case cases[] = {
      // Word 1 is the first instruction of main (word 0 is HALT).
      {"a loop that leaks a cell each time round", ".proc main\nl:\n PUSH_NULL\n JUMP l\n",
       "bad stack depth at 1"},
      {"a leak in a counted loop",
       ".proc main\n PUSH_IMM int 3\n COUNT_ENTER done\nbody:\n PUSH_NULL\n COUNT_DOWN body\n"
       "done:\n RETURN",
       "bad stack depth at 8"},
      {"two ways that join at different depths",
       ".proc main\n PUSH_IMM int 1\n JUMP_FALSE l\n PUSH_IMM int 2\nl:\n RETURN",
       "bad stack depth at 7"},
      {"a KEEP jump that keeps its cell on one way only",
       ".proc main\n PUSH_IMM int 1\n JUMP_TRUE_KEEP l\n l:\n RETURN_VALUE",
       "bad stack depth at 5"},
      {"a handler reached one cell higher than TRY left",
       ".proc main\n TRY h\n PUSH_NULL\n END_TRY\nh:\n POP\n RETURN", "bad stack depth at 5"},
      {"a switch whose targets differ",
       ".switch s\n case 1 a\n default b\n.end\n.proc main\n PUSH_IMM int 1\n SWITCH s\na:\n"
       " PUSH_NULL\nb:\n RETURN",
       "bad stack depth at 6"},
      {"a pop below the frame's floor", ".proc main\n PUSH_NULL\n POP\n POP\n RETURN",
       "bad stack depth at 3"},
      {"a call with more arguments than the stack holds",
       ".proc main\n PUSH_NULL\n CALL 0 2 f\n RETURN\n.proc f params=2\n RETURN",
       "bad stack depth at 2"},
      {"a second proc checked from its own entry",
       ".proc main\n RETURN\n.proc f\n BINARY +\n RETURN_VALUE", "bad stack depth at 2"},
      {"a drop of part of a cell", ".proc main\n PUSH_NULL\n DROP_N 4\n RETURN",
       "bad instruction 34"},
      {"a good block: loops, calls, try and a keep jump",
       ".proc main locals=1\n PUSH_IMM int 3\n COUNT_ENTER done\nbody:\n PUSH_IMM int 1\n"
       " CALL 0 1 f\n DROP_N 8\n COUNT_DOWN body\ndone:\n TRY h\n PUSH_IMM int 1\n"
       " JUMP_TRUE_KEEP k\n PUSH_NULL\nk:\n POP\n END_TRY\nh:\n JUMP_FALSE out\n RERAISE\nout:\n"
       " PUSH_IMM int 2\n NEW_MULTI_ARRAY 1\n RETURN_VALUE\n.proc f params=1\n PUSH_LOCAL -24\n"
       " RETURN_VALUE",
       ""},
      {"code after a resume has no depth to check",
       ".proc main\n PUSH_NULL\n PUSH_NULL\n PUSH_NULL\n CALL_BUILTIN 0 1 3\n RESUME_SET\n POP\n"
       " POP\n POP\n POP\n RETURN",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidateText(c.program), c.message) << c.what;
}

TEST(StackDepth, DepthsAreGivenAtEachInstructionStart) {
  Harness h(0);
  Assemble(h.unit,
           ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 2\n CMP_JUMP_TRUE_KEEP l <\n RETURN\n"
           "l:\n RETURN_VALUE\n");
  h.unit.Validate();
  const std::vector<uint32_t> d = h.unit.StackDepths();
  const uint32_t u = CompiledUnit::kUnknownDepth;
  // HALT (no entry reaches it), the two pushes, the compare, RETURN, RETURN_VALUE
  // and the closing HALT.
  EXPECT_EQ(d, (std::vector<uint32_t>{u, 0, u, 1, u, 2, u, u, 0, 1, u}));
}

// Every script of the corpus, compiled and (where it is cheap) run with the
// machine's depth checked before every instruction.
class CorpusRun {
 public:
  ScriptRuntime rt;
  std::vector<std::string> faults;
  size_t scripts = 0;
  uint64_t checked = 0;

  void Run(const std::filesystem::path& path, bool program, const std::vector<uint8_t>& data,
           bool execute) {
    CompileOptions options;
    options.statement_mode = program;
    std::unique_ptr<CompiledScript> script;
    try {
      script = CompileScriptFile(rt, path.string(), options);
    } catch (const Error&) {
      return;  // the corpus has scripts that must not compile
    }
    ++scripts;
    std::string message;
    if (!Guard([&] { script->unit->Validate(); }, &message)) {
      faults.push_back(path.string() + ": " + message);
      return;
    }
    // The compiler's blocks run in the loop that reads locals unchecked.
    if (!script->unit->locals_proven) faults.push_back(path.string() + ": locals not proven");
    if (!execute) return;
    MemoryDataView view(data);
    NodeTree tree;
    tree.SetScript(script->unit.get());
    tree.SetData(&view);
    CollectingOutput out;
    ScriptRun run(rt);
    run.output = &out;
    run.write_sink = [](std::string_view) {};
    StackDepthCheck check(run, *script->unit);
    Guard([&] {
      RunScript(run, program ? nullptr : &tree, *script->unit, program ? nullptr : &view, 0,
                data.size(), RunTarget{}, kRunInit | kRunRoot | kRunFinal);
    });
    checked += check.checked;
    for (const std::string& f : check.faults) faults.push_back(path.string() + ": " + f);
  }
};

std::vector<std::filesystem::path> ScriptsIn(const std::string& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::string(BYTELOOM_SOURCE_DIR) + folder, ec)) {
    if (e.path().extension() == ".ds") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StackDepth, TheCorpusRunsAtTheDepthsOfTheColumns) {
  CorpusRun corpus;
  // The language scripts, with their documents ("// data:") and modes.
  for (const auto& path : ScriptsIn("/tests/script/compiler/ds")) {
    const std::string text = bl::test::ReadFileText(path);
    std::vector<uint8_t> data;
    for (size_t p = text.find("// data: "); p != std::string::npos;
         p = text.find("// data: ", p + 1)) {
      const size_t end = std::min(text.find('\n', p), text.size());
      const std::string v = text.substr(p + 9, end - p - 9);
      for (size_t i = 0; i + 1 < v.size(); i += 3) {
        data.push_back(static_cast<uint8_t>(std::stoul(v.substr(i, 2), nullptr, 16)));
      }
    }
    corpus.Run(path, text.find("// mode: program") != std::string::npos, data, true);
  }
  // The format scripts over a real ELF file (this program) and over text.
  const std::vector<uint8_t> self = bl::test::ReadFileBytes("/proc/self/exe");
  const std::vector<uint8_t> elf(self.begin(),
                                 self.begin() + std::min<size_t>(self.size(), 1 << 18));
  for (const char* folder : {"/scripts", "/scripts/formats"}) {
    for (const auto& path : ScriptsIn(folder)) {
      corpus.Run(path, false, elf, true);
      corpus.Run(path, false, bl::test::ReadFileBytes(path), true);
    }
  }
  // The benchmark programs run for seconds: compiled and validated only.
  for (const auto& path : ScriptsIn("/bench/script_runtime/peers")) {
    corpus.Run(path, true, {}, false);
  }
  EXPECT_GT(corpus.scripts, 60u);
  EXPECT_GT(corpus.checked, 100000u);
  for (const std::string& f : corpus.faults) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace bl::script::testing
