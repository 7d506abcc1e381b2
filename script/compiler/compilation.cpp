// The compilation context: creating it, compiling a text or a file, and the
// checks at the end of a compilation.
#include "script/compiler/compilation.h"

#include "base/format.h"
#include "script/compiler/compilation_context.h"
#include "script/compiler/extensions.h"

namespace bl::script {

CompileError::CompileError(std::string text, std::string file, int line)
    : Error(Format("Error at %s, line %d\n%s", file.c_str(), line, text.c_str())),
      text_(std::move(text)),
      file_(std::move(file)),
      line_(line) {}

CompileError::CompileError(std::string text, std::string file, int line,
                           const std::string& positioned)
    : Error(Format("Error at %s, line %d\n%s", file.c_str(), line, positioned.c_str())),
      text_(std::move(text)),
      file_(std::move(file)),
      line_(line) {}

ScriptCompilation::ScriptCompilation(ScriptRuntime& rt, const CompileOptions& options)
    : rt_(rt), options_(options), units_(options.lexer_flags) {
  script_ = std::make_unique<CompiledScript>(rt);
  script_->statement_mode = options.statement_mode;
  script_->unit->builtins = BuiltinTable();
  script_->unit->value_of_builtin = static_cast<uint32_t>(FindBuiltin("ValueOf"));
  units_.set_script_folders(options.folders);
  units_.set_functions(this);
  units_.set_host_services(ExtensionHostServices());
  fold_run_ = std::make_unique<ScriptRun>(rt, 8192);
  Name("align_to_byte");  // the name of ByteAligned's nodes, known before any run
}

ScriptCompilation::~ScriptCompilation() = default;

const char* ScriptCompilation::DefineExtensionFunction(const ExtensionFunction& function) {
  std::string n(function.name);
  if (Symbol* s = FindGlobal(n)) return s->file.c_str();
  if (FindBuiltin(n) >= 0) return "[system]";
  // The function becomes a built-in of this unit.
  auto& builtins = script_->unit->builtins;
  const uint32_t index = static_cast<uint32_t>(builtins.size());
  builtins.push_back(ExtensionBuiltin(function.entry));
  Symbol* s = DefineGlobal(n, Symbol::kBuiltinSym, line());
  s->file = KeepFileName(*function.library_path);
  s->index = index;
  return nullptr;
}

namespace {
// Keeps the collector off while constants are made that only the unit will hold.
struct CompileHold {
  explicit CompileHold(ScriptRuntime& rt) : rt_(rt) { rt_.Hold(); }
  ~CompileHold() { rt_.Release(); }
  ScriptRuntime& rt_;
};
}  // namespace

std::unique_ptr<CompiledScript> ScriptCompilation::CompileText(std::string_view text,
                                                               std::string_view name) {
  text_ = std::string(text);
  text_name_ = std::string(name);
  CompileHold hold(rt_);
  try {
    lex_ = &units_.OpenText(text_.c_str(), 0);
    script_->files.push_back(text_name_);
    Next();
    EndOfCompilation();
  } catch (const CompileError&) {
    throw;
  } catch (const Error& e) {
    throw CompileError(e.message(),
                       lex_ && !lex_->file_name().empty() ? lex_->file_name() : text_name_,
                       lex_ ? lex_->line() : 0);
  }
  return std::move(script_);
}

std::unique_ptr<CompiledScript> ScriptCompilation::CompileFile(const std::string& path) {
  text_name_ = path;
  CompileHold hold(rt_);
  try {
    units_.OpenMainFile(path);
    lex_ = units_.current();
    script_->files.push_back(lex_->file_name());
    Next();
    EndOfCompilation();
  } catch (const CompileError&) {
    throw;
  } catch (const Error& e) {
    throw CompileError(e.message(), lex_ && !lex_->file_name().empty() ? lex_->file_name() : path,
                       lex_ ? lex_->line() : 0);
  }
  return std::move(script_);
}

void ScriptCompilation::EndOfCompilation() {
  file_name_ = Name(file().empty() ? text_name_ : file());
  CompiledUnit& unit = *script_->unit;
  // The top level is the root proc: it holds the root's body and every
  // top-level field and statement.
  const uint32_t main = NewProc(options_.statement_mode ? "main" : "root", 0, 0);
  unit.procs[main].phase = kRootProc;
  script_->main_proc = main;
  unit.root_proc = main;
  BeginProcBody(main, 0, 0);
  --proc_nesting_;  // the top level is not a body: root, procs and fields count
  ctx().is_main = true;
  const uint32_t start = Here();
  TopLevel();
  unit.procs[main].empty_body = Here() == start;
  EndProcBody(options_.statement_mode);
  unit.code.push_back(MakeWord0(OP_HALT, 0, 0));
  // Procs used but never given a body.
  for (size_t i = 0; i < globals_.size(); ++i) {
    const Symbol& s = globals_[i];
    if (s.kind == Symbol::kProcSym && !s.defined) {
      // With its position the message drops the full stop.
      const std::string n(globals_.name(i));
      throw CompileError(Format("'%s' is not defined.", n.c_str()),
                         s.use_file.empty() ? text_name_ : s.use_file.str(), s.use_line,
                         Format("'%s' is not defined", n.c_str()));
    }
  }
  for (const std::string& entry : options_.entry_points) {
    Symbol* s = FindGlobal(entry);
    if (!s || s->kind != Symbol::kProcSym || s->params != 0) {
      throw CompileError(Format("%s, line %d: %s must be a global proc with no parameters",
                                s ? s->file.c_str() : "[system]", s ? s->line : 0, entry.c_str()),
                         file().empty() ? text_name_ : file(), line());
    }
  }
  for (const std::string& f : units_.files()) {
    if (std::find(script_->files.begin(), script_->files.end(), f) == script_->files.end()) {
      script_->files.push_back(f);
    }
  }
  script_->libraries = units_.TakeLibraries();
  can_use_top_level_locals_ = CanUseTopLevelLocals();
}

std::unique_ptr<CompiledScript> CompileScriptText(ScriptRuntime& rt, std::string_view text,
                                                  std::string_view name,
                                                  const CompileOptions& options) {
  ScriptCompilation c(rt, options);
  const std::string copy(text);
  // CompileText hands its script over: ask before and keep the answer.
  std::unique_ptr<CompiledScript> script = c.CompileText(copy, name);
  if (c.can_use_top_level_locals_) {
    CompileOptions faster = options;
    faster.top_level_locals = true;
    ScriptCompilation again(rt, faster);
    return again.CompileText(copy, name);
  }
  return script;
}

std::unique_ptr<CompiledScript> CompileScriptFile(ScriptRuntime& rt, const std::string& path,
                                                  const CompileOptions& options) {
  ScriptCompilation c(rt, options);
  std::unique_ptr<CompiledScript> script = c.CompileFile(path);
  if (c.can_use_top_level_locals_) {
    CompileOptions faster = options;
    faster.top_level_locals = true;
    script.reset();
    ScriptCompilation again(rt, faster);
    return again.CompileFile(path);
  }
  return script;
}

}  // namespace bl::script
