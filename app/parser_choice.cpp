#include "app/parser_choice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_paths.h"
#include "app/document_open.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/storage.h"
#include "platform/atomic_file.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "script/compiler/compilation.h"
#include "script/compiler/script_table.h"
#include "script/runtime/document_view.h"
#include "script/runtime/operators.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"

namespace bl {
namespace {

// Keeps the error report of a run instead of printing it.
class KeptOutput : public script::ScriptOutput {
 public:
  void Write(std::string_view text, script::OutputColour) override { text_ += text; }
  std::string text_;
};

// Sets a run's cancel flag once its budget is spent, unless disarmed first.
// One thread serves every choice a chooser makes: it starts with the first
// and sleeps between them.
class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Arm(std::atomic<bool>* cancel, uint32_t ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
    cancel_ = cancel;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    wake_.notify_one();
  }
  // Once this returns the flag is no longer touched.
  void Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancel_ = nullptr;
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (!cancel_) {
        wake_.wait(lock);
      } else if (std::chrono::steady_clock::now() >= deadline_) {
        cancel_->store(true);
        cancel_ = nullptr;
      } else {
        wake_.wait_until(lock, deadline_);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool>* cancel_ = nullptr;  // the armed run's flag
  std::chrono::steady_clock::time_point deadline_;
  bool quit_ = false;
  std::thread thread_;
};

// Disarms the watchdog when the run ends, however it ends.
class ArmedWatchdog {
 public:
  ArmedWatchdog(Watchdog& watchdog, std::atomic<bool>* cancel, uint32_t ms) : watchdog_(watchdog) {
    watchdog_.Arm(cancel, ms);
  }
  ~ArmedWatchdog() { watchdog_.Disarm(); }
  ArmedWatchdog(const ArmedWatchdog&) = delete;
  ArmedWatchdog& operator=(const ArmedWatchdog&) = delete;

 private:
  Watchdog& watchdog_;
};

int64_t TimeOf(const std::string& path) {
  int64_t t = -1;
  platform::ModifiedTime(path, &t);
  return t;
}

}  // namespace

// The compiled parser script with the times of the files it came from.
struct ParserChooser::Cache {
  Watchdog watchdog;
  script::ScriptRuntime rt;
  std::unique_ptr<script::CompiledScript> compiled;
  std::string parser_path;
  int64_t parser_time = -1;
  int64_t table_time = -1;
};

ParserChoice ReadChoiceText(std::string_view text) {
  ParserChoice choice;
  choice.text = std::string(text.substr(0, kMaxChoiceText));
  if (choice.text.empty() || choice.text == "null") {
    choice.mode = "hex";
    return choice;
  }
  const size_t colon = choice.text.find(':');
  if (colon == std::string::npos) {
    choice.mode = choice.text;
  } else {
    choice.mode = choice.text.substr(0, colon);
    choice.script = choice.text.substr(colon + 1);
  }
  return choice;
}

std::string DefaultScriptsFolder(const std::string& state_folder) {
  return state_folder + "/scripts";
}

namespace {

ScriptFolders FoldersOf(const ParserChoiceSettings& settings) {
  ScriptFolders folders = script::ScriptFoldersOf(settings.scripts_folder);
  folders.also = settings.bundled_folders;
  return folders;
}

}  // namespace

ParserChoiceSettings AppChoiceSettings(const std::string& scripts_folder) {
  ParserChoiceSettings settings;
  settings.state_folder = AppStateFolder();
  settings.program_folder = AppProgramFolder();
  settings.scripts_folder =
      scripts_folder.empty() ? DefaultScriptsFolder(settings.state_folder) : scripts_folder;
  // The default scripts folder also sees the scripts that come with the
  // program; a folder named on the command line is taken as it is.
  if (scripts_folder.empty()) {
    const ScriptFolders bundled = script::ScriptFoldersOf(settings.program_folder + "/scripts");
    for (const std::string& entry : bundled.entries) {
      settings.bundled_folders.push_back(bundled.base + "/" + entry);
    }
  }
  return settings;
}

ParserChooser::ParserChooser(ParserChoiceSettings settings)
    : settings_(std::move(settings)),
      folders_(FoldersOf(settings_)),
      cache_(std::make_unique<Cache>()) {}

ParserChooser::~ParserChooser() = default;

std::string ParserChooser::ChoiceScriptPath() const {
  const std::string own = settings_.state_folder + "/" + kParserChoiceScript;
  if (!settings_.state_folder.empty() && platform::PathExists(own)) return own;
  return settings_.program_folder + "/" + kParserChoiceScript;
}

std::string ParserChooser::FindScript(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  for (const std::string& file : script::ListScriptFiles(folders_)) {
    if (file.size() > name.size() &&
        file.compare(file.size() - name.size(), name.size(), name) == 0 &&
        file[file.size() - name.size() - 1] == '/') {
      return file;
    }
  }
  const std::string bundled = settings_.program_folder + "/" + name;
  return platform::PathExists(bundled) ? bundled : std::string();
}

ParserChoice ParserChooser::Choose(const std::string& path, std::string* report) {
  const ParserChoice fallback = ReadChoiceText("");
  try {
    // The table follows the scripts; the compiled parser follows both.
    bool rebuilt = false;
    if (script::CheckScriptTable(folders_)) {
      // A first run has no scripts folder yet: the table starts it.
      platform::MakeFolders(settings_.scripts_folder);
      script::BuildScriptTable(folders_);
      rebuilt = true;
    }
    Cache& c = *cache_;
    const std::string parser = ChoiceScriptPath();
    const int64_t parser_time = TimeOf(parser);
    const int64_t table_time = TimeOf(script::ScriptTablePath(folders_));
    // File times are coarse: a rebuild made here always counts as a change.
    if (!c.compiled || rebuilt || parser != c.parser_path || parser_time != c.parser_time ||
        table_time != c.table_time) {
      c.compiled.reset();
      script::CompileOptions options;
      options.statement_mode = true;
      options.folders.base = settings_.scripts_folder;
      options.folders.entries = {""};
      c.compiled = script::CompileScriptFile(c.rt, parser, options);
      c.parser_path = parser;
      c.parser_time = parser_time;
      c.table_time = table_time;
    }
    DocumentRef document = OpenDocument(OpenRequest::View(path)).document;
    script::DocumentDataView view(document);
    script::NodeTree tree;
    tree.SetScript(c.compiled->unit.get());
    tree.SetData(&view);
    KeptOutput out;
    script::ScriptRun run(c.rt);
    run.output = &out;
    try {
      ArmedWatchdog armed(c.watchdog, &run.cancel, settings_.time_budget_ms);
      script::RunScript(run, &tree, *c.compiled->unit, &view, 0, document->GetSize(),
                        script::RunTarget{},
                        script::kRunInit | script::kRunRoot | script::kRunFinal);
    } catch (const Error&) {
      if (report) *report = out.text_;
      return fallback;
    }
    if (run.cancelled || run.cancel.load()) {
      if (report) *report = "the parser choice ran out of time";
      return fallback;
    }
    if (run.R.type != script::kString) {
      if (report && run.R.type != script::kNull) *report = "the parser choice gave no text";
      return fallback;
    }
    return ReadChoiceText(c.rt.string(run.R)->view());
  } catch (const script::CompileError& e) {
    if (report) *report = e.message();
  } catch (const Error& e) {
    if (report) *report = e.message();
  }
  return fallback;
}

}  // namespace bl
