// Field declarations: the node instructions, attribute groups, basic, hex,
// bits, struct and array fields, properties and typed fields.
#include <algorithm>
#include <optional>

#include "base/error.h"
#include "script/compiler/compilation_context.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

constexpr uint32_t kLeafOps[12] = {OP_NODE_8,  OP_NODE_8,  OP_NODE_16,    OP_NODE_16,
                                   OP_NODE_24, OP_NODE_24, OP_NODE_32,    OP_NODE_32,
                                   OP_NODE_64, OP_NODE_64, OP_NODE_FLOAT, OP_NODE_DOUBLE};

bool IsBasicType(int32_t k) {
  return k >= tok::kByte && k <= tok::kDouble;
}

// The element count of a field of several dimensions (byte[a][b]...): the
// product of its counts in 64 bits.  A negative count, or a product that
// does not fit, is an error rather than a wrapped count.
void ArrayCount(ScriptRun& run, Args args) {
  uint64_t product = 1;
  bool too_large = false;
  for (uint32_t i = 0; i < args.count; ++i) {
    Cell c = args[i];
    if (c.type == kNode && run.builder) c = run.builder->Value(run, c.payload);
    const int64_t n = IntegerArgument(run, c, "size");
    if (n < 0) Raise("%s cannot be negative: %I64d", "size", static_cast<long long>(n));
    too_large = too_large || __builtin_mul_overflow(product, static_cast<uint64_t>(n), &product);
  }
  if (too_large || product > static_cast<uint64_t>(INT64_MAX)) RaiseText("array size is too large");
  run.R = run.rt.NewLong(static_cast<int64_t>(product));
}
constexpr const char* kArrayCountProc = "[array count]";

}  // namespace

void ScriptCompilation::EmitNode(uint32_t op, uint16_t node_kind, bool leaf, uint32_t flags,
                                 uint32_t inherit, uint32_t name, uint32_t info, uint32_t size,
                                 uint32_t element, const std::vector<uint32_t>& extra) {
  const uint32_t at = Emit(op);
  if (!leaf) ++open_containers_;
  const int l = line_override_ ? line_override_ : line();
  code().push_back(node_kind | (leaf ? 1u << 16 : 0u));
  code().push_back(static_cast<uint32_t>(l));
  code().push_back(file_name_);
  code().push_back(flags);
  code().push_back(inherit);
  code().push_back(name);
  code().push_back(info ? info : kNoFieldInfo);
  code().push_back(size);
  code().push_back(element);
  for (uint32_t e : extra) code().push_back(e);
  const uint32_t words = kOpInfo[op].length / 4;
  code().resize(at + words, 0);
  // A value list names integer values; on a node of another kind (a struct,
  // a float, a hex run, ...) it is refused when the node is made.
  const bool integer = (node_kind >= 6 && node_kind <= 15) ||
                       (node_kind >= 19 && node_kind <= 22) || (node_kind == 4 && leaf);
  if (info && info < script_->unit->fields.size() && !script_->unit->fields[info].values.empty() &&
      !integer) {
    Emit(OP_GET_LAST_NODE);
    Emit1(OP_SET_VALUE_LIST, 0, info);
  }
}

void ScriptCompilation::EmitClose() {
  Emit(OP_CLOSE_NODE);
  --open_containers_;
}

uint32_t ScriptCompilation::FieldName() {
  if (kind() != tok::kIdentifier && kind() != tok::kStringConst) ExpectedError(tok::kIdentifier);
  uint32_t n = Name(token().text.view());
  Next();
  return n;
}

void ScriptCompilation::AttributeGroups(uint32_t* flags, uint32_t* info) {
  auto field = [&]() -> FieldInfo& {
    if (*info == 0) {
      script_->unit->fields.emplace_back();
      *info = static_cast<uint32_t>(script_->unit->fields.size() - 1);
    }
    return script_->unit->fields[*info];
  };
  while (kind() == tok::kLBracket || kind() == tok::kColon) {
    const bool bracket = kind() == tok::kLBracket;
    Next();
    if (kind() == tok::kIntConst || kind() == tok::kUintConst || kind() == tok::kLongConst ||
        kind() == tok::kUlongConst || kind() == tok::kMinus) {
      // A value list: 1 = name, 2..5 = name, ...
      for (;;) {
        int64_t lo = ConstantInteger("value");
        int64_t hi = lo;
        if (kind() == tok::kDotDot) {
          Next();
          hi = ConstantInteger("value");
        }
        std::string n;
        if (kind() == tok::kAssign) {
          Next();
          if (kind() != tok::kIdentifier && kind() != tok::kStringConst) {
            ExpectedError(tok::kIdentifier);
          }
          n = std::string(token().text.view());
          Next();
        }
        field().values.push_back(ValueListEntry{lo, hi, n});
        if (kind() == tok::kComma) {
          Next();
          continue;
        }
        if (kind() == tok::kSemicolon && bracket) {
          Next();
          if (kind() == tok::kRBracket) break;
          continue;
        }
        if ((bracket && kind() == tok::kRBracket) || (!bracket && kind() == tok::kSemicolon)) break;
        RaiseText("',' or ';' expected");
      }
    } else {
      if (kind() == tok::kAt) Next();
      std::string n = Display();
      int attr = -1;
      for (uint32_t i = 0; i < kAttributeCount; ++i) {
        if (n == kAttributeNames[i]) attr = static_cast<int>(i);
      }
      if (attr < 0) Raise("undefined value: %s", n.c_str());
      Next();
      if (kind() != tok::kAssign && kind() != tok::kColon) RaiseText("'=' expected");
      Next();
      if (attr == kAttrNote) {
        if (kind() != tok::kStringConst) ExpectedError(tok::kStringConst);
        field().note = std::string(token().text.view());
        Next();
      } else if (attr == kAttrIcon) {
        Cell c = ConstantExpression(0);
        if (c.type != kInt && c.type != kUint)
          Raise("%s cannot be type '%s'", "icon", TypeName(c).c_str());
        *flags = (*flags & ~0xFFu) | (c.payload & 0xFF);
      } else if (attr == kAttrParser) {
        std::string p = Identifier();
        Symbol* s = FindGlobal(p);
        if (!s || s->kind != Symbol::kProcSym) Raise("undefined value: %s", p.c_str());
        field().parser = static_cast<int32_t>(s->index);
      } else {
        Raise("Set '%s' is forbidden here", n.c_str());
      }
    }
    if (bracket) {
      if (kind() == tok::kEnd) RaiseText("unexpected end of file.");
      Expect(tok::kRBracket);
    }
  }
}

void ScriptCompilation::FieldBody(bool container) {
  if (kind() == tok::kSemicolon) {
    Next();
    if (container) EmitClose();
    return;
  }
  if (++proc_nesting_ > kMaxProcNesting) RaiseText("too many nested procs");
  const bool saved = direct_body_;
  direct_body_ = kind() != tok::kLBrace;
  Statement();
  direct_body_ = saved;
  --proc_nesting_;
  if (container) EmitClose();
}

namespace {
// ":le" / ":be" after a type: the flags and the inheritance mask.
bool ByteOrder(ScriptCompilation& c, uint32_t* flags, uint32_t* inherit) {
  if (c.kind() != tok::kColon) return false;
  c.Next();
  if (c.kind() == tok::kLe) {
    *flags &= ~kBigEndianFlag;
  } else if (c.kind() == tok::kBe) {
    *flags |= kBigEndianFlag;
  } else {
    RaiseText("expect 'le' or 'be' after ':'.");
  }
  *inherit &= ~kBigEndianFlag;
  c.Next();
  return true;
}
}  // namespace

bool ScriptCompilation::FieldDeclaration() {
  const int32_t k = kind();
  if (IsBasicType(k)) {
    if (lex_->NextIsOpenParen()) return false;  // a conversion in an expression statement
    BasicField(k - tok::kByte);
    return true;
  }
  switch (k) {
    case tok::kHex:
      HexField();
      return true;
    case tok::kBits:
      BitsField();
      return true;
    case tok::kSbits:
      RaiseText("'sbits' is not implemented.");
    case tok::kStruct:
      StructField(false);
      return true;
    case tok::kStream:
      StructField(true);
      return true;
    case tok::kArray:
      ArrayField();
      return true;
    case tok::kIdentifier: {
      std::string n(token().text.view());
      Symbol* s = FindStructType(n);
      if (!s) s = FindGlobal(n);
      if (!s || (s->kind != Symbol::kTypedefSym && s->kind != Symbol::kProcSym)) return false;
      // A type name is followed by the field's name (after its arguments);
      // anything else makes the statement an expression that begins with
      // the name (a call, for a proc).
      const int at = line();
      Next();
      FlushAll();
      int argc = -1;
      if (kind() == tok::kLParen) argc = ParseArguments();
      if (kind() == tok::kIdentifier || kind() == tok::kStringConst) {
        TypeField(s, n, argc < 0 ? 0 : argc, at);
        return true;
      }
      if (argc >= 0) {
        if (s->kind != Symbol::kProcSym) Raise("bad expression before '%s'", Display().c_str());
        EmitCallWithArguments(n, s, argc, at);
      } else if (!ResolveName(n, at)) {
        Raise("undefined value: %s", n.c_str());
      }
      Assignment(true, true);
      return true;
    }
    default:
      return false;
  }
}

void ScriptCompilation::BasicField(int type_index) {
  const int at = line();
  Next();
  uint32_t flags = 0, inherit = kInheritAll;
  ByteOrder(*this, &flags, &inherit);
  int dims = 0;
  FlushAll();
  while (kind() == tok::kLBracket) {
    Next();
    if (++dims > kMaxDimensions) Raise("dimension of array should be less than %d", kMaxDimensions);
    ParseExpression(0);
    FlushAll();
    Expect(tok::kRBracket);
    if (dims > 1) PopPending();  // one operand: the counts on the stack
  }
  if (dims > 1) {
    std::optional<uint32_t> proc = script_->unit->FindProc(kArrayCountProc);
    if (!proc) {
      proc = NewProc(kArrayCountProc, 0, 0);
      script_->unit->procs[*proc].native = ArrayCount;
      script_->unit->procs[*proc].variadic = true;
    }
    Emit2(OP_CALL, 0, Halves(ctx().depth + 1, dims), *proc);
    Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(dims));
    Emit(OP_PUSH_R);
  }
  if (dims) PopPending();
  uint32_t name = FieldName();
  uint32_t info = 0;
  AttributeGroups(&flags, &info);
  line_override_ = at;
  const uint16_t node_kind = static_cast<uint16_t>(6 + type_index);
  if (dims) {
    EmitNode(OP_NODE_ARRAY, kArrayKind, true, flags, inherit, name, info, 0, node_kind);
    line_override_ = 0;
    FieldBody(false);
    return;
  }
  // An integer field whose body begins with a bit field holds bit fields.
  bool holds_bits = false;
  if (kind() == tok::kLBrace && type_index < 10) {
    const LexerMark mark = lex_->Mark();
    Next();
    holds_bits = kind() == tok::kBits;
    lex_->Reset(mark);
  }
  EmitNode(kLeafOps[type_index], node_kind, !holds_bits, flags, inherit, name, info, 0, 0);
  line_override_ = 0;
  FieldBody(holds_bits);
}

void ScriptCompilation::HexField() {
  const int at = line();
  Next();
  uint32_t flags = 0, inherit = kInheritAll;
  FlushAll();
  ParseExpression(0);
  Pending size = Top();
  if (size.kind == PK::kConst) {
    if (size.value.type != kInt && size.value.type != kUint && size.value.type != kLong &&
        size.value.type != kUlong) {
      Raise("%s cannot be type '%s'", "hex size", TypeName(size.value).c_str());
    }
  }
  uint32_t name_probe = 0;
  (void)name_probe;
  // A constant size is kept in the record in bits when it fits there.
  const bool constant = size.kind == PK::kConst && size.value.type <= kUint &&
                        uint64_t{size.value.payload} * 8 < 0xFFFFFFFFu;
  if (constant) {
    PopPending();
  } else {
    FlushAll();
    PopPending();
  }
  uint32_t name = FieldName();
  uint32_t info = 0;
  AttributeGroups(&flags, &info);
  line_override_ = at;
  if (constant) {
    EmitNode(OP_NODE_HEX, kHexKind, true, flags, inherit, name, info, size.value.payload * 8, 0);
  } else {
    EmitNode(OP_NODE_HEX_SIZED, kHexKind, true, flags, inherit, name, info, 0, 0);
  }
  line_override_ = 0;
  FieldBody(false);
}

void ScriptCompilation::BitsField() {
  const int at = line();
  Next();
  uint32_t flags = 0, inherit = kInheritAll;
  uint32_t op = OP_NODE_BITS;
  uint32_t width = 0, skip = 0, proc = 0;
  FlushAll();
  if (kind() == tok::kIntConst || kind() == tok::kUintConst) {
    width = token().uint_value();
    Next();
    if (kind() == tok::kComma) {
      // bits N, M: N bits that begin M bits after the current position.
      Next();
      if (kind() != tok::kIntConst) ExpectedError(tok::kIntConst);
      skip = token().uint_value();
      Next();
    }
  } else if (kind() == tok::kLParen) {
    Next();
    ValueOnStack();
    Expect(tok::kRParen);
    op = OP_NODE_BITS_SIZED;
  } else if (kind() == tok::kColon) {
    // bits : proc: the node instruction calls the proc, which answers the
    // width and the value ({width, value}, or the width alone).
    Next();
    if (kind() != tok::kIdentifier) ExpectedError(tok::kIdentifier);
    std::string p(token().text.view());
    Symbol* s = FindGlobal(p);
    if (!s) Raise("no such bits proc '%s'", p.c_str());
    if (s->kind != Symbol::kProcSym || s->params != 0 ||
        script_->unit->procs[s->index].phase != kPlainProc) {
      Raise("'%s' is not a bits proc", p.c_str());
    }
    if (!s->used) {
      s->used = true;
      s->use_line = line();
      s->use_file = KeepFileName(file());
    }
    Next();
    proc = s->index;
    op = OP_NODE_BITS_PROC;
  } else if (kind() == tok::kLBracket) {
    // bits [size = expression]
    Next();
    if (kind() != tok::kIdentifier || token().text.view() != "size") {
      Raise("'size' needed, got '%s'", Display().c_str());
    }
    Next();
    if (kind() == tok::kAssign || kind() == tok::kColon) Next();
    ParseExpression(0);
    if (Top().kind == PK::kConst && (Top().value.type == kInt || Top().value.type == kUint)) {
      width = PopPending().value.payload;
    } else {
      FlushAll();
      PopPending();
      op = OP_NODE_BITS_SIZED;
    }
    Expect(tok::kRBracket);
  } else {
    RaiseText("':', '(' or number expected after bits");
  }
  uint32_t name = FieldName();
  uint32_t info = 0;
  AttributeGroups(&flags, &info);
  line_override_ = at;
  // Width in bits in words 8 and 10, the bits skipped before the field in word 9,
  // the bits proc in word 11.
  if (op == OP_NODE_BITS_PROC) {
    EmitNode(op, kBitsKind, true, flags, inherit, name, info, 0, 0, {0, proc});
  } else {
    EmitNode(op, kBitsKind, true, flags, inherit, name, info, width, skip, {width});
  }
  line_override_ = 0;
  FieldBody(false);
}

// An optional "[" count "]" after struct, stream or array: the count goes into
// a hidden local whose number is answered (0 when there is no count).
int ScriptCompilation::BracketedCountLocal() {
  if (kind() != tok::kLBracket) return 0;
  Next();
  FlushAll();
  ValueOnStack();
  Expect(tok::kRBracket);
  const int local = HiddenLocal();
  Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(local));
  return local;
}

// An optional "[size = expression]" after struct or stream (before or after
// the count): the size in bytes goes into a hidden local whose number is
// answered (0 when there is none).  "[size]" alone stays a count.
int ScriptCompilation::BracketedSizeLocal() {
  if (kind() != tok::kLBracket) return 0;
  const LexerMark mark = lex_->Mark();
  Next();
  const bool sized = kind() == tok::kIdentifier && token().text.view() == "size";
  if (sized) Next();
  if (!sized || (kind() != tok::kAssign && kind() != tok::kColon)) {
    lex_->Reset(mark);
    return 0;
  }
  Next();
  FlushAll();
  ParseExpression(0);
  if (Top().kind == PK::kConst) {
    const uint8_t t = Top().value.type;
    if (t != kInt && t != kUint && t != kLong && t != kUlong) {
      Raise("%s cannot be type '%s'", "size", TypeName(Top().value).c_str());
    }
  }
  FlushAll();
  PopPending();
  Expect(tok::kRBracket);
  const int local = HiddenLocal();
  Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(local));
  return local;
}

void ScriptCompilation::StructField(bool stream) {
  const int at = line();
  Next();
  uint32_t flags = 0, inherit = kInheritAll;
  ByteOrder(*this, &flags, &inherit);
  const uint16_t node_kind = stream ? kStreamKind : kStructKind;
  OpenScope();
  // A struct of a fixed size (NODE_STRUCT_SIZED) keeps that size whatever its
  // fields cover; the field after it begins at its end.
  int size_local = BracketedSizeLocal();
  const int count_local = BracketedCountLocal();
  if (!size_local) size_local = BracketedSizeLocal();
  uint32_t name = FieldName();
  uint32_t info = 0;
  AttributeGroups(&flags, &info);
  if (kind() == tok::kLBrace) {
    const std::string type_name(script_->unit->name(name));
    if (!FindStructType(type_name)) TryStructType(type_name, node_kind);
  }
  auto emit_struct = [&](uint32_t struct_flags, uint32_t struct_inherit, uint32_t struct_info) {
    if (size_local) {
      Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(size_local));
      EmitNode(OP_NODE_STRUCT_SIZED, node_kind, false, struct_flags, struct_inherit, name,
               struct_info, 0, 0);
    } else {
      EmitNode(OP_NODE_STRUCT, node_kind, false, struct_flags, struct_inherit, name, struct_info, 0,
               0);
    }
  };
  line_override_ = at;
  if (!count_local) {
    emit_struct(flags, inherit, info);
    line_override_ = 0;
    FieldBody(true);
    CloseScope();
    return;
  }
  // An array of structures: the array node holds count elements.
  Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(count_local));
  EmitNode(OP_NODE_ARRAY, kArrayKind, false, flags, inherit, name, info, 0, node_kind);
  const uint32_t test = Here();
  Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(count_local));
  Emit1(OP_PUSH_IMM, kInt, 0);
  uint32_t exit = Emit2(OP_CMP_JUMP_FALSE, 0, 0, kGreater) + 1;
  Emit1(OP_DEC_LOCAL, 0, static_cast<uint32_t>(count_local));
  emit_struct(0, kInheritAll, 0);
  line_override_ = 0;
  if (kind() == tok::kSemicolon) {
    Next();
    EmitClose();
  } else {
    if (++proc_nesting_ > kMaxProcNesting) RaiseText("too many nested procs");
    Statement();
    --proc_nesting_;
    EmitClose();
  }
  Emit1(OP_JUMP, 0, test);
  Patch(exit, Here());
  EmitClose();
  CloseScope();
}

void ScriptCompilation::ArrayField() {
  // array [:le|be] [ "[" count "]" ] name attributes body: the body runs
  // count times (once without a count) inside the array node.
  const int at = line();
  Next();
  uint32_t flags = 0, inherit = kInheritAll;
  ByteOrder(*this, &flags, &inherit);
  OpenScope();
  const int count_local = BracketedCountLocal();
  uint32_t name = FieldName();
  uint32_t info = 0;
  AttributeGroups(&flags, &info);
  line_override_ = at;
  if (count_local) {
    Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(count_local));
  } else {
    Emit1(OP_PUSH_IMM, kInt, 0);
  }
  EmitNode(OP_NODE_ARRAY, kArrayKind, false, flags, inherit, name, info, 0, kStructKind);
  line_override_ = 0;
  if (kind() == tok::kSemicolon) {
    Next();
    EmitClose();
    CloseScope();
    return;
  }
  if (++proc_nesting_ > kMaxProcNesting) RaiseText("too many nested procs");
  if (!count_local) {
    Statement();
  } else {
    const uint32_t test = Here();
    Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(count_local));
    Emit1(OP_PUSH_IMM, kInt, 0);
    uint32_t exit = Emit2(OP_CMP_JUMP_FALSE, 0, 0, kGreater) + 1;
    Emit1(OP_DEC_LOCAL, 0, static_cast<uint32_t>(count_local));
    Statement();
    Emit1(OP_JUMP, 0, test);
    Patch(exit, Here());
  }
  --proc_nesting_;
  EmitClose();
  CloseScope();
}

void ScriptCompilation::TryStructType(const std::string& n, uint16_t node_kind) {
  // Everything the attempt may change, to put back when it fails.
  const LexerMark mark = lex_->Mark();
  ScriptLexer* const lexer = lex_;
  const uint32_t code_size = Here();
  const std::vector<Pending> pending = pending_;
  const size_t procs = procs_.size(), marks = scope_marks_.size();
  const size_t unit_procs = script_->unit->procs.size(), globals = globals_.size();
  const int levels = syntax_level_, nesting = proc_nesting_, containers = open_containers_;
  const int expressions = expression_depth_, statements = statement_depth_, orders = order_blocks_,
            override_line = line_override_;
  const bool direct = direct_body_, escape = globals_escape_;
  const uint32_t file_name = file_name_;
  struct Attempt {
    explicit Attempt(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
    ~Attempt() { flag_ = saved_; }
    bool& flag_;
    bool saved_;
  } attempt(in_type_attempt_);
  try {
    const uint32_t skip = JumpForward(OP_JUMP);
    const uint32_t proc = NewProc(n, 0, 0);
    BeginProcBody(proc, 0, 0);
    ctx().struct_type = true;
    open_containers_ = 0;
    direct_body_ = false;
    Statement();
    EndProcBody(false);
    Patch(skip, Here());
    Symbol& s = struct_types_[n];
    s.kind = Symbol::kProcSym;
    s.file = SourceFile();
    s.line = line();
    s.index = proc;
    s.params = 0;
    s.node_kind = node_kind;
  } catch (const Error&) {
    code().resize(code_size);
    pending_ = pending;
    procs_.resize(procs);
    scope_marks_.resize(marks);
    script_->unit->procs.resize(unit_procs);
    globals_.CutBack(globals);
    syntax_level_ = levels;
    proc_nesting_ = nesting;
    expression_depth_ = expressions;
    statement_depth_ = statements;
    order_blocks_ = orders;
    line_override_ = override_line;
    globals_escape_ = escape;
    file_name_ = file_name;
  }
  open_containers_ = containers;
  direct_body_ = direct;
  // The body is compiled again where it stands (the token at the mark is
  // the "{", which carries no text).
  if (lex_ != lexer) return;
  lex_->Reset(mark);
}

void ScriptCompilation::PropertyDeclaration() {
  const int at = line();
  Next();
  FlushAll();
  uint32_t name = FieldName();
  uint32_t flags = 0, info = 0;
  AttributeGroups(&flags, &info);
  if (kind() == tok::kAssign) {
    Next();
    ValueOnStack();
    line_override_ = at;
    EmitNode(OP_NODE_PROPERTY_VALUE, 25, true, flags, 0, name, info, 0, 0);
    line_override_ = 0;
    if (kind() == tok::kEnd && options_.statement_mode) return;
    Expect(tok::kSemicolon);
    return;
  }
  line_override_ = at;
  EmitNode(OP_NODE_VSTRUCT, 23, false, flags, 0, name, info, 0, 0);
  line_override_ = 0;
  FieldBody(true);
}

void ScriptCompilation::TypeField(Symbol* sym, const std::string& type_name, int argc, int at) {
  // A structure type: a struct node whose fields the type's proc declares.
  // Its arguments are on the stack already.
  if (argc != sym->params) {
    Raise("proc '%s' mismatch with definition at %s, line %d (args = %d)", type_name.c_str(),
          sym->file.c_str(), sym->line, sym->params);
  }
  uint32_t name = FieldName();
  uint32_t flags = 0, inherit = kInheritAll, info = 0;
  AttributeGroups(&flags, &info);
  line_override_ = at;
  EmitNode(OP_NODE_STRUCT, sym->node_kind, false, flags, inherit, name, info, 0, 0);
  Emit2(OP_CALL, 0, Halves(ctx().depth + 1, argc), sym->index);
  if (argc) Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc));
  line_override_ = 0;
  if (!sym->used) {
    sym->used = true;
    sym->use_line = at;
    sym->use_file = KeepFileName(file());
  }
  FieldBody(true);
}

}  // namespace bl::script
