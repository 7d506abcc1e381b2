// Every script example of the documentation runs: each ```ds block of
// docs/*.md is written to a file and run with byteloom-cli, and what it
// prints must be the ```output block that follows it (when there is one).
// A first line "// data: PATH" (relative to the source folder) parses that
// file; without it the script runs as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bl {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Example {
  std::string doc;
  int line;  // of the ```ds fence
  std::string script;
  std::string output;
  bool has_output = false;
};

std::vector<Example> ExamplesOf(const fs::path& doc) {
  std::vector<Example> out;
  std::istringstream in(ReadText(doc));
  std::string line;
  int number = 0;
  std::string* block = nullptr;
  bool pending = false;  // a ds block waits for its output block
  while (std::getline(in, line)) {
    ++number;
    if (block) {
      if (line == "```") {
        block = nullptr;
      } else {
        *block += line + "\n";
      }
      continue;
    }
    if (line == "```ds") {
      out.push_back(Example{doc.filename().string(), number, "", "", false});
      block = &out.back().script;
      pending = true;
    } else if (line == "```output" && pending) {
      out.back().has_output = true;
      block = &out.back().output;
      pending = false;
    } else if (!line.empty()) {
      pending = false;
    }
  }
  return out;
}

// The independent readers agree that the sample files are what the
// examples say they are (when file(1) is installed).
TEST(DocsExamples, SampleFilesAreRealFiles) {
  if (std::system("command -v file >/dev/null 2>&1") != 0) GTEST_SKIP() << "no file(1)";
  const fs::path dir = fs::path(BYTELOOM_SOURCE_DIR) / "tests/script/docs";
  const fs::path out = fs::path(BYTELOOM_BINARY_DIR) / "test-home" / "file-types.txt";
  fs::create_directories(out.parent_path());
  const std::string command = "file -b " + (dir / "tone.wav").string() + " " +
                              (dir / "tiny.bmp").string() + " >" + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string types = ReadText(out);
  EXPECT_NE(types.find("WAVE audio, Microsoft PCM, 16 bit, mono 8000 Hz"), std::string::npos)
      << types;
  EXPECT_NE(types.find("PC bitmap, Windows 3.x format, 3 x 2 x 24"), std::string::npos) << types;
}

TEST(DocsExamples, RunAsDocumented) {
  const fs::path source = BYTELOOM_SOURCE_DIR;
  const fs::path work = fs::path(BYTELOOM_BINARY_DIR) / "test-home" / "docs-examples";
  fs::create_directories(work);
  size_t ran = 0;
  for (const auto& entry : fs::directory_iterator(source / "docs")) {
    if (entry.path().extension() != ".md") continue;
    for (const Example& e : ExamplesOf(entry.path())) {
      const std::string where = e.doc + ", line " + std::to_string(e.line);
      {
        std::ofstream script(work / "example.ds", std::ios::binary | std::ios::trunc);
        script << e.script;
      }
      std::string command = "cd " + work.string() + " && " BYTELOOM_BINARY_DIR "/bin/byteloom-cli ";
      const std::string data_mark = "// data: ";
      if (e.script.rfind(data_mark, 0) == 0) {
        const std::string data =
            e.script.substr(data_mark.size(), e.script.find('\n') - data_mark.size());
        command += "parse example.ds " + (source / data).string();
      } else {
        command += "run example.ds";
      }
      command += " >output.txt 2>&1";
      const int status = std::system(command.c_str());
      const std::string printed = ReadText(work / "output.txt");
      if (e.has_output) {
        EXPECT_EQ(printed, e.output) << where;
      } else {
        EXPECT_EQ(status, 0) << where << "\n" << printed;
      }
      ++ran;
    }
  }
  EXPECT_GT(ran, 10u);
}

}  // namespace
}  // namespace bl
