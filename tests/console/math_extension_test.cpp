// math.so through the calculator: the prelude, every function, its domain
// errors, and the console working on without the library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "script/compiler/calculator.h"
#include "tests/support/run_cli.h"

namespace bl::script {
namespace {

ScriptFolders ProgramFolder() {
  return ScriptFolders{BYTELOOM_BINARY_DIR "/bin", {""}};
}

struct MathCase {
  const char* input;
  const char* shown;
};

// Results are doubles in their shortest exact form; errors carry the
// function's name.
constexpr MathCase kMath[] = {
    {"sin(1)", ">>> 0.8414709848078965\r\n"},
    {"cos(0)", ">>> 1.0\r\n"},
    {"atan2(1, 1) * 4", ">>> 3.141592653589793\r\n"},
    {"pow(2, 10)", ">>> 1024.0\r\n"},
    {"sqrt(2)", ">>> 1.4142135623730951\r\n"},
    {"log10(1000)", ">>> 3.0\r\n"},
    {"exp(1)", ">>> 2.718281828459045\r\n"},
    {"floor(-2.5) + ceil(2.5) + fabs(-4)", ">>> 4.0\r\n"},
    {"tan(0) + asin(0) + acos(1) + atan(0) + sinh(0) + tanh(0) + cosh(0) - 1", ">>> 0.0\r\n"},
    {"log(0.5 * 2)", ">>> 0.0\r\n"},
    {"sqrt(-1)", ">>> Error at line 1\n>>> sqrt: argument out of domain\r\n"},
    {"log(0)", ">>> Error at line 1\n>>> log: result out of range\r\n"},
    {"asin(2)", ">>> Error at line 1\n>>> asin: argument out of domain\r\n"},
    {"exp(1000)", ">>> Error at line 1\n>>> exp: result out of range\r\n"},
    {"pow(2)", ">>> Error at line 1\n>>> pow: 2 arguments expected, got 1\r\n"},
    {"sin(\"x\")", ">>> Error at line 1\n>>> sin: argument 1 is not a number\r\n"},
    {"var x = 2;\nsqrt(x - 3)", ">>> Error at line 2\n>>> sqrt: argument out of domain\r\n"},
};

TEST(MathExtension, FunctionsThroughTheConsolePrelude) {
  ScriptRuntime rt;
  CalculatorSession session(rt, ProgramFolder());
  for (const MathCase& c : kMath) {
    EXPECT_EQ(session.Evaluate(c.input, nullptr), c.shown) << c.input;
  }
  EXPECT_TRUE(session.prelude_loaded());
}

TEST(MathExtension, WithoutTheLibraryThePreludeFailsOnceAndTheConsoleWorks) {
  ScriptRuntime rt;
  CalculatorSession session(rt, ScriptFolders{"/nonexistent", {""}});
  EXPECT_EQ(session.Evaluate("2 + 3", nullptr),
            ">>> Error at line 1\n>>> 'math.dll' not found\r\n>>> 5 (0x5)\r\n");
  EXPECT_EQ(session.Evaluate("6 * 7", nullptr), ">>> 42 (0x2A)\r\n");
  EXPECT_EQ(session.Evaluate("sin(1)", nullptr).rfind(">>> Error at line 1\n", 0), 0u);
}

TEST(MathExtension, CancelStopsARunawayEvaluation) {
  ScriptRuntime rt;
  CalculatorSession session(rt, ProgramFolder());
  session.Evaluate("1", nullptr);
  session.Cancel();  // between evaluations: nothing to stop
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    while (!done) {  // until the run has started and seen the request
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      session.Cancel();
    }
  });
  std::string shown = session.Evaluate("var i = 0; while (1) i++; i", nullptr);
  done = true;
  stopper.join();
  EXPECT_EQ(shown, ">>> Cancelled by user.\r\n");
  EXPECT_EQ(session.Evaluate("2 * 21", nullptr), ">>> 42 (0x2A)\r\n");
}

TEST(MathExtension, CommandLineCalcLoadsIt) {
  test::CliResult r = test::RunCli({"calc", "sin(1)", "sqrt(16) + 1", "sqrt(-4)", "1.0 / 3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            ">>> 0.8414709848078965\r\n"
            ">>> 5.0\r\n"
            ">>> Error at line 1\n>>> sqrt: argument out of domain\r\n"
            ">>> 0.3333333333333333\r\n");
}

}  // namespace
}  // namespace bl::script
