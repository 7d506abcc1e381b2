// Calls, frames, exceptions, cancellation, run phases, error reports and the
// machine's guards against malformed blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "base/error.h"
#include "base/pool.h"
#include "bytestore/data_cursor.h"
#include "bytestore/document.h"
#include "harness.h"
#include "script/runtime/document_view.h"
#include "tests/fuzz/script_runtime/runtime_fuzz.h"
#include "tests/support/files.h"

namespace bl::script::testing {
namespace {

TEST(Calls, DeepRecursionEndsInStackOverflow) {
  Harness h;
  std::string got = h.Call(R"(
.proc main
  CALL 1 0 f
  RETURN
.proc f locals=2
  CALL 1 0 f
  RETURN
)");
  EXPECT_EQ(got, "error: Stack overflow");
  EXPECT_NE(h.output.text.find("Error at test.ds, line 6, f()\nStack overflow\n"),
            std::string::npos);
  // The stack is whole again: the same run context can run another block.
  Harness h2;
  EXPECT_EQ(h2.Call(".proc main\n PUSH_IMM int 1\n RETURN_VALUE"), "int 1");
}

TEST(Calls, RecursionWithinTheStackWorks) {
  Harness h;
  // sum(n) = n + sum(n - 1), sum(0) = 0, for n = 1000.
  EXPECT_EQ(h.Call(R"(
.proc main
  PUSH_IMM int 1000
  CALL 1 1 sum
  DROP_N 8
  PUSH_R
  RETURN_VALUE
.proc sum params=1
  PUSH_LOCAL -24
  JUMP_TRUE more
  PUSH_IMM int 0
  RETURN_VALUE
more:
  PUSH_LOCAL -24
  BINARY_IMM - int 1
  CALL 1 1 sum
  DROP_N 8
  PUSH_LOCAL -24
  BINARY_R +
  RETURN_VALUE
)"),
            "int 500500");
}

// The validator refuses these blocks before they run; code that continues
// from a resume record has no depth it can check, and there the machine
// stops them itself.  (The suspend built-in resumes after RESUME_SET.)
#define AFTER_RESUME \
  ".proc main\n PUSH_IMM int 0\n PUSH_NULL\n PUSH_NULL\n CALL_BUILTIN 0 1 3\n RESUME_SET\n"

TEST(Calls, RunawayPushesStopAtTheLimit) {
  Harness h;
  EXPECT_EQ(h.Call(".proc main\nl:\n PUSH_NULL\n JUMP l\n"), "error: bad stack depth at 1");
  Harness h2;
  EXPECT_EQ(h2.Call(AFTER_RESUME "l:\n PUSH_NULL\n JUMP l\n"), "error: Stack overflow");
}

TEST(Calls, PopsBelowTheStackAreRefused) {
  Harness h;
  EXPECT_EQ(h.Call(".proc main\n DROP_N 800\n RETURN"), "error: bad stack depth at 1");
  Harness h2;
  EXPECT_EQ(h2.Call(".proc main\n POP\n POP\n RETURN"), "error: bad stack depth at 1");
  Harness h3;
  EXPECT_EQ(h3.Call(AFTER_RESUME " DROP_N 800\n RETURN"), "error: stack underflow");
  Harness h4;
  EXPECT_EQ(h4.Call(AFTER_RESUME " DROP_N 24\n POP\n RETURN"), "error: stack underflow");
}

TEST(Calls, LocalsOutsideTheFrameAreRefused) {
  // Outside the frame's locals and arguments: refused when the instruction runs.
  for (const char* disp : {"16", "-24", "-2000", "4000"}) {
    Harness h;
    std::string got = h.Call(std::string(".proc main locals=1\n PUSH_LOCAL ") + disp + "\n RETURN");
    EXPECT_EQ(got, std::string("error: bad local ") + disp);
  }
  // Inside the frame record or not a whole cell: refused before the block runs.
  for (const char* disp : {"0", "-8", "-16", "12"}) {
    Harness h;
    std::string got = h.Call(std::string(".proc main locals=1\n PUSH_LOCAL ") + disp + "\n RETURN");
    EXPECT_EQ(got, "error: bad instruction 23") << disp;
  }
}

// Validate proves a block's locals inside their frames, and the machine then
// reads them unchecked; every other block runs in the loop that checks, with
// the same results and the same "bad local" where one is outside.
TEST(Calls, BlocksWithLocalsProvenInsideTheirFrames) {
  struct Case {
    const char* what;
    const char* program;
    const char* proc;
    bool proven;
    const char* result;
  };
  const Case cases[] = {
      {"locals and parameters inside",
       ".proc main locals=1\n PUSH_IMM int 2\n CALL_PUSH 1 1 f\n POP_LOCAL 8\n RETURN_LOCAL 8\n"
       ".proc f params=1\n PUSH_LOCAL -24\n RETURN_VALUE",
       "main", true, "int 2"},
      {"a local past the frame", ".proc main locals=1\n PUSH_LOCAL 16\n RETURN", "main", false,
       "error: bad local 16"},
      {"a call that brings fewer arguments than the parameters",
       ".proc main\n CALL_PUSH 1 0 f\n RETURN_VALUE\n.proc f params=1\n PUSH_LOCAL -24\n"
       " RETURN_VALUE",
       "main", false, "error: bad local -24"},
      {"code two procs share (run from the one whose frame holds the local)",
       ".proc main locals=1\n JUMP l\n.proc f\nl:\n PUSH_LOCAL 8\n RETURN_VALUE", "main", false,
       "null"},
      {"code two procs share (run from the other)",
       ".proc main locals=1\n JUMP l\n.proc f\nl:\n PUSH_LOCAL 8\n RETURN_VALUE", "f", false,
       "error: bad local 8"},
      {"code after a resume", AFTER_RESUME " POP\n POP\n POP\n PUSH_NULL\n RETURN_VALUE", "main",
       false, "null"},
  };
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(h.Call(c.program, c.proc), c.result) << c.what;
    EXPECT_EQ(h.unit.locals_proven, c.proven) << c.what;
  }
  // A proc entered with fewer arguments than it declares (a run of a
  // descriptor proc, which brings none) takes the loop that checks.
  Harness h;
  h.Load(".proc main params=1\n PUSH_LOCAL -24\n RETURN_VALUE");
  RunTarget target;
  target.descriptor = *h.unit.FindProc("main");
  std::string message;
  EXPECT_FALSE(
      Guard([&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 0, target, kRunDescriptor); },
            &message));
  EXPECT_TRUE(h.unit.locals_proven);
  EXPECT_EQ(message, "bad local -24");
}
#undef AFTER_RESUME

TEST(Exceptions, ErrorDeepInCallsResumesAtTheHandlerWithNodesClosed) {
  Harness h;
  std::string got = h.Call(R"(
.proc main locals=1
  TRY handler
  CALL 1 0 a
  END_TRY
handler:
  POP_LOCAL 8
  PUSH_LOCAL 8
  RETURN_VALUE
.proc a
  NODE_STRUCT kind=2 leaf=0 name=outer
  CALL 1 0 b
  CLOSE_NODE
  RETURN
.proc b
  NODE_STRUCT kind=2 leaf=0 name=inner
  NODE_32 kind=12 leaf=1 name=x
  PUSH_IMM int 1
  PUSH_IMM int 0
  BINARY %
  RETURN
)");
  EXPECT_EQ(got, "int 1");
  EXPECT_EQ(h.builder.level, 0u);
  ASSERT_GE(h.builder.log.size(), 4u);
  EXPECT_EQ(h.builder.log.back(), "cut 1->0");
  EXPECT_EQ(h.builder.log[h.builder.log.size() - 2], "cut 2->1");
  EXPECT_EQ(h.run.error.message, "Divide by zero");
  EXPECT_EQ(h.run.error.proc, "b");
  EXPECT_EQ(h.run.vsp, reinterpret_cast<Cell*>(h.run.stack_base()));
}

TEST(Exceptions, ReturnFinishesTheFramesOpenNodes) {
  Harness h;
  EXPECT_EQ(h.Call(R"(
.proc main
  CALL 1 0 a
  PUSH_IMM int 1
  RETURN_VALUE
.proc a
  NODE_STRUCT kind=2 leaf=0 name=s
  NODE_STRUCT kind=2 leaf=0 name=t
  RETURN
)"),
            "int 1");
  EXPECT_EQ(h.builder.level, 0u);
  EXPECT_EQ(h.builder.log.back(), "cut 2->0");
}

TEST(Exceptions, UnhandledErrorReportsTheStackTrace) {
  Harness h;
  std::string got = h.Call(R"(.file parse.ds
.proc main
  CALL 1 0 outer
  RETURN
.proc outer
  NOP_PADDING:
  CALL 1 0 inner
  RETURN
.proc inner
  PUSH_CONST "bad"
  CALL_BUILTIN 0 4 1
  RETURN
)");
  EXPECT_EQ(got, "error: bad");
  EXPECT_EQ(h.output.text,
            "Error at parse.ds, line 11, inner()\nbad\n\n stack trace \n-------------\n"
            "2  inner()  parse.ds, line 11\n1  outer()  parse.ds, line 7\n"
            "0  main()  parse.ds, line 3\n");
  EXPECT_EQ(h.output.pieces[0].second, OutputColour::kError);
  EXPECT_EQ(h.output.pieces[1].second, OutputColour::kMessage);
  EXPECT_TRUE(h.run.error.reported);
}

TEST(Exceptions, QuietRunsSkipTheCallback) {
  for (uint32_t quiet : {0u, kRunQuiet}) {
    Harness h;
    int calls = 0;
    h.run.error_callback = [&](ScriptRun&, const std::string& m) {
      ++calls;
      EXPECT_EQ(m, "Divide by zero");
    };
    Assemble(h.unit, ".proc main\n PUSH_IMM int 1\n PUSH_IMM int 0\n BINARY /\n RETURN");
    RunTarget t;
    t.name = "main";
    EXPECT_FALSE(Guard([&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, quiet); }));
    EXPECT_EQ(calls, quiet ? 0 : 1);
  }
}

TEST(Cancellation, AnotherThreadStopsTheLoopAtTheNextJump) {
  Harness h;
  Assemble(h.unit, R"(
.proc main locals=1
  STORE_LOCAL_IMM 8 int 0
  NODE_STRUCT kind=2 leaf=0 name=s
loop:
  INC_LOCAL 8
  JUMP loop
)");
  RunTarget t;
  t.name = "main";
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.run.cancel = true;
  });
  std::string message;
  bool ok = Guard([&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, 0); }, &message);
  canceller.join();
  EXPECT_TRUE(ok) << message;
  EXPECT_TRUE(h.run.cancelled);
  EXPECT_EQ(h.builder.level, 0u);  // the open struct was finished
  EXPECT_EQ(h.run.fp, nullptr);
  EXPECT_EQ(h.run.vsp, reinterpret_cast<Cell*>(h.run.stack_base()));
}

TEST(Cancellation, StraightLineCodeRunsToTheNextJump) {
  Harness h;
  // The built-in sets the flag; the following straight-line code still runs.
  EXPECT_EQ(h.Call(".global g 0\n.proc main\n CALL_BUILTIN 0 3 0\n INC_GLOBAL g\n INC_GLOBAL g\n"
                   " JUMP l\n l:\n INC_GLOBAL g\n RETURN"),
            "null");
  EXPECT_TRUE(h.run.cancelled);
  EXPECT_EQ(Describe(h.run, h.unit.cells[0]), "int 2");
}

// Going on at an error handler is a jump too: a handler that raises again
// for ever (here it drops the marker and enters the same TRY) stops at a
// cancel request.
TEST(Cancellation, ErrorHandlersStopAtTheRequest) {
  Harness h;
  EXPECT_EQ(h.Call(".global g 0\n.proc main\n CALL_BUILTIN 0 3 0\n PUSH_IMM int 0\n again:\n"
                   " POP\n TRY again\n INC_GLOBAL g\n PUSH_IMM int 1\n BINARY_IMM / int 0\n"
                   " RETURN"),
            "null");
  EXPECT_TRUE(h.run.cancelled);
  EXPECT_EQ(Describe(h.run, h.unit.cells[0]), "int 1");
}

TEST(Runs, PhasesRunInitRootAndFinalInOrder) {
  Harness h;
  const char* program = R"(
.global g ""
.proc i1 init
  PUSH_CONST g
  BINARY_CONST + "i1 "
  POP_GLOBAL g
  RETURN
.proc f1 final
  PUSH_CONST g
  BINARY_CONST + "f1 "
  POP_GLOBAL g
  RETURN
.proc skipped init empty
  PUSH_IMM int 1
  PUSH_IMM int 0
  BINARY /
  RETURN
.proc r root
  PUSH_CONST g
  BINARY_CONST + "root "
  POP_GLOBAL g
  RETURN
.proc i2 init
  PUSH_CONST g
  BINARY_CONST + "i2 "
  POP_GLOBAL g
  RETURN
.proc f2 final
  PUSH_CONST g
  BINARY_CONST + "f2"
  POP_GLOBAL g
  RETURN
)";
  EXPECT_EQ(h.RunFlags(program, 7), "null");
  EXPECT_EQ(Describe(h.run, h.unit.cells[0]), "string i1 i2 root f1 f2");
  EXPECT_EQ(h.builder.log.front(), "begin 0 96");
  Harness only_root;
  only_root.RunFlags(program, 2);
  EXPECT_EQ(Describe(only_root.run, only_root.unit.cells[0]), "string root ");
}

TEST(Runs, ProcSelection) {
  const char* program = ".proc main\n PUSH_IMM int 1\n RETURN_VALUE\n.proc two params=2\n RETURN\n";
  {
    Harness h;
    EXPECT_EQ(h.Call(program, "nosuch"), "error: no such proc 'nosuch'");
    EXPECT_EQ(h.output.text, "Error: no such proc 'nosuch'");
  }
  {
    Harness h;
    EXPECT_EQ(h.Call(program, "two"), "error: proc 'two' needs arguments");
  }
  {
    Harness h;
    h.Load(program);
    RunTarget t;
    t.descriptor = 0;
    RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, kRunDescriptor);
    EXPECT_EQ(Describe(h.run, h.run.R), "int 1");
    t.value = h.rt.NewProc(&h.unit, 1, 0);
    std::string message;
    EXPECT_FALSE(Guard(
        [&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, kRunProcValue); }, &message));
    EXPECT_EQ(message, "proc needs arguments");
    t.value = Cell::Int(3);
    EXPECT_FALSE(Guard(
        [&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, kRunProcValue); }, &message));
    EXPECT_EQ(message, "Bad function to run");
    t.value = h.rt.NewProc(&h.unit, 0, 0);
    RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, kRunProcValue);
    EXPECT_EQ(Describe(h.run, h.run.R), "int 1");
  }
}

TEST(Runs, NativeProcsAndCallsFromNativeCode) {
  Harness h;
  h.Load(R"(
.proc main
  PUSH_IMM int 4
  CALL 1 1 native
  DROP_N 8
  PUSH_R
  RETURN_VALUE
.proc native params=1
  RETURN
.proc square params=1
  PUSH_LOCAL -24
  PUSH_LOCAL -24
  BINARY *
  RETURN_VALUE
)");
  // The native calls the script proc "square" back through CallProcValue.
  h.unit.procs[1].native = [](ScriptRun& run, Args a) {
    Cell p = run.rt.NewProc(run.unit, 2, 0);
    TempRoot keep(run.rt, p);
    Cell arg = a[0];
    run.R = CallProcValue(run, p, &arg, 1);
  };
  RunTarget t;
  t.name = "main";
  RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, 0);
  EXPECT_EQ(Describe(h.run, h.run.R), "int 16");

  // The same native reached by the call forms that use the result: the
  // returns of the calls back (to HALT) must not finish those forms again.
  Harness fused;
  fused.Load(R"(
.proc main
  PUSH_IMM int 100
  PUSH_IMM int 4
  CALL_PUSH 1 1 native
  CALL_BINARY 1 1 native -
  RETURN_VALUE
.proc native params=1
  RETURN
.proc square params=1
  LOCAL_BINARY_IMM * -24 int 1
  BINARY_LOCAL * -24
  RETURN_VALUE
)");
  fused.unit.procs[1].native = h.unit.procs[1].native;
  RunScript(fused.run, &fused.builder, fused.unit, &fused.data, 0, 12, t, 0);
  EXPECT_EQ(Describe(fused.run, fused.run.R), "int -156");
}

TEST(Validation, MalformedBlocksAreRefusedBeforeTheyRun) {
  struct Case {
    std::vector<uint32_t> code;
    const char* message;
  };
  const Case cases[] = {
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_JUMP, 0, 0), 77}, "bad jump target 77"},
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_JUMP, 0, 0), 2}, "bad jump target 2"},
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_PUSH_CONST, 0, 0), 5, MakeWord0(OP_HALT, 0, 0)},
       "bad instruction 24"},
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_PUSH_IMM, 9, 0), 5, MakeWord0(OP_HALT, 0, 0)},
       "bad instruction 22"},
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_BINARY, 0, 0), 17, MakeWord0(OP_HALT, 0, 0)},
       "bad instruction 42"},
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_PUSH_NULL, 0, 0)},
       "bad instruction block: it does not end with a jump, a return or HALT"},
      {{MakeWord0(OP_HALT, 0, 0), MakeWord0(OP_CMP_BRANCH, 0, 0), 0}, "bad instruction 75"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.unit.code = c.code;
    ProcInfo p;
    p.name = "main";
    p.entry = 0;
    h.unit.procs.push_back(p);
    RunTarget t;
    t.name = "main";
    std::string message;
    EXPECT_FALSE(
        Guard([&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, 0); }, &message));
    EXPECT_EQ(message, c.message);
  }
}

// Random blocks of valid opcodes with random operands: each either runs or
// raises; none may crash.  RunRandomBlocks runs 1500; with even_depth each instruction is drawn
// among those whose fixed pops the depth so far covers (so that most blocks pass the validator's
// depth check and run, which random words mostly do not). Answers how many blocks the validator
// accepted.  A block may loop for ever (a jump to itself): a watchdog cancels a run that is still
// going after two looks 20 ms apart.
int RunRandomBlocks(uint32_t seed, bool even_depth) {
  std::mt19937 rng(seed);
  int accepted = 0;
  std::atomic<int> current{-1};
  std::mutex lock;  // guards `cancel`, which points into the running harness
  std::atomic<bool>* cancel = nullptr;
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    int seen = -2;
    while (!finished.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const int now = current.load();
      if (now == seen) {
        std::lock_guard<std::mutex> hold(lock);
        if (cancel) cancel->store(true);
      }
      seen = now;
    }
  });
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint32_t> code;
    uint32_t depth = 0;
    int count = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) {
      uint32_t op = rng() % kOpcodeCount;
      while (even_depth) {
        const StackEffect& e = kOpInfo[op].stack;
        if (e.pops.operands == 0 && e.pops.fixed <= depth && e.fall.edge == StackEdge::kCount &&
            e.fall.pushes.operands == 0) {
          depth = depth - e.pops.fixed + e.fall.pushes.fixed;
          break;
        }
        op = rng() % kOpcodeCount;
      }
      uint32_t b1 = rng() % 3 == 0 ? rng() % 256 : rng() % 6;
      code.push_back(MakeWord0(op, b1, 1));
      for (uint32_t w = 1; w < kOpInfo[op].length / 4; ++w) {
        uint32_t pick = rng() % 4;
        code.push_back(pick == 0 ? rng() : pick == 1 ? (rng() % 4) * 8 : rng() % 8);
      }
    }
    const uint32_t locals = rng() % 4;
    const uint32_t params = rng() % 3;
    // Blocks of even depth run in the machine's loop and in the checking one.
    for (int checked = 0; checked < (even_depth ? 2 : 1); ++checked) {
      Harness h(round % 7 == 0 ? 1 : 0, 8192);
      if (checked) h.CheckStack();
      h.LoadBlock(code, locals);
      h.unit.procs[1].params = params;
      h.builder.bits = {1, 0, 1};
      if (!checked) accepted += Guard([&] { h.unit.Validate(); }) ? 1 : 0;
      RunTarget t;
      t.name = "main";
      {
        std::lock_guard<std::mutex> hold(lock);
        cancel = &h.run.cancel;
      }
      current.store(round * 2 + checked);
      Guard([&] { RunScript(h.run, &h.builder, h.unit, &h.data, 0, 12, t, 0); });
      {
        std::lock_guard<std::mutex> hold(lock);
        cancel = nullptr;
      }
      // Whatever happened, the run context is consistent afterwards.
      EXPECT_EQ(h.run.fp, nullptr);
    }
  }
  finished.store(true);
  watchdog.join();
  return accepted;
}

TEST(Validation, RandomBlocksNeverCrash) {
  RunRandomBlocks(20261224, false);
}

TEST(Validation, RandomBlocksOfEvenDepthNeverCrash) {
  EXPECT_GT(RunRandomBlocks(20261225, true), 250);
}

// The fuzzer's seeds and kept findings replay here (under the sanitizers
// too): each block runs or raises.
TEST(Validation, FuzzInputsReplay) {
  size_t replayed = 0;
  for (const char* kind : {"corpus", "regressions"}) {
    const std::filesystem::path folder =
        std::filesystem::path(BYTELOOM_SOURCE_DIR) / "tests/fuzz" / kind / "script_runtime_fuzzer";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      const std::vector<uint8_t> bytes = bl::test::ReadFileBytes(e.path());
      FuzzOneBlock(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

TEST(Disassembler, ListsInstructionsWithOperands) {
  Harness h;
  h.Load(R"(
.proc main locals=1
  STORE_LOCAL_IMM 8 int 5
loop:
  PUSH_LOCAL 8
  PUSH_CONST "text"
  CMP_JUMP_TRUE loop <
  CALL_METHOD upper 0
  NODE_32 kind=12 leaf=1 name=field
  RETURN
)");
  std::string listing = Disassemble(h.unit);
  EXPECT_NE(listing.find("proc main()\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("STORE_LOCAL_IMM        local 8, int, 5"), std::string::npos) << listing;
  EXPECT_NE(listing.find("CMP_JUMP_TRUE          ->0004, binary <"), std::string::npos) << listing;
  EXPECT_NE(listing.find("CALL_METHOD            \"upper\", argc 0"), std::string::npos) << listing;
  EXPECT_NE(listing.find("NODE_32                kind=12 leaf=1 name=\"field\""), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("; line 8"), std::string::npos) << listing;
}

TEST(Disassembler, EveryOpcodeHasANameAndALength) {
  std::set<std::string> names;
  for (uint32_t op = 0; op < kOpcodeCount; ++op) {
    names.insert(kOpInfo[op].name);
    uint8_t len = kOpInfo[op].length;
    EXPECT_TRUE(len == 4 || len == 8 || len == 12 || len == 16 || len == 40 || len == 44 ||
                len == 48)
        << kOpInfo[op].name;
  }
  EXPECT_EQ(names.size(), kOpcodeCount);
}

}  // namespace
}  // namespace bl::script::testing

namespace bl::script::testing {
namespace {

TEST(DocumentReads, ReadInstructionsGoThroughTheDataCursor) {
  DocumentRef doc = CreateNullDocument();
  const uint8_t bytes[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  SetTail(*doc, bytes, 6);
  DocumentDataView view(doc);
  Harness h;
  Assemble(h.unit, R"(
.proc main
  PUSH_IMM int 1
  READ_USHORT_AT 6
  PUSH_IMM int 4
  PUSH_IMM int 2
  READ_HEX_AT 0
  PUSH_CONST "\x50\x60"
  BINARY ==
  JUMP_FALSE bad
  RETURN_VALUE
bad:
  PUSH_NULL
  RETURN_VALUE
)");
  RunTarget t;
  t.name = "main";
  RunScript(h.run, &h.builder, h.unit, &view, 0, 6, t, 0);
  EXPECT_EQ(Describe(h.run, h.run.R), "uint 8240");
  Assemble(h.unit, ".proc past\n PUSH_IMM int 5\n READ_UINT_AT 0\n RETURN\n");
  t.name = "past";
  std::string message;
  EXPECT_FALSE(Guard([&] { RunScript(h.run, &h.builder, h.unit, &view, 0, 6, t, 0); }, &message));
  EXPECT_EQ(message, "Read beyond file range: pos = 5, size = 4, filesize = 0");
  DocumentDataView empty(CreateNullDocument());
  t.name = "main";
  EXPECT_FALSE(Guard([&] { RunScript(h.run, &h.builder, h.unit, &empty, 0, 0, t, 0); }, &message));
  EXPECT_EQ(message, "No file to read. This script file cannot be run directly.");
}

}  // namespace
}  // namespace bl::script::testing
