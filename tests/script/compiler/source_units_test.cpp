#include "script/lexer/source_units.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/dynlib.h"

namespace bl {
namespace {

namespace fs = std::filesystem;

ScriptLexer& Current(const SourceUnits& units) {
  ScriptLexer* lexer = units.current();
  if (!lexer) throw std::logic_error("no unit is open");
  return *lexer;
}

// Records what the extension libraries register, as the runtime's table of
// internal functions will.
class RecordingRegistry : public FunctionRegistry {
 public:
  struct Entry {
    uint8_t kind;
    std::string path;
    const BlExtensionFunction* entry;
  };
  const char* DefineExtensionFunction(const ExtensionFunction& f) override {
    auto it = defined.find(std::string(f.name));
    if (it != defined.end()) return it->second.path.c_str();
    defined[std::string(f.name)] = Entry{f.kind, *f.library_path, f.entry};
    return nullptr;
  }
  std::map<std::string, Entry> defined;
};

// A host whose services the test extension calls: one call with integer
// arguments and a recorded result, and a log of printed lines.
struct FakeHost {
  std::vector<std::string> printed;
  int64_t args[2] = {0, 0};
  int64_t result = 0;
  std::string text_result;
  BlHostServices services{};
  static FakeHost* self;

  FakeHost() {
    self = this;
    services.size = sizeof services;
    services.version = BL_EXTENSION_VERSION;
    services.host = this;
    services.arg_int = [](BlCall*, uint32_t i) { return self->args[i]; };
    services.return_long = [](BlCall*, int64_t v) { self->result = v; };
    services.return_string = [](BlCall*, const char* b, uint32_t n) {
      self->text_result.assign(b, n);
    };
    services.print = [](void* host, const char* text) {
      static_cast<FakeHost*>(host)->printed.push_back(text);
    };
  }
};
FakeHost* FakeHost::self = nullptr;

class SourceUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("BYTELOOM_HOME");
    root_ = fs::path(home ? home : "/tmp") / "units";
    fs::remove_all(root_);
    fs::create_directories(root_ / "main");
    fs::create_directories(root_ / "lib" / "common");
  }
  void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // Reads every unit to the end as the parser does: an `import` string
  // brings in a unit, the end of a unit drops it.  Answers the identifiers.
  std::string Run(SourceUnits& units) {
    std::string seen;
    while (units.current()) {
      ScriptLexer& lexer = Current(units);
      int32_t kind = lexer.Next();
      if (kind == tok::kEnd) {
        units.PopUnit();
        continue;
      }
      if (kind == tok::kImport) {
        EXPECT_EQ(lexer.Next(), tok::kStringConst);
        units.Import(lexer.token().text.view());
        continue;
      }
      if (kind == tok::kIdentifier) seen += std::string(lexer.token().text.view()) + " ";
    }
    return seen;
  }
  static std::string Error(const std::function<void()>& fn) {
    std::string message;
    EXPECT_FALSE(Guard(fn, &message));
    return message;
  }

  fs::path root_;
};

TEST_F(SourceUnitsTest, ImportsThroughFoldersOnce) {
  Write(root_ / "main" / "a.ds", "a1 import \"b.ds\" a2 import \"c.ds\" import \"b.ds\" a3");
  Write(root_ / "main" / "b.ds", "b1\nimport \"c.ds\" b2");
  Write(root_ / "lib" / "common" / "c.ds", "c1");
  SourceUnits units;
  units.set_script_folders({(root_ / "lib").string(), {"none", "common"}});
  units.OpenMainFile((root_ / "main" / "a.ds").string());
  EXPECT_EQ(units.main_folder(), (root_ / "main").string() + "/");
  EXPECT_EQ(Run(units), "a1 b1 c1 b2 a2 a3 ");
  ASSERT_EQ(units.files().size(), 3u);
  EXPECT_EQ(units.files()[0], (root_ / "main" / "a.ds").string());
  EXPECT_EQ(units.files()[1], (root_ / "main" / "b.ds").string());
  EXPECT_EQ(units.files()[2], (root_ / "lib" / "common" / "c.ds").string());
  EXPECT_TRUE(units.IsLoaded((root_ / "main" / "b.ds").string()));
}

TEST_F(SourceUnitsTest, LexerStack) {
  Write(root_ / "main" / "a.ds", "x import \"b.ds\" y");
  Write(root_ / "main" / "b.ds", "\n\nz");
  SourceUnits units;
  units.OpenMainFile((root_ / "main" / "a.ds").string());
  ScriptLexer& a = Current(units);
  a.Next();
  a.Next();
  a.Next();
  EXPECT_EQ(units.Import(a.token().text.view()), SourceUnits::ImportResult::kScript);
  ScriptLexer& b = Current(units);
  EXPECT_EQ(b.previous(), &a);
  EXPECT_EQ(b.units(), &units);
  EXPECT_EQ(b.Next(), tok::kIdentifier);
  EXPECT_EQ(b.line(), 3);
  EXPECT_EQ(b.file_name(), (root_ / "main" / "b.ds").string());
  EXPECT_EQ(b.Next(), tok::kEnd);
  EXPECT_EQ(units.PopUnit(), 3);
  EXPECT_EQ(units.current(), &a);
  EXPECT_EQ(a.Next(), tok::kIdentifier);
  EXPECT_EQ(a.token().text.view(), "y");
}

TEST_F(SourceUnitsTest, NotFound) {
  Write(root_ / "main" / "a.ds", "import \"nowhere.ds\"");
  Write(root_ / "main" / "UPPER.DLL", "u");
  SourceUnits units;
  units.OpenMainFile((root_ / "main" / "a.ds").string());
  EXPECT_EQ(Error([&] { Run(units); }), "'nowhere.ds' not found");
  EXPECT_EQ(Current(units).line(), 1);
  EXPECT_EQ(units.current_line(), 1);
  EXPECT_EQ(units.current_file(), (root_ / "main" / "a.ds").string());
  EXPECT_EQ(Error([&] { units.Import(std::string_view("a.ds\0x", 6)); }), "'a.ds' not found");
  // An upper-case ".DLL" is a script.
  EXPECT_EQ(units.Import("UPPER.DLL"), SourceUnits::ImportResult::kScript);
  EXPECT_EQ(Current(units).Next(), tok::kIdentifier);
  // A text unit has no folder: only the script folders are searched.
  SourceUnits text_units;
  text_units.OpenText("import \"a.ds\"");
  EXPECT_EQ(Error([&] { Run(text_units); }), "'a.ds' not found");
  SourceUnits found;
  found.set_script_folders({root_.string(), {"main"}});
  found.OpenText("import \"b.ds\" t");
  Write(root_ / "main" / "b.ds", "b");
  EXPECT_EQ(Run(found), "b t ");
}

class ExtensionTest : public SourceUnitsTest {
 protected:
  void SetUp() override {
    SourceUnitsTest::SetUp();
    units_.set_functions(&registry_);
    units_.set_host_services(&host_.services);
    units_.set_script_folders({BL_TEST_EXTENSION_DIR, {""}});
    units_.OpenText("");
  }
  static std::string Library(const char* name) {
    return std::string(BL_TEST_EXTENSION_DIR) + "/" + name;
  }
  RecordingRegistry registry_;
  FakeHost host_;
  SourceUnits units_;
};

TEST_F(ExtensionTest, LoadsAndRegisters) {
  EXPECT_EQ(units_.Import("testext_a.dll"), SourceUnits::ImportResult::kLibrary);
  ASSERT_EQ(registry_.defined.size(), 2u);
  const auto& add = registry_.defined.at("ext_add");
  EXPECT_EQ(add.kind, 1);
  EXPECT_EQ(add.entry->word, 2u);
  EXPECT_EQ(add.path, Library("testext_a.so"));
  EXPECT_EQ(registry_.defined.at("ext_name").kind, 2);
  EXPECT_EQ(host_.printed, std::vector<std::string>{"mopen"});
  // The registered code is the library's own.
  host_.args[0] = 40;
  host_.args[1] = 2;
  add.entry->code(nullptr);
  EXPECT_EQ(host_.result, 42);
  registry_.defined.at("ext_name").entry->code(nullptr);
  EXPECT_EQ(host_.text_result, "testext");
  // A second import of the same path does nothing.
  EXPECT_EQ(units_.Import("testext_a.dll"), SourceUnits::ImportResult::kSkipped);
  EXPECT_EQ(units_.libraries().size(), 1u);
  EXPECT_TRUE(platform::IsLibraryLoaded(Library("testext_a.so")));
}

TEST_F(ExtensionTest, ReleasedWithTheCompiledScript) {
  units_.Import("testext_a.dll");
  ExtensionLibraries compiled = units_.TakeLibraries();
  EXPECT_EQ(units_.libraries().size(), 0u);
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_TRUE(platform::IsLibraryLoaded(Library("testext_a.so")));
  compiled.Release();
  EXPECT_FALSE(platform::IsLibraryLoaded(Library("testext_a.so")));
  EXPECT_EQ(host_.printed, (std::vector<std::string>{"mopen", "mclose"}));
}

TEST_F(ExtensionTest, ReleasedWithTheUnits) {
  {
    SourceUnits units;
    units.set_host_services(&host_.services);
    units.set_script_folders({BL_TEST_EXTENSION_DIR, {""}});
    units.OpenText("");
    units.Import("testext_a.dll");
    EXPECT_TRUE(platform::IsLibraryLoaded(Library("testext_a.so")));
  }
  EXPECT_FALSE(platform::IsLibraryLoaded(Library("testext_a.so")));
}

TEST_F(ExtensionTest, AlreadyDefined) {
  units_.Import("testext_a.dll");
  host_.printed.clear();
  EXPECT_EQ(Error([&] { units_.Import("testext_b.dll"); }),
            "ext_add already defined at " + Library("testext_a.so"));
  // The failed library was closed and unloaded again; the first stays.
  EXPECT_EQ(host_.printed, (std::vector<std::string>{"mopen", "mclose"}));
  EXPECT_FALSE(platform::IsLibraryLoaded(Library("testext_b.so")));
  EXPECT_TRUE(platform::IsLibraryLoaded(Library("testext_a.so")));
  EXPECT_EQ(units_.libraries().size(), 1u);
}

TEST_F(ExtensionTest, Refusals) {
  EXPECT_EQ(Error([&] { units_.Import("testext_nomopen.dll"); }),
            Library("testext_nomopen.so") + " is not correct");
  EXPECT_FALSE(platform::IsLibraryLoaded(Library("testext_nomopen.so")));
  EXPECT_EQ(Error([&] { units_.Import("testext_fail.dll"); }),
            "open " + Library("testext_fail.so") + " failed");
  EXPECT_FALSE(platform::IsLibraryLoaded(Library("testext_fail.so")));
  EXPECT_EQ(Error([&] { units_.Import("missing.dll"); }), "'missing.dll' not found");
  Write(root_ / "main" / "garbage.dll", "not a library");
  SourceUnits units;
  units.set_script_folders({root_.string(), {"main"}});
  units.OpenText("");
  EXPECT_EQ(Error([&] { units.Import("garbage.dll"); }),
            "Cannot open " + (root_ / "main" / "garbage.dll").string());
  EXPECT_EQ(units_.libraries().size(), 0u);
}

}  // namespace
}  // namespace bl
