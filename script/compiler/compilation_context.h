// The compilation context (`ScriptCompilation`): the lexer stack, the name
// tables, the pending-operand stack and the code buffer of one compile.
// Internal to the compiler's sources.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/compiler/compilation.h"
#include "script/compiler/name_index.h"
#include "script/lexer/lexer.h"
#include "script/lexer/source_units.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/vm.h"

namespace bl::script {

// The flags a field inherits from its container unless it sets them.
inline constexpr uint32_t kFixedSizeFlag = 0x10000000;
inline constexpr uint32_t kInheritAll = ~(kFixedSizeFlag | 0xFFu);

// Node kinds of the declarations the compiler emits.
inline constexpr uint16_t kStructKind = 2, kStreamKind = 3, kArrayKind = 4, kHexKind = 18,
                          kBitsKind = 20;

// The option word of print:LETTERS and [ps]"LETTERS": the letters' bits
// plus the last digit; white space and comments are skipped, any other
// character raises "'\"' expected.".
int32_t OptionWord(std::string_view text);

// A file name as the names defined in it hold it: the compilation keeps
// each file name once (see ScriptCompilation::SourceFile).
class FileName {
 public:
  FileName() = default;
  explicit FileName(const std::string& text) : text_(&text) {}
  const std::string& str() const { return *text_; }
  const char* c_str() const { return text_->c_str(); }
  bool empty() const { return text_->empty(); }

 private:
  static inline const std::string kNone;
  const std::string* text_ = &kNone;
};

// A global name.
struct Symbol {
  enum Kind : uint8_t { kProcSym, kConstSym, kGlobalSym, kTypedefSym, kBuiltinSym };
  FileName file;
  FileName use_file;
  Cell value = kNullCell;  // constants
  int line = 0;
  uint32_t index = 0;  // proc descriptor, cell, builtin index or typedef target
  int use_line = 0;
  int params = 0;
  uint16_t node_kind = 2;  // structure types: the kind of the fields they declare
  Kind kind;
  bool defined = true;  // procs: a body was given
  bool used = false;
};

// The global names of a compilation in the order they were defined.  A
// symbol keeps its address while it is defined.
class GlobalTable {
 public:
  Symbol* Find(std::string_view n) {
    const uint32_t entry = index_.Find(n);
    return entry == NameIndex::kAbsent ? nullptr : &symbols_[entry];
  }
  // The symbol named n; a new one (answering *added) when there is none.
  Symbol& Define(std::string_view n, bool* added) {
    const uint32_t entry = index_.FindOrAdd(n, 0, added);
    return *added ? symbols_.emplace_back() : symbols_[entry];
  }
  size_t size() const { return symbols_.size(); }
  std::string_view name(size_t i) const { return index_.name(static_cast<uint32_t>(i)); }
  const Symbol& operator[](size_t i) const { return symbols_[i]; }
  // Drops the names defined from position `mark` on.
  void CutBack(size_t mark) {
    while (symbols_.size() > mark) {
      index_.RemoveLast();
      symbols_.pop_back();
    }
  }

 private:
  NameIndex index_;
  std::deque<Symbol> symbols_;
};

// A name local to a proc body: a local cell, or a constant.
struct LocalName {
  std::string name;
  bool is_const;
  int32_t disp;
  Cell value;
  FileName file;
  int line;
  uint32_t shadows = NameIndex::kAbsent;  // the position of the outer name it hides
};

// The kinds of pending operands.
enum class PK : uint8_t {
  kStack,         // already on the value stack
  kConst,         // a constant (value)
  kLocal,         // a local of this proc (a = displacement)
  kOuter,         // a local one static level up
  kUp,            // a local b + 1 levels up
  kGlobal,        // a global cell (a)
  kR,             // the result register
  kMember,        // receiver on the stack, member name a
  kAttr,          // receiver on the stack, attribute a
  kCurrentAttr,   // attribute a of the current node
  kElement,       // receiver and index on the stack
  kDefault,       // receiver on the stack, its default member
  kRoot,          // the root node
  kProperties,    // the properties anchor
  kLastNode,      // the node created last
  kCompare,       // both operands on the stack, comparison table a
  kMultiElement,  // receiver and a indexes on the stack
};

struct Pending {
  PK kind;
  uint8_t flag;
  int line;
  Cell value;
  int32_t a;
  int32_t b;
};

// A constant operand that came from a name (for the message of a store into it).
struct ConstRef {
  std::string name;
  FileName file;
  int line;
};

struct LoopContext {
  bool is_switch = false;
  std::vector<uint32_t> breaks;     // JUMP words to patch with the exit
  std::vector<uint32_t> continues;  // JUMP words to patch with the continue target
  int pops_on_break = 0;            // cells the loop keeps on the stack
  int restricted_at = 0;            // the proc's restriction level where the loop began
  int containers_at = 0;            // containers open where the loop began
};

struct ProcContext {
  uint32_t proc;                 // descriptor index
  int depth;                     // static nesting (0: top level)
  std::vector<LocalName> names;  // innermost last
  // Each name to its innermost position in `names` (a program may have
  // thousands of top-level variables); the name there leads to the one it
  // hides.
  NameIndex positions;
  int next_local = 0;
  int max_locals = 0;
  int params = 0;
  std::vector<LoopContext> loops;
  int restricted = 0;  // > 0 inside try bodies, le/be blocks and for-initial statements
  bool is_main = false;
  bool closed = false;  // a proc literal: the locals around it are not visible in it
  // The body of a struct compiled as a type of its own: it runs in a frame of
  // its own wherever the type is used, so the locals around its declaration
  // cannot be reached from it, and a use of one ends the attempt.
  bool struct_type = false;

  void AddName(LocalName l) {
    const uint32_t at = static_cast<uint32_t>(names.size());
    bool added = false;
    const uint32_t entry = positions.FindOrAdd(l.name, at, &added);
    if (!added) {
      l.shadows = positions.value(entry);
      positions.value(entry) = at;
    }
    names.push_back(std::move(l));
  }
  // The innermost position of a name (NameIndex::kAbsent: none).
  uint32_t InnermostOf(std::string_view n) const {
    const uint32_t entry = positions.Find(n);
    return entry == NameIndex::kAbsent ? entry : positions.value(entry);
  }
  // Drops the names from position `mark` on (a name that hides none was
  // the last one added to the index).
  void CutNames(size_t mark) {
    for (size_t i = names.size(); i-- > mark;) {
      if (names[i].shadows == NameIndex::kAbsent) {
        positions.RemoveLast();
      } else {
        positions.value(positions.Find(names[i].name)) = names[i].shadows;
      }
    }
    names.resize(mark);
  }
};

inline constexpr int kMaxExpressionDepth = 1000;
// A program keeps at most this many top-level variables as locals of its
// frame (which must fit the value stack); with more they are global cells.
inline constexpr int kMaxTopLevelLocals = 2048;
inline constexpr int kMaxStatementDepth = 1000;

class ScriptCompilation : public FunctionRegistry {
 public:
  ScriptCompilation(ScriptRuntime& rt, const CompileOptions& options);
  ~ScriptCompilation() override;

  std::unique_ptr<CompiledScript> CompileText(std::string_view text, std::string_view name);
  std::unique_ptr<CompiledScript> CompileFile(const std::string& path);

  const char* DefineExtensionFunction(const ExtensionFunction& function) override;

  // ---- tokens --------------------------------------------------------------
  int32_t Next();
  int32_t kind() const { return lex_->kind(); }
  const Token& token() const { return lex_->token(); }
  int line() const { return lex_->line(); }
  const std::string& file() const { return lex_->file_name(); }
  std::string Display() const { return lex_->DisplayText(); }
  void Expect(int32_t k);  // "'%s' expected, got '%s'" unless the current token is k; then Next
  [[noreturn]] void ExpectedError(int32_t k);
  std::string Identifier();  // the current identifier, then Next

  // ---- code ------------------------------------------------------------------
  uint32_t Here() const { return static_cast<uint32_t>(code().size()); }
  std::vector<uint32_t>& code() const { return script_->unit->code; }
  uint32_t Emit(uint32_t op, uint32_t b1 = 0);
  uint32_t Emit1(uint32_t op, uint32_t b1, uint32_t w1);
  uint32_t Emit2(uint32_t op, uint32_t b1, uint32_t w1, uint32_t w2);
  uint32_t Emit3(uint32_t op, uint32_t b1, uint32_t w1, uint32_t w2, uint32_t w3);
  static uint32_t Halves(int32_t low, int32_t high) {
    return (static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
  }
  void Patch(uint32_t word, uint32_t target) {
    code()[word] = target;
    if (target == Here()) label_at_ = target;
  }
  uint32_t JumpForward(uint32_t op);  // answers the operand word to patch
  // Whether the instruction emitted last is `op`, ends the code and is no
  // jump target's end (so that it may fuse with the next one).
  bool LastIs(uint32_t op) const;
  // Whether the code ends with the CALL at `call` (and its DROP_N), with no
  // jump landing after it.
  bool CallEndsCode(uint32_t call) const;
  // When the last `count` instructions (at most 3) are PUSH_LOCALs of the
  // line the next instruction carries, with no jump target among them or at
  // the end, removes them and answers their locals (first pushed first):
  // an instruction that reads those locals itself may replace them.
  bool TakePushLocals(int count, int32_t* locals);
  void ForgetRecentOps() { recent_ops_[0] = recent_ops_[1] = recent_ops_[2] = UINT32_MAX; }
  uint32_t Constant(Cell c);  // a constant cell for c
  // The unit's name table, found through the compiler's index (the unit's
  // own lookup is a linear search).
  uint32_t Name(std::string_view n) {
    auto& names = script_->unit->names;
    bool added = false;
    const uint32_t entry = name_index_.FindOrAdd(n, static_cast<uint32_t>(names.size()), &added);
    if (added) names.emplace_back(n);
    return name_index_.value(entry);
  }

  // ---- expressions (expressions.cpp) ----------------------------------------
  void ParseExpression(int min_precedence = 0);
  void ValueOnStack();
  void ParseUnary();
  void ParseBinaryRest(int min_precedence);
  void ParsePrimary();
  void ParsePostfix();
  void Push(const Pending& p);
  void PushConst(Cell c, int line);
  void PushStack(int line) { Push(Pending{PK::kStack, 0, line, kNullCell, 0, 0}); }
  Pending& Top() { return pending_.back(); }
  Pending PopPending() {
    Pending p = pending_.back();
    pending_.pop_back();
    return p;
  }
  void FlushAll();
  void FlushEntry(Pending& p);
  // Evaluates a constant expression ("expression is not constant").
  Cell ConstantExpression(int min_precedence = 0);
  // table { key: value; ... } read as a constant lookup table ("lkuptbl").
  Cell LookupTable();
  // proc [(params)] { ... }: a proc value (a constant).
  void ProcLiteral();
  bool QuestionForm(int at_line);
  int64_t ConstantInteger(const char* role);
  // Compiles an expression and a conditional jump taken when it is false
  // (or true when `jump_if` is set); answers the word to patch.
  uint32_t ConditionJump(bool jump_if);
  // "(" expression ")" or "[" flag "]" with an optional `not`; answers the word to patch.
  uint32_t Condition(const char* keyword, bool jump_if_true = false);
  // Cuts the code from `start` to the end out of the buffer (a loop's test,
  // compiled where it is written and placed after the body).
  std::vector<uint32_t> CutCode(uint32_t start);
  // Appends code cut at `old_start`, moving its jump targets that pointed
  // into it; answers where it now begins.
  uint32_t PasteCode(const std::vector<uint32_t>& words, uint32_t old_start);
  void DiscardValue();  // an expression statement's value: dropped (or kept in R)
  bool IsConstOperand(const Pending& p) const { return p.kind == PK::kConst; }
  bool TryFold(uint32_t op, Cell a, Cell b, Cell* out);
  bool TryFoldUnary(uint32_t op, Cell a, Cell* out);
  bool TryCast(Cell a, uint32_t storage, Cell* out);
  void EmitBinary(uint32_t op);
  void EmitCall(const std::string& name, Symbol* sym, int call_line);
  // A call of a proc whose arguments are on the stack already.
  void EmitCallWithArguments(const std::string& name, Symbol* sym, int argc, int call_line);
  int ParseArguments();  // "(" args ")", each flushed; answers the count
  void ParseTypeExpression(int type_index);
  void ParseDataRead(int32_t keyword);
  void ParseGuidOrPs();
  void AccessMember(const std::string& member, int at_line);
  void AccessAttr(uint32_t attr, bool current, int at_line);
  bool ResolveName(const std::string& n, int at_line);  // pushes a pending operand
  std::string TypeName(Cell c) const;

  // ---- statements (statements.cpp) -------------------------------------------
  void TopLevel();
  void Statement();
  void Block(bool counts_level = true);
  void EnterLevel();
  void LeaveLevel() { --syntax_level_; }
  void ExpressionStatement();
  void Assignment(bool needs_semicolon = true, bool have_primary = false);
  bool FieldDeclaration();  // answers false when the current token starts none
  void BasicField(int type_index);
  void HexField();
  void BitsField();
  int BracketedCountLocal();
  int BracketedSizeLocal();
  void StructField(bool stream);
  void ArrayField();
  void TypeField(Symbol* sym, const std::string& type_name, int argc, int at);
  void PropertyDeclaration();
  // Compiles the body that follows (at "{") once more as the proc of a
  // structure type named `n`, so that `n other;` declares the same fields
  // again; a body that cannot stand alone gives no type.
  void TryStructType(const std::string& n, uint16_t node_kind);
  Symbol* FindStructType(const std::string& n) {
    auto it = struct_types_.find(n);
    return it == struct_types_.end() ? nullptr : &it->second;
  }
  uint32_t FieldName();
  void EmitClose();
  void AttributeGroups(uint32_t* flags, uint32_t* info);
  void FieldBody(bool container);
  void EmitNode(uint32_t op, uint16_t node_kind, bool leaf, uint32_t flags, uint32_t inherit,
                uint32_t name, uint32_t info, uint32_t size, uint32_t element,
                const std::vector<uint32_t>& extra = {});
  void IfStatement();
  LoopContext LoopBody(int pops_on_break);
  void WhileStatement();
  void DoStatement();
  void ForStatement();
  void ForeachStatement();
  void RepeatStatement();
  void SwitchStatement();
  void TryStatement();
  void PrintStatement();
  void WriteStatement();
  void OrderBlock(bool big);
  void BreakContinue(bool is_break);
  void ReturnStatement();
  void VarDeclaration(bool top_level, bool is_static);
  void ConstDeclaration(bool top_level);
  void EnumDeclaration(bool top_level);
  void TypedefDeclaration();
  void ProcDeclaration(bool nested);
  // The parameter names of a proc, from '(' to ')' when the current token
  // opens them.  A declaration (rest given) also takes "name[]" and a last
  // "...name" (the further arguments' array, "args" without a name, in
  // *rest, with *variadic set); a proc literal takes neither.
  std::vector<std::string> ParameterList(const char* proc, std::string* rest, bool* variadic);
  void InitFinal(bool is_init);
  void RootDeclaration();
  void Import();
  void CheckDeclarationAllowed(const char* keyword);
  int NewLocal(const std::string& n, int at_line);
  int HiddenLocal();
  void OpenScope() { scope_marks_.push_back(ctx().names.size()); }
  void CloseScope();
  Symbol* FindGlobal(std::string_view n) { return globals_.Find(n); }
  // The file being read, as the names defined in it hold it (a text: its name).
  FileName SourceFile() { return KeepFileName(file().empty() ? text_name_ : file()); }
  FileName KeepFileName(const std::string& n);
  Symbol* DefineGlobal(std::string_view n, Symbol::Kind k, int at_line);
  // A global of a name that no global or built-in has yet ("already defined" else).
  Symbol* DefineNewGlobal(std::string_view n, Symbol::Kind k, int at_line);
  uint32_t NewProc(const std::string& n, int params, int depth);
  void BeginProcBody(uint32_t proc, int params, int depth);
  void EndProcBody(bool keep_r);
  void EndOfCompilation();
  ProcContext& ctx() { return procs_.back(); }

  ScriptRuntime& rt_;
  CompileOptions options_;
  std::unique_ptr<CompiledScript> script_;
  SourceUnits units_;
  ScriptLexer* lex_ = nullptr;
  uint32_t literal_code_ = 0;            // words of proc literals' bodies emitted so far
  std::unique_ptr<ScriptRun> fold_run_;  // the operator tables fold constants through it
  std::vector<Pending> pending_;
  std::vector<ProcContext> procs_;
  std::vector<size_t> scope_marks_;
  GlobalTable globals_;
  // The file names that symbols and locals hold, each once.
  std::deque<std::string> file_names_;
  std::unordered_map<std::string, Symbol> struct_types_;
  bool in_type_attempt_ = false;
  std::vector<ConstRef> const_refs_;
  NameIndex name_index_;     // names of the unit's name table to their numbers
  uint32_t last_op_at_ = 0;  // where the instruction emitted last begins
  // Where the last three instructions emitted begin, newest first.  After
  // code is cut, entries may lie past the end or no longer begin an
  // instruction; TakePushLocals checks that they follow each other.
  uint32_t recent_ops_[3] = {};
  uint32_t label_at_ = 0;  // the last jump target set to the end of the code
  int syntax_level_ = 0;
  int proc_nesting_ = 0;
  int field_body_ = 0;        // > 0 directly inside a field or loop body (declarations refused)
  bool direct_body_ = false;  // the statement being compiled is a direct sub-statement
  int total_lines_ = 0;
  int line_override_ = 0;  // the line that emitted records carry (0: the current token's)
  std::string text_;       // the text of CompileText, which the lexer reads
  std::string text_name_;  // its name, shown where a unit has no file name
  bool expect_semicolon_ = true;
  int order_blocks_ = 0;  // > 0 inside le/be blocks
  int open_containers_ = 0;
  int expression_depth_ = 0;
  int statement_depth_ = 0;

 public:
  bool globals_escape_ = false;  // a proc other than the top level reads a global
  int top_level_vars_ = 0;
  bool can_use_top_level_locals_ = false;
  // True when compiling again with top-level locals gives the same program.
  bool CanUseTopLevelLocals() const {
    return options_.statement_mode && !options_.top_level_locals && top_level_vars_ > 0 &&
           top_level_vars_ <= kMaxTopLevelLocals && !globals_escape_ &&
           script_->unit->init_procs.empty() && script_->unit->final_procs.empty();
  }                         // containers that the code being compiled has open
  uint32_t file_name_ = 0;  // name index of the current file
};

}  // namespace bl::script
