// Statements: tokens and code emission, names and scopes, the top level,
// control statements and expression statements.
#include <algorithm>
#include <string_view>

#include "base/error.h"
#include "script/compiler/compilation_context.h"
#include "script/runtime/operators.h"

namespace bl::script {

// ---- tokens and code ----------------------------------------------------------

int32_t ScriptCompilation::Next() {
  int32_t k = lex_->Next();
  while (k == tok::kEnd && units_.depth() > 1) {
    total_lines_ += units_.PopUnit();
    ScriptLexer* now = units_.current();
    if (!now) break;
    lex_ = now;
    file_name_ = Name(file().empty() ? text_name_ : file());
    k = now->Next();
  }
  return k;
}

void ScriptCompilation::ExpectedError(int32_t k) {
  Raise("'%s' expected, got '%s'", TokenKindName(k), Display().c_str());
}

void ScriptCompilation::Expect(int32_t k) {
  if (kind() != k) ExpectedError(k);
  Next();
}

std::string ScriptCompilation::Identifier() {
  if (kind() != tok::kIdentifier) ExpectedError(tok::kIdentifier);
  std::string n(token().text.view());
  Next();
  return n;
}

uint32_t ScriptCompilation::Emit(uint32_t op, uint32_t b1) {
  const uint32_t at = Here();
  last_op_at_ = at;
  recent_ops_[2] = recent_ops_[1];
  recent_ops_[1] = recent_ops_[0];
  recent_ops_[0] = at;
  const int l = line_override_ ? line_override_ : line();
  code().push_back(MakeWord0(op, b1, static_cast<uint32_t>(l)));
  return at;
}
uint32_t ScriptCompilation::Emit1(uint32_t op, uint32_t b1, uint32_t w1) {
  uint32_t at = Emit(op, b1);
  code().push_back(w1);
  return at;
}
uint32_t ScriptCompilation::Emit2(uint32_t op, uint32_t b1, uint32_t w1, uint32_t w2) {
  uint32_t at = Emit1(op, b1, w1);
  code().push_back(w2);
  return at;
}
uint32_t ScriptCompilation::Emit3(uint32_t op, uint32_t b1, uint32_t w1, uint32_t w2, uint32_t w3) {
  uint32_t at = Emit2(op, b1, w1, w2);
  code().push_back(w3);
  return at;
}
uint32_t ScriptCompilation::JumpForward(uint32_t op) {
  return Emit1(op, 0, 0) + 1;
}
bool ScriptCompilation::LastIs(uint32_t op) const {
  return last_op_at_ + kOpInfo[op].length / 4 == Here() && label_at_ != Here() &&
         kWordOpcode(code()[last_op_at_]) == op;
}
bool ScriptCompilation::CallEndsCode(uint32_t call) const {
  if (call + 3 > Here() || kWordOpcode(code()[call]) != OP_CALL || label_at_ == Here()) {
    return false;
  }
  const uint32_t argc = code()[call + 1] >> 16;
  if (argc == 0) return call + 3 == Here();
  return call + 5 == Here() && kWordOpcode(code()[call + 3]) == OP_DROP_N &&
         code()[call + 4] == 8 * argc;
}

bool ScriptCompilation::TakePushLocals(int count, int32_t* locals) {
  const uint32_t at_line = static_cast<uint32_t>(line_override_ ? line_override_ : line()) & 0xFFFF;
  uint32_t start = Here();
  for (int k = 0; k < count; ++k) {
    if (start < 2 || recent_ops_[k] != start - 2) return false;
    start -= 2;
    const uint32_t word = code()[start];
    if ((word & 0xFF) != OP_PUSH_LOCAL || WordLine(word) != at_line) return false;
    locals[count - 1 - k] = static_cast<int32_t>(code()[start + 1]);
  }
  // A jump into the run, or to its end, needs the instructions as they are.
  if (label_at_ > start) return false;
  code().resize(start);
  return true;
}

// ---- names ---------------------------------------------------------------------

FileName ScriptCompilation::KeepFileName(const std::string& n) {
  for (auto it = file_names_.rbegin(); it != file_names_.rend(); ++it) {
    if (*it == n) return FileName(*it);
  }
  return FileName(file_names_.emplace_back(n));
}

Symbol* ScriptCompilation::DefineGlobal(std::string_view n, Symbol::Kind k, int at) {
  bool added = false;
  Symbol& s = globals_.Define(n, &added);
  s.kind = k;
  s.file = SourceFile();
  s.line = at;
  return &s;
}

Symbol* ScriptCompilation::DefineNewGlobal(std::string_view n, Symbol::Kind k, int at) {
  auto taken = [n](const char* file, int line) {
    Raise("'%s' already defined at %s, line %d", std::string(n).c_str(), file, line);
  };
  if (FindBuiltin(n) >= 0) taken("[system]", 0);
  bool added = false;
  Symbol& s = globals_.Define(n, &added);
  if (!added) taken(s.file.c_str(), s.line);
  s.kind = k;
  s.file = SourceFile();
  s.line = at;
  return &s;
}

int ScriptCompilation::NewLocal(const std::string& n, int at) {
  ProcContext& c = ctx();
  const size_t scope_start = scope_marks_.empty() ? 0 : scope_marks_.back();
  const uint32_t innermost = c.InnermostOf(n);
  if (innermost != NameIndex::kAbsent && innermost >= scope_start) {
    const LocalName& l = c.names[innermost];
    Raise("'%s' already defined at %s, line %d", n.c_str(), l.file.c_str(), l.line);
  }
  const int disp = 8 * (++c.next_local);
  c.max_locals = std::max(c.max_locals, c.next_local);
  c.AddName(LocalName{n, false, disp, kNullCell, SourceFile(), at});
  return disp;
}

int ScriptCompilation::HiddenLocal() {
  ProcContext& c = ctx();
  const int disp = 8 * (++c.next_local);
  c.max_locals = std::max(c.max_locals, c.next_local);
  c.AddName(LocalName{"", false, disp, kNullCell, FileName(), 0});
  return disp;
}

void ScriptCompilation::CloseScope() {
  ProcContext& c = ctx();
  const size_t mark = scope_marks_.back();
  scope_marks_.pop_back();
  // Locals of the scope are given back (constants take no cell).
  int cells = 0;
  for (size_t i = mark; i < c.names.size(); ++i) {
    if (!c.names[i].is_const) ++cells;
  }
  c.CutNames(mark);
  c.next_local -= cells;
}

uint32_t ScriptCompilation::NewProc(const std::string& n, int params, int depth) {
  ProcInfo p;
  p.name = n;
  p.params = static_cast<uint32_t>(params);
  p.depth = static_cast<uint32_t>(depth);
  p.file = file_name_;
  script_->unit->procs.push_back(p);
  return static_cast<uint32_t>(script_->unit->procs.size() - 1);
}

void ScriptCompilation::EnterLevel() {
  if (++syntax_level_ > kMaxSyntaxLevels) RaiseText("too many syntax levels");
}

void ScriptCompilation::BeginProcBody(uint32_t proc, int params, int depth) {
  if (++proc_nesting_ > kMaxProcNesting) RaiseText("too many nested procs");
  ProcContext c;
  c.proc = proc;
  c.depth = depth;
  c.params = params;
  procs_.push_back(std::move(c));
  scope_marks_.push_back(0);
  script_->unit->procs[proc].entry = Here();
  script_->unit->procs[proc].file = file_name_;
}

void ScriptCompilation::EndProcBody(bool keep_r) {
  if (keep_r) {
    Emit(OP_PUSH_R);
    Emit(OP_RETURN_VALUE);
  } else {
    Emit(OP_RETURN);
  }
  ProcContext& c = ctx();
  script_->unit->procs[c.proc].locals = static_cast<uint32_t>(c.max_locals);
  scope_marks_.pop_back();
  procs_.pop_back();
  --proc_nesting_;
}

// ---- the top level ---------------------------------------------------------------

void ScriptCompilation::TopLevel() {
  for (;;) {
    const int at = line();
    switch (kind()) {
      case tok::kEnd:
        return;
      case tok::kSemicolon:
        Next();
        continue;
      case tok::kInit:
        InitFinal(true);
        continue;
      case tok::kFinal:
        InitFinal(false);
        continue;
      case tok::kRoot:
        RootDeclaration();
        continue;
      case tok::kImport:
        Import();
        continue;
      case tok::kProc:
        ProcDeclaration(false);
        continue;
      case tok::kConst:
        ConstDeclaration(true);
        continue;
      case tok::kEnum:
        EnumDeclaration(true);
        continue;
      case tok::kTypedef:
        TypedefDeclaration();
        continue;
      case tok::kVar:
        VarDeclaration(true, false);
        continue;
      case tok::kStatic:
        VarDeclaration(true, true);
        continue;
      case tok::kAt:
        if (!options_.statement_mode) {
          // A top-level "@" item (a type block, read by the script-table
          // scan): the "@", its name and, when a "{" follows, every token
          // up to the matching "}".
          Next();
          Next();
          if (kind() == tok::kLBrace) {
            for (int depth = 1; depth > 0;) {
              Next();
              if (kind() == tok::kEnd) RaiseText("unexpected end of file.");
              if (kind() == tok::kLBrace) ++depth;
              if (kind() == tok::kRBrace) --depth;
            }
            Next();
          }
          continue;
        }
        break;
      default:
        break;
    }
    if (FieldDeclaration()) continue;
    if (!options_.statement_mode) Raise("bad expression before '%s'", Display().c_str());
    (void)at;
    Statement();
  }
}

void ScriptCompilation::Import() {
  // A structure type's body is read twice: an import there would be read once.
  if (in_type_attempt_) RaiseText("import in a structure type");
  Next();
  if (kind() != tok::kStringConst) ExpectedError(tok::kStringConst);
  std::string n(token().text.view());
  units_.Import(n);
  ScriptLexer* now = units_.current();
  if (now != lex_) {
    lex_ = now;
    file_name_ = Name(lex_->file_name());
    script_->files.push_back(lex_->file_name());
  }
  Next();
  file_name_ = Name(file().empty() ? text_name_ : file());
}

void ScriptCompilation::InitFinal(bool is_init) {
  const int at = line();
  const char* n = is_init ? "init" : "final";
  Next();
  if (Symbol* s = FindGlobal(n)) {
    Raise("proc '%s' has been already defined at %s, line %d", n, s->file.c_str(), s->line);
  }
  Symbol* s = DefineGlobal(n, Symbol::kProcSym, at);
  uint32_t proc = NewProc(n, 0, 0);
  s->index = proc;
  script_->unit->procs[proc].phase = is_init ? kInitProc : kFinalProc;
  (is_init ? script_->unit->init_procs : script_->unit->final_procs).push_back(proc);
  uint32_t skip = JumpForward(OP_JUMP);
  BeginProcBody(proc, 0, 0);
  const uint32_t start = Here();
  if (kind() != tok::kLBrace) ExpectedError(tok::kLBrace);
  Block();
  script_->unit->procs[proc].empty_body = Here() == start;
  EndProcBody(false);
  Patch(skip, Here());
}

void ScriptCompilation::RootDeclaration() {
  const int at = line();
  Next();
  int order = -1;
  if (kind() == tok::kColon) {
    Next();
    if (kind() == tok::kLe) {
      order = 0;
    } else if (kind() == tok::kBe) {
      order = 1;
    } else {
      RaiseText("expect 'le' or 'be' after ':'.");
    }
    Next();
  }
  if (Symbol* s = FindGlobal("root")) {
    Raise("'%s' already defined at %s, line %d", "root", s->file.c_str(), s->line);
  }
  DefineGlobal("root", Symbol::kConstSym, at)->value = kNullCell;
  // The root's name, byte order and attributes are set on the current
  // node (the root) before its body runs.
  if (kind() == tok::kIdentifier || kind() == tok::kStringConst) {
    Emit1(OP_PUSH_CONST, 0, Constant(rt_.NewString(token().text.view())));
    Emit(OP_SET_CURRENT_ATTR, 0);
    Next();
  }
  if (order >= 0) {
    Emit1(OP_PUSH_IMM, kBoolean, 1);
    Emit(OP_SET_CURRENT_ATTR, order ? 11u : 10u);
  }
  uint32_t flags = 0, info = 0;
  AttributeGroups(&flags, &info);
  if (info) {
    const FieldInfo& fi = script_->unit->fields[info];
    if (!fi.note.empty()) {
      Emit1(OP_PUSH_CONST, 0, Constant(rt_.NewString(fi.note)));
      Emit(OP_SET_CURRENT_ATTR, 1);
    }
  }
  if (++proc_nesting_ > kMaxProcNesting) RaiseText("too many nested procs");
  if (kind() != tok::kLBrace) ExpectedError(tok::kLBrace);
  Block();
  --proc_nesting_;
}

// ---- statements ---------------------------------------------------------------------

void ScriptCompilation::Block(bool counts_level) {
  Expect(tok::kLBrace);
  if (counts_level) EnterLevel();
  OpenScope();
  const bool saved_direct = direct_body_;
  while (kind() != tok::kRBrace) {
    if (kind() == tok::kEnd) RaiseText("unexpected end of file.");
    direct_body_ = false;
    Statement();
  }
  direct_body_ = saved_direct;
  CloseScope();
  if (counts_level) LeaveLevel();
  Next();
}

void ScriptCompilation::CheckDeclarationAllowed(const char* keyword) {
  if (direct_body_) Raise("'%s' is not allowed here", keyword);
  if (ctx().restricted > 0 && ctx().loops.empty()) {
    // le/be blocks refuse declarations.
  }
}

void ScriptCompilation::Statement() {
  // Statements without braces (if if if ...) nest without counting a level.
  struct Depth {
    explicit Depth(int& d) : d_(d) {
      if (++d_ > kMaxStatementDepth) RaiseText("too many syntax levels");
    }
    ~Depth() { --d_; }
    int& d_;
  } depth(statement_depth_);
  const bool direct = direct_body_;
  direct_body_ = false;
  switch (kind()) {
    case tok::kSemicolon:
      Next();
      return;
    case tok::kLBrace:
      Block();
      return;
    case tok::kIf:
      IfStatement();
      return;
    case tok::kWhile:
      WhileStatement();
      return;
    case tok::kDo:
      DoStatement();
      return;
    case tok::kFor:
      ForStatement();
      return;
    case tok::kForeach:
      ForeachStatement();
      return;
    case tok::kRepeat:
      RepeatStatement();
      return;
    case tok::kSwitch:
      SwitchStatement();
      return;
    case tok::kTry:
      TryStatement();
      return;
    case tok::kPrint:
      PrintStatement();
      return;
    case tok::kWrite:
      WriteStatement();
      return;
    case tok::kLe:
      OrderBlock(false);
      return;
    case tok::kBe:
      OrderBlock(true);
      return;
    case tok::kBreak:
      BreakContinue(true);
      return;
    case tok::kContinue:
      BreakContinue(false);
      return;
    case tok::kReturn:
      ReturnStatement();
      return;
    case tok::kRead:
      RaiseText("'read' is not implemented.");
    case tok::kImport:
      Import();
      return;
    case tok::kEllipsis: {
      Next();
      uint32_t name = Name("data");
      EmitNode(OP_NODE_HEX, kHexKind, true, 0, kInheritAll, name, 0, 0xFFFFFFFFu, 0);
      if (kind() == tok::kSemicolon) Next();
      return;
    }
    case tok::kVar:
    case tok::kStatic:
    case tok::kConst:
    case tok::kEnum: {
      const char* kw = kind() == tok::kVar      ? "var"
                       : kind() == tok::kStatic ? "static"
                       : kind() == tok::kConst  ? "const"
                                                : "enum";
      if (direct || order_blocks_ > 0) Raise("'%s' is not allowed here", kw);
      if (kind() == tok::kVar) {
        VarDeclaration(false, false);
      } else if (kind() == tok::kStatic) {
        VarDeclaration(false, true);
      } else if (kind() == tok::kConst) {
        // const(...) in expression position is an expression statement.
        ConstDeclaration(false);
      } else {
        EnumDeclaration(false);
      }
      return;
    }
    case tok::kProperty: {
      // property name = value;  property name { properties }
      LexerMark mark = lex_->Mark();
      Next();
      const bool declaration = kind() == tok::kIdentifier || kind() == tok::kStringConst;
      lex_->Reset(mark);
      if (declaration) {
        PropertyDeclaration();
        return;
      }
      break;
    }
    case tok::kTypedef:
      RaiseText("'typedef' is not allowed here");
    case tok::kProc:
      ProcDeclaration(true);
      return;
    // A word that only continues another statement, out of its place.
    case tok::kElse:
    case tok::kCase:
    case tok::kDefault:
    case tok::kExcept:
    case tok::kFinally:
    case tok::kIn:
      Raise("unexpected '%s'", Display().c_str());
    // A closing sign with nothing open.
    case tok::kRBrace:
    case tok::kRParen:
    case tok::kRBracket:
      Raise("unexpected: '%s'", Display().c_str());
    default:
      break;
  }
  if (FieldDeclaration()) return;
  Assignment(true);
}

std::vector<uint32_t> ScriptCompilation::CutCode(uint32_t start) {
  std::vector<uint32_t> words(code().begin() + start, code().end());
  code().resize(start);
  ForgetRecentOps();
  return words;
}

uint32_t ScriptCompilation::PasteCode(const std::vector<uint32_t>& words, uint32_t old_start) {
  ForgetRecentOps();  // the words come in without Emit
  const uint32_t base = Here();
  const uint32_t old_end = old_start + static_cast<uint32_t>(words.size());
  code().insert(code().end(), words.begin(), words.end());
  for (uint32_t pc = 0; pc < words.size();) {
    const OpInfo& info = kOpInfo[words[pc] & 0xFF];
    uint32_t word = 1;
    bool half = false;
    for (const char* l = info.layout; *l; ++l) {
      const OperandSize size = OperandSizeOf(*l);
      if (size == OperandSize::kNone) continue;
      if (size == OperandSize::kHalf) {
        if (half) ++word;
        half = !half;
        continue;
      }
      if (half) {
        ++word;
        half = false;
      }
      if (*l == 'T') {
        uint32_t& target = code()[base + pc + word];
        if (target >= old_start && target <= old_end) target = target - old_start + base;
      }
      ++word;
    }
    pc += info.length / 4;
  }
  return base;
}

uint32_t ScriptCompilation::Condition(const char* keyword, bool jump_if_true) {
  bool negate = jump_if_true;
  if (kind() == tok::kNot) {
    negate = !negate;
    Next();
  }
  if (kind() == tok::kLBracket) {
    Next();
    std::string n = kind() == tok::kIdentifier ? std::string(token().text.view()) : Display();
    if (n != "flag") Raise("Unknown condition: %s", n.c_str());
    Next();
    Expect(tok::kRBracket);
    return JumpForward(negate ? OP_JUMP_BIT_SET : OP_JUMP_BIT_CLEAR);
  }
  if (kind() != tok::kLParen) Raise("'(' or [' expected after '%s'", keyword);
  Next();
  uint32_t w = ConditionJump(negate);
  Expect(tok::kRParen);
  return w;
}

namespace {
void PatchAll(ScriptCompilation& c, const std::vector<uint32_t>& words, uint32_t target) {
  for (uint32_t w : words) c.Patch(w, target);
}

// Whether the instructions from `from` to `to` may store into the local at
// `disp`: any instruction naming it other than the reads, and any store into
// the frame of another proc (a nested proc in a loop body sees the loop's
// locals from there).
bool MayStoreLocal(const std::vector<uint32_t>& code, uint32_t from, uint32_t to, int32_t disp) {
  for (uint32_t pc = from; pc < to; pc += kOpInfo[kWordOpcode(code[pc])].length / 4) {
    const uint32_t op = kWordOpcode(code[pc]);
    if (op == OP_PUSH_LOCAL || op == OP_BINARY_LOCAL || op == OP_PUSH_OUTER || op == OP_PUSH_UP ||
        op == OP_PUSH_MEMBER_VALUE || op == OP_PUSH_ELEMENT_VALUE || op == OP_SET_ELEMENT_LOCALS ||
        op == OP_BINARY_MEMBER_VALUE || op == OP_BINARY_ELEMENT_VALUE ||
        op == OP_LOCAL_BINARY_IMM || op == OP_CMP_LOCAL_IMM_JUMP_TRUE ||
        op == OP_CMP_LOCAL_IMM_JUMP_FALSE || op == OP_RETURN_LOCAL) {
      continue;
    }
    const bool other_frame = LocalsOfOuterFrame(kOpInfo[op]);
    uint32_t word = 1;
    bool high = false;  // the next half word is the high half of `word`
    for (const char* l = kOpInfo[op].layout; *l && *l != 'R' && *l != 's'; ++l) {
      if (std::string_view("byta").find(*l) != std::string_view::npos) continue;
      int32_t v;
      if (std::string_view("lvcnih").find(*l) != std::string_view::npos) {
        const uint32_t w = code[pc + word];
        v = static_cast<int16_t>(high ? w >> 16 : w & 0xFFFF);
        if (high) ++word;
        high = !high;
      } else {
        if (high) ++word;
        high = false;
        v = static_cast<int32_t>(code[pc + word++]);
      }
      if ((*l == 'L' || *l == 'l') && (other_frame || v == disp)) return true;
    }
  }
  return false;
}
}  // namespace

void ScriptCompilation::IfStatement() {
  // An else-if chain is compiled link by link in this loop: however long, it
  // is one statement level.
  std::vector<uint32_t> to_end;
  for (;;) {
    Next();
    const uint32_t to_else = Condition("if");
    direct_body_ = true;
    Statement();
    if (kind() != tok::kElse) {
      Patch(to_else, Here());
      break;
    }
    Next();
    to_end.push_back(JumpForward(OP_JUMP));
    Patch(to_else, Here());
    if (kind() == tok::kIf) continue;
    direct_body_ = true;
    Statement();
    break;
  }
  PatchAll(*this, to_end, Here());
}

// Compiles a loop's body statement inside its own loop context (pops_on_break
// cells stay on the stack while it runs) and answers the context with the
// break and continue jumps to patch.
LoopContext ScriptCompilation::LoopBody(int pops_on_break) {
  ctx().loops.push_back(
      LoopContext{false, {}, {}, pops_on_break, ctx().restricted, open_containers_});
  direct_body_ = true;
  Statement();
  LoopContext loop = std::move(ctx().loops.back());
  ctx().loops.pop_back();
  return loop;
}

void ScriptCompilation::WhileStatement() {
  // The test is placed after the body: one jump per round.
  Next();
  const uint32_t to_test = JumpForward(OP_JUMP);
  const uint32_t test_start = Here();
  const uint32_t back = Condition("while", true) - test_start;
  std::vector<uint32_t> test = CutCode(test_start);
  const uint32_t body = Here();
  EnterLevel();
  LoopContext loop = LoopBody(0);
  LeaveLevel();
  const uint32_t cont = PasteCode(test, test_start);
  Patch(cont + back, body);
  Patch(to_test, cont);
  PatchAll(*this, loop.breaks, Here());
  PatchAll(*this, loop.continues, cont);
}

void ScriptCompilation::DoStatement() {
  Next();
  const uint32_t top = Here();
  EnterLevel();
  LoopContext loop = LoopBody(0);
  LeaveLevel();
  const uint32_t cont = Here();
  Expect(tok::kWhile);
  uint32_t back = Condition("while");
  // The condition jumps out when false: make it a jump back when true.
  code()[back - 1] =
      (code()[back - 1] & ~0xFFu) |
      ((code()[back - 1] & 0xFF) == OP_JUMP_FALSE                 ? OP_JUMP_TRUE
       : (code()[back - 1] & 0xFF) == OP_JUMP_TRUE                ? OP_JUMP_FALSE
       : (code()[back - 1] & 0xFF) == OP_CMP_JUMP_FALSE           ? OP_CMP_JUMP_TRUE
       : (code()[back - 1] & 0xFF) == OP_CMP_JUMP_TRUE            ? OP_CMP_JUMP_FALSE
       : (code()[back - 1] & 0xFF) == OP_CMP_LOCAL_IMM_JUMP_FALSE ? OP_CMP_LOCAL_IMM_JUMP_TRUE
       : (code()[back - 1] & 0xFF) == OP_CMP_LOCAL_IMM_JUMP_TRUE  ? OP_CMP_LOCAL_IMM_JUMP_FALSE
       : (code()[back - 1] & 0xFF) == OP_JUMP_BIT_CLEAR           ? OP_JUMP_BIT_SET
                                                                  : OP_JUMP_BIT_CLEAR);
  Patch(back, top);
  if (kind() == tok::kSemicolon) Next();
  PatchAll(*this, loop.breaks, Here());
  PatchAll(*this, loop.continues, cont);
}

void ScriptCompilation::ForStatement() {
  Next();
  Expect(tok::kLParen);
  OpenScope();
  EnterLevel();
  ++ctx().restricted;
  Statement();  // the initial statement, with its own ";"
  --ctx().restricted;
  // The test and the step are placed after the body.
  const uint32_t to_test = JumpForward(OP_JUMP);
  const uint32_t test_start = Here();
  uint32_t back = 0;
  bool has_test = false;
  if (kind() != tok::kSemicolon) {
    back = ConditionJump(true) - test_start;
    has_test = true;
  }
  Expect(tok::kSemicolon);
  std::vector<uint32_t> test = CutCode(test_start);
  const uint32_t step_start = Here();
  if (kind() != tok::kRParen) Assignment(false);
  Expect(tok::kRParen);
  std::vector<uint32_t> step = CutCode(step_start);
  const uint32_t body = Here();
  LoopContext loop = LoopBody(0);
  const uint32_t cont = PasteCode(step, step_start);
  const uint32_t test_at = PasteCode(test, test_start);
  if (has_test) {
    Patch(test_at + back, body);
  } else {
    Emit1(OP_JUMP, 0, body);
  }
  Patch(to_test, test_at);
  PatchAll(*this, loop.breaks, Here());
  PatchAll(*this, loop.continues, cont);
  LeaveLevel();
  CloseScope();
}

void ScriptCompilation::ForeachStatement() {
  Next();
  const int at = line();
  OpenScope();
  std::string first = Identifier();
  const int first_disp = NewLocal(first, at);
  if (kind() == tok::kLess) {
    // foreach i < n: i counts from 0 to n - 1.  COUNT_ENTER checks n (an
    // integer that fits an int), leaves n - 1, and skips the loop when n is 0
    // or less.  The count n stays on the stack under the body, and FOR_STEP
    // steps i and jumps back in one instruction, unless the body may store
    // into i: then i is tested against n once more after the body.
    Next();
    ValueOnStack();
    const uint32_t none = Emit1(OP_COUNT_ENTER, 0, 0) + 1;
    Emit2(OP_BINARY_IMM, kInt, kAdd, 1);
    const int limit = HiddenLocal();
    Emit1(OP_STORE_LOCAL, 0, static_cast<uint32_t>(limit));
    Emit2(OP_STORE_LOCAL_IMM, kInt, static_cast<uint32_t>(first_disp), 0);
    if (kind() == tok::kDo) Next();
    const uint32_t body = Here();
    EnterLevel();
    LoopContext loop = LoopBody(1);
    LeaveLevel();
    const uint32_t cont = Here();
    if (!MayStoreLocal(code(), body, cont, first_disp)) {
      Emit2(OP_FOR_STEP, 0, static_cast<uint32_t>(first_disp), body);
    } else {
      Emit1(OP_INC_LOCAL, 0, static_cast<uint32_t>(first_disp));
      Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(first_disp));
      Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(limit));
      Emit2(OP_CMP_JUMP_TRUE, 0, body, kLess);
      Emit(OP_POP);
    }
    Patch(none, Here());
    PatchAll(*this, loop.breaks, Here());
    PatchAll(*this, loop.continues, cont);
    CloseScope();
    return;
  }
  int second_disp = 0;
  if (kind() == tok::kComma) {
    Next();
    std::string second = Identifier();
    second_disp = NewLocal(second, at);
  }
  Expect(tok::kIn);
  ValueOnStack();
  if (!options_.statement_mode) {
    // Nodes are visited through the array of their children.
    Emit1(OP_CALL_BUILTIN, 0, Halves(FindBuiltin("Iterable"), 1));
    Emit1(OP_DROP_N, 0, 8);
    Emit(OP_PUSH_R);
  }
  if (kind() == tok::kDo) Next();
  uint32_t exit;
  if (second_disp) {
    exit = Emit2(OP_FOREACH_PAIR_BEGIN, 0, Halves(first_disp, second_disp), 0) + 2;
  } else {
    exit = Emit2(OP_FOREACH_BEGIN, 0, static_cast<uint32_t>(first_disp), 0) + 2;
  }
  const uint32_t body = Here();
  EnterLevel();
  LoopContext loop = LoopBody(1);
  LeaveLevel();
  const uint32_t cont = Here();
  if (second_disp) {
    Emit2(OP_FOREACH_PAIR_NEXT, 0, Halves(first_disp, second_disp), body);
  } else {
    Emit2(OP_FOREACH_NEXT, 0, static_cast<uint32_t>(first_disp), body);
  }
  Patch(exit, Here());
  PatchAll(*this, loop.breaks, Here());
  PatchAll(*this, loop.continues, cont);
  CloseScope();
}

void ScriptCompilation::RepeatStatement() {
  // repeat n [do] statement: the statement runs n times.  COUNT_ENTER checks
  // n as foreach does and leaves n - 1, the runs left after the first.
  Next();
  ValueOnStack();
  const uint32_t none = Emit1(OP_COUNT_ENTER, 0, 0) + 1;
  OpenScope();
  const int count = HiddenLocal();
  Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(count));
  if (kind() == tok::kDo) Next();
  const uint32_t test = Here();
  Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(count));
  Emit1(OP_PUSH_IMM, kInt, 0);
  uint32_t exit = Emit2(OP_CMP_JUMP_FALSE, 0, 0, kGreaterEqual) + 1;
  Emit1(OP_DEC_LOCAL, 0, static_cast<uint32_t>(count));
  EnterLevel();
  LoopContext loop = LoopBody(0);
  LeaveLevel();
  Emit1(OP_JUMP, 0, test);
  Patch(exit, Here());
  Patch(none, Here());
  PatchAll(*this, loop.breaks, Here());
  PatchAll(*this, loop.continues, test);
  CloseScope();
}

void ScriptCompilation::SwitchStatement() {
  Next();
  ValueOnStack();
  auto& switches = script_->unit->switches;
  const uint32_t index = static_cast<uint32_t>(switches.size());
  switches.emplace_back();
  Emit1(OP_SWITCH, 0, index);
  Expect(tok::kLBrace);
  EnterLevel();
  OpenScope();
  ctx().loops.push_back(LoopContext{true, {}, {}, 0, ctx().restricted, open_containers_});
  struct Label {
    Cell low, high;
    bool range;
    uint32_t target;
  };
  std::vector<Label> labels;
  bool has_default = false;
  uint32_t default_target = 0;
  bool seen_label = false;
  auto overlaps = [&](Cell lo, Cell hi) {
    for (const Label& l : labels) {
      try {
        QuietErrors quiet;
        if (Compare(*fold_run_, kLessEqual, lo, l.high) &&
            Compare(*fold_run_, kLessEqual, l.low, hi)) {
          return true;
        }
      } catch (const Error&) {
      }
    }
    return false;
  };
  while (kind() != tok::kRBrace) {
    if (kind() == tok::kEnd) RaiseText("unexpected end of file.");
    if (kind() == tok::kCase) {
      Next();
      Cell lo = ConstantExpression();
      Cell hi = lo;
      bool range = false;
      if (kind() == tok::kDotDot) {
        Next();
        hi = ConstantExpression();
        range = true;
      }
      Expect(tok::kColon);
      if (overlaps(lo, hi)) RaiseText("duplicated case");
      labels.push_back(Label{lo, hi, range, Here()});
      seen_label = true;
      continue;
    }
    if (kind() == tok::kDefault) {
      Next();
      Expect(tok::kColon);
      if (has_default) RaiseText("'default' already defined");
      has_default = true;
      default_target = Here();
      seen_label = true;
      continue;
    }
    if (!seen_label) Raise("bad statement before '%s'", Display().c_str());
    Statement();
  }
  Next();
  LoopContext loop = std::move(ctx().loops.back());
  ctx().loops.pop_back();
  CloseScope();
  LeaveLevel();
  const uint32_t end = Here();
  PatchAll(*this, loop.breaks, end);
  SwitchTable& table = switches[index];
  size_t singles = 0;
  for (const Label& l : labels) singles += l.range ? 0 : 1;
  size_t buckets = 1;
  while (buckets < singles) buckets <<= 1;
  table.buckets.resize(buckets);
  for (const Label& l : labels) {
    if (l.range) {
      table.ranges.push_back(SwitchTable::Range{l.low, l.high, l.target});
    } else {
      table.buckets[HashValue(rt_, l.low) % buckets].push_back(SwitchTable::Case{l.low, l.target});
    }
  }
  table.default_target = has_default ? default_target : end;
}

void ScriptCompilation::TryStatement() {
  Next();
  uint32_t handler = JumpForward(OP_TRY);
  ++ctx().restricted;
  direct_body_ = true;
  Statement();
  --ctx().restricted;
  Emit(OP_END_TRY);
  Patch(handler, Here());
  // The marker cell that TRY pushed is 0 here after a normal end, 1 after an error.
  bool any = false;
  if (kind() == tok::kFinally) {
    Next();
    direct_body_ = true;
    Statement();
    any = true;
    if (kind() != tok::kExcept) {
      uint32_t ok = JumpForward(OP_JUMP_FALSE);
      Emit(OP_RERAISE);
      Patch(ok, Here());
      return;
    }
  }
  if (kind() == tok::kExcept) {
    Next();
    uint32_t ok = JumpForward(OP_JUMP_FALSE);
    direct_body_ = true;
    Statement();
    Patch(ok, Here());
    return;
  }
  if (!any) ExpectedError(tok::kExcept);
}

void ScriptCompilation::PrintStatement() {
  const int at = line();
  Next();
  int32_t options = 0;
  int argc = 1;
  bool target = false;
  FlushAll();
  const uint32_t option_word = Emit1(OP_PUSH_IMM, kInt, 0) + 1;
  if (kind() == tok::kLBracket) {
    Next();
    ValueOnStack();
    Expect(tok::kRBracket);
    target = true;
    ++argc;
  } else if (kind() == tok::kColon) {
    Next();
    std::string letters = kind() == tok::kIntConst     ? std::to_string(token().int_value())
                          : kind() == tok::kIdentifier ? std::string(token().text.view())
                                                       : std::string();
    if (letters.empty()) RaiseText("'\"' expected.");
    options = OptionWord(letters);
    Next();
  }
  if (kind() != tok::kSemicolon) {
    for (;;) {
      ValueOnStack();
      ++argc;
      if (kind() != tok::kComma) break;
      Next();
    }
  }
  Expect(tok::kSemicolon);
  code()[option_word] = static_cast<uint32_t>(options | (target ? 0x10000 : 0));
  line_override_ = at;
  Emit1(OP_CALL_BUILTIN, 0, Halves(FindBuiltin("print"), argc));
  Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc));
  line_override_ = 0;
}

void ScriptCompilation::WriteStatement() {
  // write value [, count [, width]];
  const int at = line();
  Next();
  FlushAll();
  int argc = 0;
  for (;;) {
    ValueOnStack();
    ++argc;
    if (kind() != tok::kComma || argc == 3) break;
    Next();
  }
  Expect(tok::kSemicolon);
  line_override_ = at;
  Emit2(OP_WRITE, static_cast<uint32_t>(argc), 0, 0);
  line_override_ = 0;
}

void ScriptCompilation::OrderBlock(bool big) {
  Next();
  // The current container's order is switched for the statement and restored.
  OpenScope();
  const int saved = HiddenLocal();
  Emit(OP_GET_CURRENT_ATTR, 11);
  Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(saved));
  Emit1(OP_PUSH_IMM, kBoolean, big ? 1 : 0);
  Emit(OP_SET_CURRENT_ATTR, 11);
  ++ctx().restricted;
  ++order_blocks_;
  const bool saved_direct = direct_body_;
  direct_body_ = true;
  Statement();
  direct_body_ = saved_direct;
  --order_blocks_;
  --ctx().restricted;
  Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(saved));
  Emit(OP_SET_CURRENT_ATTR, 11);
  CloseScope();
}

void ScriptCompilation::BreakContinue(bool is_break) {
  Next();
  ProcContext& c = ctx();
  LoopContext* loop = nullptr;
  for (auto it = c.loops.rbegin(); it != c.loops.rend(); ++it) {
    if (!is_break && it->is_switch) continue;
    loop = &*it;
    break;
  }
  if (!loop || loop->restricted_at != c.restricted) {
    if (!is_break && !c.loops.empty() && c.restricted == c.loops.back().restricted_at) {
      RaiseText("illegal break");
    }
    Raise("'%s' is not allowed here", is_break ? "break" : "continue");
  }
  // Containers opened inside the loop are closed on the way out.
  for (int i = loop->containers_at; i < open_containers_; ++i) Emit(OP_CLOSE_NODE);
  if (is_break) {
    for (int i = 0; i < loop->pops_on_break; ++i) Emit(OP_POP);
    loop->breaks.push_back(JumpForward(OP_JUMP));
  } else {
    loop->continues.push_back(JumpForward(OP_JUMP));
  }
  Expect(tok::kSemicolon);
}

void ScriptCompilation::ReturnStatement() {
  Next();
  if (ctx().restricted > 0) RaiseText("'return' is not allowed here");
  // Cells held by enclosing foreach loops are left to the frame's return.
  if (kind() == tok::kSemicolon) {
    Next();
    Emit(OP_RETURN);
    return;
  }
  ParseExpression(0);
  const Pending p = Top();
  if (p.kind == PK::kLocal && pending_.size() == 1) {
    // PUSH_LOCAL and RETURN_VALUE as one instruction (on the return's line).
    PopPending();
    Expect(tok::kSemicolon);
    Emit1(OP_RETURN_LOCAL, 0, static_cast<uint32_t>(p.a));
    return;
  }
  FlushAll();
  PopPending();
  Expect(tok::kSemicolon);
  Emit(OP_RETURN_VALUE);
}

// ---- expression statements ----------------------------------------------------------

void ScriptCompilation::Assignment(bool needs_semicolon, bool have_primary) {
  const int at = line();
  if (have_primary) {
    // The statement's first operand is pending already.
    ParsePostfix();
  } else {
    pending_.clear();
    ParseUnary();
  }
  int32_t k = kind();
  Pending target = Top();
  auto plain_only = [&]() { return target.kind == PK::kAttr || target.kind == PK::kCurrentAttr; };
  auto check_target = [&](bool compound) {
    switch (target.kind) {
      case PK::kMember:
        if (target.b) RaiseText("bad l-value");  // a field found by its name alone
        break;
      case PK::kLocal:
      case PK::kOuter:
      case PK::kUp:
      case PK::kGlobal:
      case PK::kElement:
      case PK::kDefault:
        break;
      case PK::kMultiElement:
        if (compound) RaiseText("bad l-value");
        break;
      case PK::kAttr:
      case PK::kCurrentAttr:
        if (kAttributeReadOnly[target.a]) {
          Raise("%s is readonly", kAttributeNames[target.a]);
        }
        break;
      case PK::kConst:
        if (target.b > 0 && static_cast<size_t>(target.b) <= const_refs_.size()) {
          const ConstRef& c = const_refs_[static_cast<size_t>(target.b) - 1];
          Raise("cannot modify '%s', which is a const defined at %s, line %d", c.name.c_str(),
                c.file.c_str(), c.line);
        }
        RaiseText("bad l-value");
      default:
        RaiseText("bad l-value");
    }
    if (compound && plain_only()) {
      Raise("'%s' cannot be used in compound assignment statement", TokenKindName(k));
    }
  };
  if (k == tok::kAssign) {
    check_target(false);
    Next();
    PopPending();
    ParseExpression(0);
    Pending v = Top();
    line_override_ = at;
    switch (target.kind) {
      case PK::kLocal:
        if (v.kind == PK::kConst && v.value.type <= kUint) {
          PopPending();
          Emit2(OP_STORE_LOCAL_IMM, v.value.type, static_cast<uint32_t>(target.a), v.value.payload);
        } else if (v.kind == PK::kR) {
          PopPending();
          Emit1(OP_STORE_LOCAL_R, 0, static_cast<uint32_t>(target.a));
        } else {
          FlushAll();
          PopPending();
          if (v.kind == PK::kStack && LastIs(OP_BINARY_IMM) &&
              WordLine(code()[last_op_at_]) == static_cast<uint32_t>(at)) {
            // BINARY_IMM and POP_LOCAL as one instruction.
            const uint32_t op = last_op_at_;
            const uint32_t w0 = code()[op];
            code()[op] = MakeWord0(OP_BINARY_IMM_POP_LOCAL, WordB1(w0), WordLine(w0));
            code().push_back(static_cast<uint32_t>(target.a));
          } else {
            Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(target.a));
          }
        }
        break;
      case PK::kOuter:
        FlushAll();
        PopPending();
        Emit1(OP_POP_OUTER, 0, static_cast<uint32_t>(target.a));
        break;
      case PK::kUp:
        FlushAll();
        PopPending();
        Emit1(OP_POP_UP, 0, Halves(target.a, target.b));
        break;
      case PK::kGlobal:
        FlushAll();
        PopPending();
        Emit1(OP_POP_GLOBAL, 0, static_cast<uint32_t>(target.a));
        break;
      case PK::kMember:
        FlushAll();
        PopPending();
        Emit2(OP_SET_MEMBER, 0, static_cast<uint32_t>(target.a), 0);
        break;
      case PK::kAttr:
        FlushAll();
        PopPending();
        Emit(OP_SET_ATTR, static_cast<uint32_t>(target.a));
        break;
      case PK::kCurrentAttr:
        FlushAll();
        PopPending();
        Emit(OP_SET_CURRENT_ATTR, static_cast<uint32_t>(target.a));
        break;
      case PK::kElement: {
        FlushAll();
        PopPending();
        int32_t l[3];
        if (TakePushLocals(3, l)) {
          Emit3(OP_SET_ELEMENT_LOCALS, 0, static_cast<uint32_t>(l[0]), static_cast<uint32_t>(l[1]),
                static_cast<uint32_t>(l[2]));
        } else {
          Emit(OP_SET_ELEMENT);
        }
        break;
      }
      case PK::kDefault:
        FlushAll();
        PopPending();
        Emit(OP_SET_DEFAULT);
        break;
      case PK::kMultiElement:
        FlushAll();
        PopPending();
        Emit(OP_SET_MULTI_ELEMENT, static_cast<uint32_t>(target.a));
        break;
      default:
        RaiseText("bad l-value");
    }
    line_override_ = 0;
  } else if (k == tok::kIncrement || k == tok::kDecrement) {
    check_target(true);
    Next();
    const bool inc = k == tok::kIncrement;
    line_override_ = at;
    switch (target.kind) {
      case PK::kLocal:
        Emit1(inc ? OP_INC_LOCAL : OP_DEC_LOCAL, 0, static_cast<uint32_t>(target.a));
        break;
      case PK::kOuter:
        Emit1(inc ? OP_INC_OUTER : OP_DEC_OUTER, 0, static_cast<uint32_t>(target.a));
        break;
      case PK::kUp:
        Emit1(inc ? OP_INC_UP : OP_DEC_UP, 0, Halves(target.a, target.b));
        break;
      case PK::kGlobal:
        Emit1(inc ? OP_INC_GLOBAL : OP_DEC_GLOBAL, 0, static_cast<uint32_t>(target.a));
        break;
      case PK::kMember:
        Emit2(inc ? OP_INC_MEMBER : OP_DEC_MEMBER, 0, static_cast<uint32_t>(target.a), 0);
        break;
      case PK::kElement:
        Emit(inc ? OP_INC_ELEMENT : OP_DEC_ELEMENT);
        break;
      case PK::kDefault:
        Emit(inc ? OP_INC_DEFAULT : OP_DEC_DEFAULT);
        break;
      default:
        RaiseText("bad l-value");
    }
    line_override_ = 0;
    PopPending();
  } else if (k >= tok::kPlusAssign && k <= tok::kShiftRightUAssign) {
    check_target(true);
    static constexpr uint32_t kOps[] = {kAdd,
                                        kSub,
                                        kMul,
                                        kDiv,
                                        kRem,
                                        kBitAnd,
                                        kBitOr,
                                        kBitXor,
                                        kShiftLeft,
                                        kShiftRight,
                                        kShiftRightLogical};
    const uint32_t op = kOps[k - tok::kPlusAssign];
    Next();
    PopPending();
    ValueOnStack();
    line_override_ = at;
    switch (target.kind) {
      case PK::kLocal:
        Emit2(OP_OPASSIGN_LOCAL, 0, op, static_cast<uint32_t>(target.a));
        break;
      case PK::kOuter:
        Emit2(OP_OPASSIGN_OUTER, 0, op, static_cast<uint32_t>(target.a));
        break;
      case PK::kUp:
        Emit2(OP_OPASSIGN_UP, 0, op, Halves(target.a, target.b));
        break;
      case PK::kGlobal:
        Emit2(OP_OPASSIGN_GLOBAL, 0, op, static_cast<uint32_t>(target.a));
        break;
      case PK::kMember:
        Emit3(OP_OPASSIGN_MEMBER, 0, static_cast<uint32_t>(target.a), op, 0);
        break;
      case PK::kElement:
        Emit1(OP_OPASSIGN_ELEMENT, 0, op);
        break;
      case PK::kDefault:
        Emit1(OP_OPASSIGN_DEFAULT, 0, op);
        break;
      default:
        RaiseText("bad l-value");
    }
    line_override_ = 0;
  } else {
    // A plain expression (a call, or a value in statement mode).
    ParseBinaryRest(0);
    if (kind() != tok::kSemicolon && kind() != tok::kEnd && kind() != tok::kRParen) {
      Raise("bad expression before '%s'", Display().c_str());
    }
    DiscardValue();
  }
  if (needs_semicolon) {
    if (kind() == tok::kEnd && options_.statement_mode && procs_.size() == 1) return;
    Expect(tok::kSemicolon);
  }
  pending_.clear();
}

}  // namespace bl::script
