// The shell's opening step and script runner over real files.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/document_open.h"
#include "app/script_runner.h"
#include "base/error.h"
#include "bytestore/edit_buffer.h"
#include "bytestore/storage.h"
#include "tests/app/test_files.h"

namespace bl {
namespace {

class CapturedOutput : public script::ScriptOutput {
 public:
  void Write(std::string_view text, script::OutputColour) override { text_ += text; }
  std::string text_;
};

TEST(OpenDocument, FilesAndProcessesWithTheirEditBuffers) {
  const std::string folder = test::FreshFolder("open");
  const std::string file = folder + "/data.bin";
  test::WriteFile(file, std::string("abcd"));
  struct Case {
    const char* name;
    OpenRequest request;
    bool read_only;
    bool editing;
    std::string shown;
  };
  OpenRequest always = OpenRequest::File(file, false);
  always.editing = OpenEditing::kAlways;
  OpenRequest self;
  self.kind = OpenKind::kProcess;
  self.process_id = static_cast<uint32_t>(getpid());
  const std::string self_name = "process " + std::to_string(getpid());
  const Case cases[] = {
      {"writable", OpenRequest::File(file), false, true, "data.bin"},
      {"viewed", OpenRequest::View(file), true, false, "data.bin"},
      {"read-only, edited anyway", always, true, true, "data.bin"},
      {"process", self, false, true, self_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenedDocument opened = OpenDocument(c.request);
    ASSERT_TRUE(opened.document);
    EXPECT_EQ(opened.read_only, c.read_only);
    EXPECT_EQ(GetEditBuffer(*opened.document) != nullptr, c.editing);
    EXPECT_EQ(opened.name, c.shown);
  }
  EXPECT_EQ(OpenDocument(OpenRequest::File(file)).document->GetSize(), 4u);
  std::string message;
  EXPECT_FALSE(Guard([&] { OpenDocument(OpenRequest::File(folder + "/missing")); }, &message));
  EXPECT_EQ(message, folder + "/missing does not exist.");
}

TEST(ScriptRunner, ProgramsStructuresAndFailures) {
  const std::string folder = test::FreshFolder("runner");
  ApplyScriptMemoryCap();
  {
    test::WriteFile(folder + "/sum.ds",
                    std::string("var s = 0;\nforeach i < 4 s += i;\nprint s;\n"));
    CapturedOutput out;
    ScriptRunner runner(out);
    ScriptRunOptions options;
    options.script = folder + "/sum.ds";
    options.program = true;
    runner.Compile(options);
    EXPECT_TRUE(runner.Run(DocumentRef{}));
    EXPECT_EQ(out.text_, "6\n");
  }
  {
    test::WriteFile(
        folder + "/two.ds",
        std::string("root: be two {\n  ushort a;\n  var z = 1 / (a - 258);\n  ushort b;\n}\n"));
    test::WriteFile(folder + "/two.bin", std::string("\x01\x02\x03", 3));
    CapturedOutput out;
    ScriptRunner runner(out);
    ScriptRunOptions options;
    options.script = folder + "/two.ds";
    runner.Compile(options);
    // The run fails after a: the nodes made so far stay.
    EXPECT_FALSE(runner.Run(OpenDocument(OpenRequest::View(folder + "/two.bin")).document));
    EXPECT_FALSE(runner.error().empty());
    EXPECT_NE(out.text_.find(runner.error()), std::string::npos) << out.text_;
    script::NodeTree& tree = runner.tree();
    const uint32_t first = tree.node(script::NodeTree::kRootId).first;
    ASSERT_NE(first, 0u);
    EXPECT_EQ(tree.Name(first), "a");
    EXPECT_EQ(tree.ValueText(runner.runtime(), first), "258");
  }
  {
    test::WriteFile(folder + "/broken.ds", std::string("var a = ;\n"));
    CapturedOutput out;
    ScriptRunner runner(out);
    ScriptRunOptions options;
    options.script = folder + "/broken.ds";
    options.program = true;
    EXPECT_THROW(runner.Compile(options), script::CompileError);
    EXPECT_THROW(runner.Run(DocumentRef{}), Error);  // nothing compiled
  }
}

}  // namespace
}  // namespace bl
