// Declarations: variables, constants, enums, typedefs and procs.
#include <algorithm>

#include "base/error.h"
#include "script/compiler/compilation_context.h"
#include "script/runtime/operators.h"

namespace bl::script {

void ScriptCompilation::VarDeclaration(bool top_level, bool is_static) {
  Next();
  if (is_static) {
    if (kind() == tok::kConst) {
      ConstDeclaration(true);
      return;
    }
    if (kind() == tok::kEnum) {
      EnumDeclaration(true);
      return;
    }
    if (kind() == tok::kVar) Next();
  }
  // A program whose top-level variables no proc reads keeps them as locals
  // of its top level (see CompileScriptText).
  const bool global = is_static || (top_level && !options_.top_level_locals);
  const bool counts = top_level && !is_static;
  for (;;) {
    const int at = line();
    std::string n = Identifier();
    if (counts) ++top_level_vars_;
    if (global) {
      Symbol* s = DefineNewGlobal(n, Symbol::kGlobalSym, at);
      s->index = script_->unit->AddCell(kNullCell);
      if (kind() == tok::kAssign) {
        Next();
        if (is_static || !options_.statement_mode) {
          script_->unit->cells[s->index] = ConstantExpression(0);
        } else {
          ParseExpression(0);
          if (Top().kind == PK::kConst) {
            script_->unit->cells[s->index] = PopPending().value;
          } else {
            FlushAll();
            PopPending();
            Emit1(OP_POP_GLOBAL, 0, s->index);
          }
        }
      } else if (is_static) {
        ExpectedError(tok::kAssign);
      }
    } else {
      // The initial value is computed before the name is visible.
      if (kind() == tok::kAssign) {
        Next();
        ParseExpression(0);
        const int disp = NewLocal(n, at);
        Pending v = Top();
        if (v.kind == PK::kConst && v.value.type <= kUint) {
          PopPending();
          Emit2(OP_STORE_LOCAL_IMM, v.value.type, static_cast<uint32_t>(disp), v.value.payload);
        } else {
          FlushAll();
          PopPending();
          Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(disp));
        }
      } else {
        const int disp = NewLocal(n, at);
        Emit2(OP_STORE_LOCAL_IMM, kNull, static_cast<uint32_t>(disp), 0);
      }
    }
    if (kind() == tok::kComma) {
      Next();
      continue;
    }
    if (kind() == tok::kSemicolon) {
      Next();
      return;
    }
    if (kind() == tok::kEnd && options_.statement_mode) return;
    RaiseText("',' or ';' expected");
  }
}

void ScriptCompilation::ConstDeclaration(bool top_level) {
  Next();
  if (kind() == tok::kLParen) {
    // const(x) as an expression statement.
    RaiseText("bad l-value");
  }
  for (;;) {
    const int at = line();
    std::string n = Identifier();
    if (kind() != tok::kAssign) RaiseText("'=' expected");
    Next();
    Cell v = ConstantExpression(0);
    if (top_level || (procs_.size() == 1 && ctx().is_main && scope_marks_.size() <= 1)) {
      DefineNewGlobal(n, Symbol::kConstSym, at)->value = v;
      Constant(v);  // keeps heap constants alive with the unit
    } else {
      ProcContext& c = ctx();
      c.AddName(LocalName{n, true, 0, v, SourceFile(), at});
      Constant(v);
    }
    if (kind() == tok::kComma) {
      Next();
      continue;
    }
    if (kind() == tok::kEnd && options_.statement_mode) return;
    Expect(tok::kSemicolon);
    return;
  }
}

void ScriptCompilation::EnumDeclaration(bool) {
  Next();
  if (kind() == tok::kIdentifier) Next();  // the enumeration's own name
  Expect(tok::kLBrace);
  int64_t value = 0;
  while (kind() != tok::kRBrace) {
    const int at = line();
    std::string n = Identifier();
    Cell v;
    if (kind() == tok::kAssign) {
      Next();
      v = ConstantExpression(0);
      if (v.type != kInt && v.type != kUint && v.type != kLong && v.type != kUlong) {
        Raise("'%s' type needed, got '%s'", "int", TypeName(v).c_str());
      }
      value = v.type == kInt ? v.as_int() : v.type == kUint ? v.payload : rt_.box(v)->i;
    } else {
      v = Cell::Int(static_cast<int32_t>(value));
    }
    DefineNewGlobal(n, Symbol::kConstSym, at)->value = v;
    Constant(v);
    ++value;
    if (kind() != tok::kComma) break;
    Next();
  }
  Expect(tok::kRBrace);
  if (kind() == tok::kSemicolon) Next();
}

void ScriptCompilation::TypedefDeclaration() {
  Next();
  if (kind() != tok::kIdentifier) RaiseText("ID needed");
  std::string existing(token().text.view());
  Symbol* s = FindStructType(existing);
  if (!s) s = FindGlobal(existing);
  if (!s) Raise("'%s' undefined", existing.c_str());
  if (s->kind != Symbol::kTypedefSym && s->kind != Symbol::kProcSym) {
    Raise("'%s' is not a typedef", existing.c_str());
  }
  Symbol target = *s;
  Next();
  const int at = line();
  if (kind() != tok::kIdentifier) ExpectedError(tok::kIdentifier);
  std::string n(token().text.view());
  Symbol* t = DefineNewGlobal(n, Symbol::kTypedefSym, at);
  t->index = target.index;
  t->params = target.params;
  t->node_kind = target.node_kind;
  Next();
  if (kind() == tok::kSemicolon) Next();
}

std::vector<std::string> ScriptCompilation::ParameterList(const char* proc, std::string* rest,
                                                          bool* variadic) {
  std::vector<std::string> params;
  if (kind() != tok::kLParen) return params;
  Next();
  while (kind() != tok::kRParen) {
    if (rest && kind() == tok::kEllipsis) {
      // proc f(a, ...name): the arguments after a, as an array ("args" without a name).
      Next();
      *variadic = true;
      *rest = kind() == tok::kIdentifier ? Identifier() : std::string("args");
      if (kind() != tok::kRParen) ExpectedError(tok::kRParen);
      break;
    }
    if (kind() == tok::kConst) Next();
    if (kind() != tok::kIdentifier) {
      Raise("argument name expected, but found '%s'", Display().c_str());
    }
    params.emplace_back(token().text.view());
    Next();
    while (rest && kind() == tok::kLBracket) {
      Next();
      Expect(tok::kRBracket);
    }
    if (static_cast<int>(params.size()) > kMaxArguments) {
      Raise("proc %s has too many arguments", proc);
    }
    if (kind() == tok::kComma) {
      Next();
      continue;
    }
    if (kind() != tok::kRParen) RaiseText("',' expected");
  }
  Next();
  return params;
}

void ScriptCompilation::ProcDeclaration(bool nested) {
  const int at = line();
  Next();
  std::string n = Identifier();
  std::string rest;  // the name of the extra arguments' array of a variadic proc
  bool variadic = false;
  const std::vector<std::string> params = ParameterList(n.c_str(), &rest, &variadic);
  const int argc = static_cast<int>(params.size());
  if (nested) {
    if (argc || variadic) RaiseText("proc+ cannot have any parameters");
    // Defined here and called at once.
    const int depth = ctx().depth + 1;
    uint32_t proc = NewProc(n, 0, depth);
    uint32_t skip = JumpForward(OP_JUMP);
    BeginProcBody(proc, 0, depth);
    EnterLevel();
    if (kind() != tok::kLBrace) ExpectedError(tok::kLBrace);
    Block(false);
    LeaveLevel();
    EndProcBody(false);
    Patch(skip, Here());
    Emit2(OP_CALL, 0, Halves(ctx().depth + 1, 0), proc);
    return;
  }
  if (FindBuiltin(n) >= 0) Raise("'%s' already defined at %s, line %d", n.c_str(), "[system]", 0);
  Symbol* s = FindGlobal(n);
  if (s && s->kind != Symbol::kProcSym) {
    Raise("'%s' already defined at %s, line %d", n.c_str(), s->file.c_str(), s->line);
  }
  if (s && s->params != argc) {
    Raise("proc '%s' mismatch with definition at %s, line %d (args = %d)", n.c_str(),
          s->file.c_str(), s->line, s->params);
  }
  if (!s) {
    s = DefineGlobal(n, Symbol::kProcSym, at);
    s->defined = false;
    s->params = argc;
    s->index = NewProc(n, argc, 0);
  }
  script_->unit->procs[s->index].variadic = variadic;
  if (kind() == tok::kSemicolon) {
    Next();
    return;
  }
  if (s->defined) {
    Raise("proc '%s' has been already defined at %s, line %d", n.c_str(), s->file.c_str(), s->line);
  }
  s->defined = true;
  s->file = SourceFile();
  s->line = at;
  uint32_t skip = JumpForward(OP_JUMP);
  BeginProcBody(s->index, argc, 0);
  for (int i = 0; i < argc; ++i) {
    ctx().AddName(LocalName{params[static_cast<size_t>(i)], false, -(24 + 8 * (argc - 1 - i)),
                            kNullCell, s->file, at});
  }
  if (variadic) {
    const int disp = NewLocal(rest, at);
    Emit1(OP_PACK_ARGS, 0, static_cast<uint32_t>(argc));
    Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(disp));
  }
  if (kind() == tok::kAssign) {
    Next();
    ValueOnStack();
    Emit(OP_RETURN_VALUE);
    if (kind() == tok::kSemicolon) Next();
  } else {
    if (kind() != tok::kLBrace) ExpectedError(tok::kLBrace);
    EnterLevel();
    Block(false);
    LeaveLevel();
  }
  EndProcBody(false);
  Patch(skip, Here());
}

}  // namespace bl::script
