// Compiling a long script, the bundled format scripts, the test scripts and
// a program of 72,000 top-level variables; parsing a million records, a huge
// fixed-size array, and an arithmetic loop against the same loop in Lua 5.4.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "script/compiler/compilation.h"
#include "script/runtime/data_view.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl::script {
namespace {

std::string LongScript(int lines) {
  std::string s;
  int n = 0;
  while (n < lines) {
    s += "proc f" + std::to_string(n) + "(a, b) {\n";
    s += "  var x = a * 3 + b - 7;\n";
    s += "  if (x > 10 && b != 0) { x = x / b; } else { x += 1; }\n";
    s += "  for (var i = 0; i < 4; i++) x = x + i * 2;\n";
    s += "  switch (x) { case 1: x = 2; break; case 3..9: x = 4; break; default: x = 0; }\n";
    s += "  return x << 1;\n";
    s += "}\n";
    s += "root_" + std::to_string(n) + "_v = f" + std::to_string(n) + "(1, 2);\n";
    n += 8;
  }
  return s;
}

void CompileTenThousandLines(benchmark::State& state) {
  ScriptRuntime rt;
  std::string text;
  int lines = 0;
  {
    std::string body = LongScript(10000);
    // Declare the variables the script assigns.
    for (size_t p = 0; (p = body.find("root_", p)) != std::string::npos; ++p) {
      size_t e = body.find(' ', p);
      text += "var " + body.substr(p, e - p) + ";\n";
      ++lines;
    }
    text += body;
    for (char c : body) lines += c == '\n';
  }
  CompileOptions options;
  options.statement_mode = true;
  for (auto _ : state) {
    auto script = CompileScriptText(rt, text, "long.ds", options);
    benchmark::DoNotOptimize(script->unit->code.size());
  }
  state.counters["lines"] = lines;
}
BENCHMARK(CompileTenThousandLines)->Unit(benchmark::kMillisecond);

// A structure script of 10,000 lines of fields with distinct names.
void CompileTenThousandFields(benchmark::State& state) {
  ScriptRuntime rt;
  std::string text = "root: le r {\n";
  for (int i = 0; i < 9998; ++i) {
    switch (i % 4) {
      case 0:
        text += "  uint field" + std::to_string(i) + " [note = \"a field\"];\n";
        break;
      case 1:
        text +=
            "  if (field" + std::to_string(i - 1) + " > 3) ushort:be f" + std::to_string(i) + ";\n";
        break;
      case 2:
        text += "  hex 4 h" + std::to_string(i) + ";\n";
        break;
      default:
        text += "  struct s" + std::to_string(i) + " { byte a; bits 3 b; bits 5 c; }\n";
        break;
    }
  }
  text += "}\n";
  for (auto _ : state) {
    auto script = CompileScriptText(rt, text, "fields.ds", CompileOptions{});
    benchmark::DoNotOptimize(script->unit->code.size());
  }
  state.counters["lines"] = 10000;
}
BENCHMARK(CompileTenThousandFields)->Unit(benchmark::kMillisecond);

// The .ds files of a source folder, in name order.
std::vector<std::string> ScriptsIn(const char* folder) {
  std::vector<std::string> files;
  const std::filesystem::path dir = std::filesystem::path(BYTELOOM_SOURCE_DIR) / folder;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".ds") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Compiles every script of a folder as a structure script, or as a program
// where that fails (a script that compiles as neither still counts: its
// compile up to the error is part of the work).
void CompileFolder(benchmark::State& state, const char* folder) {
  ScriptRuntime rt;
  const std::vector<std::string> files = ScriptsIn(folder);
  CompileOptions structure, program;
  program.statement_mode = true;
  for (auto _ : state) {
    for (const std::string& path : files) {
      try {
        benchmark::DoNotOptimize(CompileScriptFile(rt, path, structure)->unit->code.size());
      } catch (const Error&) {
        try {
          benchmark::DoNotOptimize(CompileScriptFile(rt, path, program)->unit->code.size());
        } catch (const Error&) {
        }
      }
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
}
void CompileFormatScripts(benchmark::State& state) {
  CompileFolder(state, "scripts/formats");
}
BENCHMARK(CompileFormatScripts)->Unit(benchmark::kMillisecond);
void CompileTestScripts(benchmark::State& state) {
  CompileFolder(state, "tests/script/compiler/ds");
}
BENCHMARK(CompileTestScripts)->Unit(benchmark::kMillisecond);

// A program of 72,000 top-level variables, each made from the one before
// (too many to be locals of the top level: they are global cells).
void CompileManyGlobals(benchmark::State& state) {
  ScriptRuntime rt;
  std::string text = "var v0 = 1;\n";
  for (int i = 1; i < 72000; ++i) {
    text += "var v" + std::to_string(i) + " = v" + std::to_string(i - 1) + " + " +
            std::to_string(i % 7) + ";\n";
  }
  text += "print v71999;\n";
  CompileOptions options;
  options.statement_mode = true;
  for (auto _ : state) {
    auto script = CompileScriptText(rt, text, "globals.ds", options);
    benchmark::DoNotOptimize(script->unit->code.size());
  }
  state.counters["lines"] = 72001;
}
BENCHMARK(CompileManyGlobals)->Unit(benchmark::kMillisecond);

void ParseRecords(benchmark::State& state) {
  ScriptRuntime rt;
  const size_t records = 1000000;
  std::vector<uint8_t> bytes(records * 12);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  MemoryDataView view(bytes);
  auto script = CompileScriptText(
      rt, "root r { while (!eof()) { struct rec { uint a; ushort b; ushort c; uint d; } } }",
      "rec.ds", CompileOptions{});
  size_t nodes = 0, memory = 0;
  for (auto _ : state) {
    NodeTree tree;
    tree.SetScript(script->unit.get());
    tree.SetData(&view);
    ScriptRun run(rt);
    RunScript(run, &tree, *script->unit, &view, 0, bytes.size(), RunTarget{},
              kRunInit | kRunRoot | kRunFinal);
    nodes = tree.node_count();
    memory = tree.memory_bytes();
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes_per_node"] = static_cast<double>(memory) / static_cast<double>(nodes);
}
BENCHMARK(ParseRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void HugeFixedArray(benchmark::State& state) {
  ScriptRuntime rt;
  MemoryDataView view(std::vector<uint8_t>(16));
  auto script =
      CompileScriptText(rt, "root r { uint[50000000] values; }", "a.ds", CompileOptions{});
  size_t memory = 0;
  for (auto _ : state) {
    NodeTree tree;
    tree.SetScript(script->unit.get());
    tree.SetData(&view);
    ScriptRun run(rt);
    RunScript(run, &tree, *script->unit, &view, 0, 16, RunTarget{}, kRunRoot);
    memory = tree.memory_bytes();
  }
  state.counters["tree_bytes"] = static_cast<double>(memory);
}
BENCHMARK(HugeFixedArray)->Unit(benchmark::kMillisecond);

double TimeCommand(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  auto end = std::chrono::steady_clock::now();
  if (rc != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

// The same arithmetic loop as a script run by byteloom-cli and in Lua 5.4.
void LoopAgainstLua(benchmark::State& state) {
  const std::string dir = std::string(BYTELOOM_BINARY_DIR) + "/bench";
  const std::string ds = dir + "/loop.ds", lua = dir + "/loop.lua";
  std::FILE* f = std::fopen(ds.c_str(), "w");
  if (!f) {
    state.SkipWithError("cannot write the loop script");
    return;
  }
  std::fputs(
      "var s = 0;\nvar i = 0;\nwhile (i < 20000000) {\n  s += i & 255;\n  i++;\n}\nprint s;\n", f);
  std::fclose(f);
  f = std::fopen(lua.c_str(), "w");
  if (!f) return;
  std::fputs(
      "local s = 0\nlocal i = 0\nwhile i < 20000000 do\n  s = s + (i & 255)\n  i = i + "
      "1\nend\nprint(s)\n",
      f);
  std::fclose(f);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = TimeCommand(std::string(BYTELOOM_BINARY_DIR) + "/bin/byteloom-cli run " + ds +
                       " > /dev/null");
    theirs = TimeCommand("/usr/bin/lua5.4 " + lua + " > /dev/null");
  }
  if (ours < 0 || theirs <= 0) {
    state.SkipWithError("byteloom-cli or lua5.4 did not run");
    return;
  }
  state.counters["byteloom_s"] = ours;
  state.counters["lua_s"] = theirs;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(LoopAgainstLua)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace bl::script

BENCHMARK_MAIN();
