// Expressions: precedence climbing over the pending-operand stack, constant
// folding through the runtime's own operator tables, and the emitters.
#include <algorithm>
#include <cstring>

#include "base/chars.h"
#include "base/error.h"
#include "script/compiler/compilation_context.h"
#include "script/runtime/classes.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

// The operators that compile to jumps rather than to a binary table: they
// follow the table numbers.
enum JumpOperator : int32_t {
  kLogicalAnd = kBinaryCount,  // && and "and"
  kLogicalOr,                  // || and "or"
  kConditional,                // ?:
};

struct BinaryInfo {
  int precedence;
  int32_t op;  // a binary table number or a JumpOperator
};

BinaryInfo BinaryOf(int32_t kind) {
  switch (kind) {
    case tok::kStar:
      return {38, kMul};
    case tok::kSlash:
      return {38, kDiv};
    case tok::kPercent:
      return {38, kRem};
    case tok::kPlus:
      return {37, kAdd};
    case tok::kMinus:
      return {37, kSub};
    case tok::kShiftLeft:
      return {36, kShiftLeft};
    case tok::kShiftRight:
      return {36, kShiftRight};
    case tok::kShiftRightU:
      return {36, kShiftRightLogical};
    case tok::kLess:
      return {35, kLess};
    case tok::kLessEqual:
      return {35, kLessEqual};
    case tok::kGreater:
      return {35, kGreater};
    case tok::kGreaterEqual:
      return {35, kGreaterEqual};
    case tok::kEqual:
      return {34, kEqual};
    case tok::kNotEqual:
      return {34, kNotEqual};
    case tok::kAmp:
      return {33, kBitAnd};
    case tok::kCaret:
      return {32, kBitXor};
    case tok::kBar:
      return {31, kBitOr};
    case tok::kAndAnd:
    case tok::kAnd:
      return {30, kLogicalAnd};
    case tok::kOrOr:
    case tok::kOr:
      return {29, kLogicalOr};
    case tok::kQuestion:
      return {28, kConditional};
    default:
      return {0, -1};
  }
}

bool IsComparison(int64_t op) {
  return op >= int64_t{kEqual} && op <= int64_t{kGreaterEqual};
}

bool IsImmediate(Cell c) {
  return c.type <= kUint;
}

// The storage type of basic type keyword i (byte .. double).
uint32_t StorageOf(int type_index) {
  if (type_index == 10) return kStoreFloat;
  if (type_index == 11) return kStoreDouble;
  return static_cast<uint32_t>(type_index);
}

}  // namespace

namespace {

// The output option letters of print:LETTERS and [ps]"LETTERS".
struct OptionLetter {
  char letter;
  int32_t bit;
};
constexpr OptionLetter kOptionLetters[] = {
    {'b', 0x100},  {'i', 0x200},  {'u', 0x400},  {'s', 0x800},
    {'d', 0x1000}, {'n', 0x2000}, {'c', 0x4000},
};

}  // namespace

int32_t OptionWord(std::string_view text) {
  int32_t word = 0;
  int digit = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      ++i;
    } else if (ch == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (ch == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      // Block comments nest, as in the script text.
      int level = 0;
      do {
        if (text.compare(i, 2, "/*") == 0) {
          ++level;
          i += 2;
        } else if (text.compare(i, 2, "*/") == 0) {
          --level;
          i += 2;
        } else {
          ++i;
        }
      } while (level > 0 && i < text.size());
    } else if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
      ++i;
    } else {
      const OptionLetter* l = std::find_if(std::begin(kOptionLetters), std::end(kOptionLetters),
                                           [ch](const OptionLetter& o) { return o.letter == ch; });
      if (l == std::end(kOptionLetters)) RaiseText("'\"' expected.");
      word |= l->bit;
      ++i;
    }
  }
  return word + digit;
}

// ---- pending operands ---------------------------------------------------------

void ScriptCompilation::Push(const Pending& p) {
  if (static_cast<int>(pending_.size()) >= kMaxPendingOperands) {
    RaiseText("expression is too complicated");
  }
  pending_.push_back(p);
}

void ScriptCompilation::PushConst(Cell c, int at_line) {
  Push(Pending{PK::kConst, 0, at_line, c, 0, 0});
}

uint32_t ScriptCompilation::Constant(Cell c) {
  return script_->unit->AddConstant(c);
}

void ScriptCompilation::FlushEntry(Pending& p) {
  const int saved = line_override_;
  line_override_ = p.line;
  switch (p.kind) {
    case PK::kStack:
      break;
    case PK::kConst:
      if (p.value.type == kNull) {
        Emit(OP_PUSH_NULL);
      } else if (IsImmediate(p.value)) {
        Emit1(OP_PUSH_IMM, p.value.type, p.value.payload);
      } else {
        Emit1(OP_PUSH_CONST, 0, Constant(p.value));
      }
      break;
    case PK::kLocal:
      Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(p.a));
      break;
    case PK::kOuter:
      Emit1(OP_PUSH_OUTER, 0, static_cast<uint32_t>(p.a));
      break;
    case PK::kUp:
      Emit1(OP_PUSH_UP, 0, Halves(p.a, p.b));
      break;
    case PK::kGlobal:
      Emit1(OP_PUSH_CONST, 0, static_cast<uint32_t>(p.a));
      break;
    case PK::kR:
      if (p.a > 0 && CallEndsCode(static_cast<uint32_t>(p.a - 1))) {
        // CALL, DROP_N and PUSH_R as one instruction.
        const uint32_t call = static_cast<uint32_t>(p.a - 1);
        const uint32_t w0 = code()[call];
        code()[call] = MakeWord0(OP_CALL_PUSH, WordB1(w0), WordLine(w0));
        code().resize(call + 3);
        last_op_at_ = call;
      } else {
        Emit(OP_PUSH_R);
      }
      break;
    case PK::kMember:
      if (p.b) {
        // A plain field name: found in the current container or the ones around it.
        Emit1(OP_PUSH_CONST, 0,
              Constant(rt_.NewString(script_->unit->name(static_cast<uint32_t>(p.a)))));
        Emit1(OP_CALL_BUILTIN, 0, Halves(FindBuiltin(p.flag ? "FieldValue" : "FindField"), 1));
        Emit1(OP_DROP_N, 0, 8);
        Emit(OP_PUSH_R);
        p.flag = 0;
        break;
      }
      if (int32_t l[1]; p.flag && TakePushLocals(1, l)) {
        Emit2(OP_PUSH_MEMBER_VALUE, 0, static_cast<uint32_t>(l[0]), static_cast<uint32_t>(p.a));
        p.flag = 0;
        break;
      }
      Emit2(OP_GET_MEMBER, 0, static_cast<uint32_t>(p.a), 0);
      break;
    case PK::kElement:
      if (int32_t l[2]; p.flag && TakePushLocals(2, l)) {
        Emit2(OP_PUSH_ELEMENT_VALUE, 0, static_cast<uint32_t>(l[0]), static_cast<uint32_t>(l[1]));
        p.flag = 0;
        break;
      }
      Emit(OP_GET_ELEMENT);
      break;
    case PK::kAttr:
      Emit(OP_GET_ATTR, static_cast<uint32_t>(p.a));
      break;
    case PK::kCurrentAttr:
      Emit(OP_GET_CURRENT_ATTR, static_cast<uint32_t>(p.a));
      break;
    case PK::kDefault:
      Emit(OP_GET_DEFAULT);
      break;
    case PK::kMultiElement:
      Emit(OP_GET_MULTI_ELEMENT, static_cast<uint32_t>(p.a));
      break;
    case PK::kRoot:
      Emit(OP_PUSH_ROOT_NODE);
      break;
    case PK::kProperties:
      Emit(OP_PUSH_PROPERTIES_NODE);
      break;
    case PK::kLastNode:
      Emit(OP_GET_LAST_NODE);
      break;
    case PK::kCompare:
      Emit1(OP_BINARY, 0, static_cast<uint32_t>(p.a));
      break;
    default:
      line_override_ = saved;
      RaiseText("bad expression");
  }
  if (p.flag && (p.kind == PK::kMember || p.kind == PK::kElement)) {
    // A field used as an operand gives its value (a container stays a node).
    Emit1(OP_CALL_BUILTIN, 0, Halves(FindBuiltin("ValueOf"), 1));
    Emit1(OP_DROP_N, 0, 8);
    Emit(OP_PUSH_R);
  }
  line_override_ = saved;
  p.kind = PK::kStack;
}

void ScriptCompilation::FlushAll() {
  for (Pending& p : pending_) {
    if (p.kind != PK::kStack) FlushEntry(p);
  }
}

std::string ScriptCompilation::TypeName(Cell c) const {
  return rt_.NameOf(c);
}

// ---- folding ------------------------------------------------------------------

bool ScriptCompilation::TryFold(uint32_t op, Cell a, Cell b, Cell* out) {
  if (op == kDiv || op == kRem) {
    int64_t v = 0;
    if (b.type == kDouble) return false;  // never fold a division by zero, nor a real one
    if ((b.type == kInt || b.type == kUint || b.type == kBoolean) && b.payload == 0) return false;
    if ((b.type == kLong || b.type == kUlong) && rt_.box(b)->u == 0) return false;
    (void)v;
  }
  if (a.type == kHex || b.type == kHex || a.type == kNode || b.type == kNode) return false;
  Cell l = a;
  try {
    QuietErrors quiet;
    ApplyBinary(*fold_run_, op, &l, &b);
  } catch (const Error&) {
    return false;  // left for the run, which raises the message where it belongs
  }
  *out = l;
  return true;
}

bool ScriptCompilation::TryFoldUnary(uint32_t op, Cell a, Cell* out) {
  if (a.type == kHex || a.type == kNode) return false;
  Cell v = a;
  try {
    QuietErrors quiet;
    ApplyUnary(*fold_run_, op, &v);
  } catch (const Error&) {
    return false;
  }
  *out = v;
  return true;
}

bool ScriptCompilation::TryCast(Cell a, uint32_t storage, Cell* out) {
  if (a.type == kHex || a.type == kNode || a.type == kNull) return false;
  try {
    QuietErrors quiet;
    *out = CastTo(*fold_run_, a, storage);
  } catch (const Error&) {
    return false;
  }
  return true;
}

// Combines the two top entries with a binary operator.
void ScriptCompilation::EmitBinary(uint32_t op) {
  Pending right = PopPending();
  Pending& left = Top();
  Cell folded;
  if (left.kind == PK::kConst && right.kind == PK::kConst &&
      TryFold(op, left.value, right.value, &folded)) {
    left.value = folded;
    left.b = 0;  // no longer the named constant
    return;
  }
  // Everything up to the left operand goes on the stack first.
  const bool left_local = left.kind == PK::kLocal && left.line == right.line;
  const int32_t left_disp = left.a;
  FlushAll();
  const int saved = line_override_;
  line_override_ = right.line;
  if (right.kind == PK::kConst && IsImmediate(right.value) && !IsComparison(op)) {
    if (left_local && LastIs(OP_PUSH_LOCAL)) {
      // PUSH_LOCAL and BINARY_IMM as one instruction.
      code().resize(last_op_at_);
      Emit3(OP_LOCAL_BINARY_IMM, right.value.type, op, static_cast<uint32_t>(left_disp),
            right.value.payload);
    } else {
      Emit2(OP_BINARY_IMM, right.value.type, op, right.value.payload);
    }
  } else if (right.kind == PK::kConst && !IsComparison(op)) {
    Emit2(OP_BINARY_CONST, 0, op, Constant(right.value));
  } else if (right.kind == PK::kLocal && !IsComparison(op)) {
    Emit2(OP_BINARY_LOCAL, 0, op, static_cast<uint32_t>(right.a));
  } else if (right.kind == PK::kR && !IsComparison(op)) {
    const uint32_t call = static_cast<uint32_t>(right.a - 1);
    if (right.a > 0 && CallEndsCode(call) &&
        WordLine(code()[call]) == static_cast<uint32_t>(right.line)) {
      // CALL, DROP_N and BINARY_R as one instruction.
      const uint32_t w0 = code()[call];
      code()[call] = MakeWord0(OP_CALL_BINARY, WordB1(w0), WordLine(w0));
      code().resize(call + 3);
      code().push_back(op);
      last_op_at_ = call;
    } else {
      Emit1(OP_BINARY_R, 0, op);
    }
  } else {
    const bool imm = right.kind == PK::kConst && right.value.type == kInt;
    Push(right);
    FlushAll();
    PopPending();
    if (IsComparison(op)) {
      line_override_ = saved;
      // A local against an immediate: the pushes may fuse with the jump.
      const bool fusable = left_local && imm && LastIs(OP_PUSH_IMM) && last_op_at_ >= 2 &&
                           kWordOpcode(code()[last_op_at_ - 2]) == OP_PUSH_LOCAL &&
                           code()[last_op_at_ - 1] == static_cast<uint32_t>(left_disp);
      Top() = Pending{PK::kCompare,
                      0,
                      right.line,
                      kNullCell,
                      static_cast<int32_t>(op),
                      fusable ? static_cast<int32_t>(last_op_at_ - 2) + 1 : 0};
      return;
    }
    // A member or element of locals read just now (on this line) is the
    // right operand itself.
    const uint32_t last = recent_ops_[0];
    const uint32_t last_op = last < Here() ? kWordOpcode(code()[last]) : 0;
    if ((last_op == OP_PUSH_MEMBER_VALUE || last_op == OP_PUSH_ELEMENT_VALUE) &&
        last + kOpInfo[last_op].length / 4 == Here() && label_at_ <= last) {
      const uint32_t w1 = code()[last + 1], w2 = code()[last + 2];
      code().resize(last);
      Emit3(last_op == OP_PUSH_MEMBER_VALUE ? OP_BINARY_MEMBER_VALUE : OP_BINARY_ELEMENT_VALUE, 0,
            op, w1, w2);
    } else {
      Emit1(OP_BINARY, 0, op);
    }
  }
  line_override_ = saved;
  Top() = Pending{PK::kStack, 0, right.line, kNullCell, 0, 0};
}

// ---- precedence climbing --------------------------------------------------------

void ScriptCompilation::ParseExpression(int min_precedence) {
  // Parentheses and unary operators nest without operands: bound the depth.
  if (++expression_depth_ > kMaxExpressionDepth) RaiseText("expression is too complicated");
  ParseUnary();
  ParseBinaryRest(min_precedence);
  --expression_depth_;
}

void ScriptCompilation::ParseBinaryRest(int min_precedence) {
  for (;;) {
    if (kind() == tok::kAt) {
      // a @and b, a @or b: the same as && and ||.
      const LexerMark mark = lex_->Mark();
      Next();
      if (kind() != tok::kAnd && kind() != tok::kOr) {
        lex_->Reset(mark);
        return;
      }
      if (BinaryOf(kind()).precedence <= min_precedence) {
        lex_->Reset(mark);
        return;
      }
    }
    BinaryInfo info = BinaryOf(kind());
    if (info.op < 0 || info.precedence <= min_precedence) return;
    const int op_line = line();
    Next();
    if (info.op == kLogicalAnd || info.op == kLogicalOr) {
      // Short-circuit: the left value stays when it decides.
      Pending& left = Top();
      if (left.kind == PK::kConst) {
        bool truth = Truth(rt_, left.value);
        bool decides = info.op == kLogicalAnd ? !truth : truth;
        if (decides) {
          // The right side is compiled and thrown away.
          const uint32_t mark = Here();
          const std::vector<Pending> saved = pending_;
          const uint32_t literal_mark = literal_code_;
          const size_t procs = script_->unit->procs.size();
          ParseExpression(info.precedence);
          code().resize(mark);
          pending_ = saved;
          literal_code_ = literal_mark;
          script_->unit->procs.resize(procs);  // proc literals of the thrown-away side
          continue;
        }
        PopPending();
        ParseExpression(info.precedence);
        continue;
      }
      FlushAll();
      line_override_ = op_line;
      uint32_t patch = JumpForward(info.op == kLogicalAnd ? OP_JUMP_FALSE_KEEP : OP_JUMP_TRUE_KEEP);
      line_override_ = 0;
      PopPending();
      ParseExpression(info.precedence);
      FlushAll();
      Patch(patch, Here());
      Top().kind = PK::kStack;
      continue;
    }
    if (info.op == kConditional) {
      // cond ? a : b
      FlushAll();
      PopPending();
      uint32_t to_false = JumpForward(OP_JUMP_FALSE);
      ValueOnStack();
      uint32_t to_end = JumpForward(OP_JUMP);
      Expect(tok::kColon);
      Patch(to_false, Here());
      ParseExpression(info.precedence - 1);
      FlushAll();
      Patch(to_end, Here());
      Top().kind = PK::kStack;
      continue;
    }
    ParseExpression(info.precedence);
    line_override_ = op_line;
    EmitBinary(static_cast<uint32_t>(info.op));
    line_override_ = 0;
  }
}

void ScriptCompilation::ParseUnary() {
  const int at = line();
  int32_t op = -1;
  switch (kind()) {
    case tok::kMinus:
      op = kNegate;
      break;
    case tok::kBang:
    case tok::kNot:
      op = kLogicalNot;
      break;
    case tok::kTilde:
      op = kBitwiseNot;
      break;
    case tok::kDollar:
      op = kToDecimal;
      break;
    case tok::kStar:
      op = kToHexText;
      break;
    case tok::kQuestion:
      op = kToBoolean;
      break;
    case tok::kPlus:
      Next();
      ParseUnary();
      return;
    default:
      ParsePrimary();
      ParsePostfix();
      return;
  }
  Next();
  if (op == kNegate && IsNumberKind(kind())) {
    const Token& t = token();
    Cell c;
    switch (kind()) {
      case tok::kIntConst:
        c = Cell::Int(static_cast<int32_t>(0u - t.uint_value()));
        break;
      case tok::kUintConst:
        c = Cell::Int(static_cast<int32_t>(0u - t.uint_value()));
        break;
      case tok::kLongConst:
        c = rt_.NewLong(static_cast<int64_t>(0ull - t.ulong_value()));
        break;
      case tok::kUlongConst:
        c = rt_.NewLong(static_cast<int64_t>(0ull - t.ulong_value()));
        break;
      default:
        c = rt_.NewDouble(-t.double_value());
        break;
    }
    Next();
    PushConst(c, at);
    ParsePostfix();
    return;
  }
  if (op == kToBoolean && (kind() == tok::kColon || kind() == tok::kLParen)) {
    if (QuestionForm(at)) return;  // ?(c, a, b) or ?:(a, b)
    ParsePostfix();                // ?(x): the conversion of (x)
  } else {
    ParseExpression(100);
  }
  Pending& p = Top();
  Cell folded;
  if (p.kind == PK::kConst && TryFoldUnary(static_cast<uint32_t>(op), p.value, &folded)) {
    p.value = folded;
    p.b = 0;
    return;
  }
  FlushAll();
  line_override_ = at;
  Emit1(OP_UNARY, 0, static_cast<uint32_t>(op));
  line_override_ = 0;
  Top().kind = PK::kStack;
}

// The conditional forms after "?": "?:(a, b)" is a when a is true, else b
// (a is computed once); "?(c, a, b)" is a when c is true, else b, and
// "?(c, a)" a or null; only the chosen branch is computed.  "?(x)" is left
// as the conversion of (x): answers false with its operand pending.
bool ScriptCompilation::QuestionForm(int at) {
  if (kind() == tok::kColon) {
    Next();
    if (kind() != tok::kLParen) RaiseText("illegal '?'");
    Next();
    ParseExpression(0);
    FlushAll();
    line_override_ = at;
    const uint32_t to_end = JumpForward(OP_JUMP_TRUE_KEEP);
    line_override_ = 0;
    PopPending();
    Expect(tok::kComma);
    ParseExpression(0);
    FlushAll();
    Patch(to_end, Here());
    Expect(tok::kRParen);
    Top().kind = PK::kStack;
    return true;
  }
  Next();  // "("
  ParseExpression(0);
  if (kind() != tok::kComma) {
    Expect(tok::kRParen);
    return false;
  }
  Next();
  FlushAll();
  PopPending();
  line_override_ = at;
  const uint32_t to_false = JumpForward(OP_JUMP_FALSE);
  line_override_ = 0;
  ValueOnStack();
  const uint32_t to_end = JumpForward(OP_JUMP);
  Patch(to_false, Here());
  if (kind() == tok::kComma) {
    Next();
    ValueOnStack();
  } else {
    Emit(OP_PUSH_NULL);
  }
  Patch(to_end, Here());
  Expect(tok::kRParen);
  PushStack(at);
  return true;
}

// ---- primaries ------------------------------------------------------------------

void ScriptCompilation::ParsePrimary() {
  const int at = line();
  const Token& t = token();
  switch (kind()) {
    case tok::kIntConst:
      PushConst(Cell::Int(t.int_value()), at);
      Next();
      return;
    case tok::kUintConst:
      PushConst(Cell::Uint(t.uint_value()), at);
      Next();
      return;
    case tok::kLongConst:
      PushConst(rt_.NewLong(t.long_value()), at);
      Next();
      return;
    case tok::kUlongConst:
      PushConst(rt_.NewUlong(t.ulong_value()), at);
      Next();
      return;
    case tok::kDoubleConst:
      PushConst(rt_.NewDouble(t.double_value()), at);
      Next();
      return;
    case tok::kStringConst:
      PushConst(rt_.NewString(t.text.view()), at);
      Next();
      return;
    case tok::kNull:
      PushConst(kNullCell, at);
      Next();
      return;
    case tok::kTrue:
      PushConst(kTrueCell, at);
      Next();
      return;
    case tok::kFalse:
      PushConst(kFalseCell, at);
      Next();
      return;
    case tok::kLParen:
      Next();
      ParseExpression(0);
      Expect(tok::kRParen);
      return;
    case tok::kLBrace: {
      // {a, b, c}: an array value.
      Next();
      FlushAll();
      const int tmp = HiddenLocal();
      const uint32_t size_word = Emit1(OP_PUSH_IMM, kInt, 0) + 1;
      Emit(OP_NEW_ARRAY);
      Emit1(OP_POP_LOCAL, 0, static_cast<uint32_t>(tmp));
      uint32_t n = 0;
      while (kind() != tok::kRBrace) {
        Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(tmp));
        Emit1(OP_PUSH_IMM, kInt, n);
        ValueOnStack();
        Emit(OP_SET_ELEMENT);
        ++n;
        if (kind() != tok::kComma) break;
        Next();
      }
      Expect(tok::kRBrace);
      code()[size_word] = n;
      Push(Pending{PK::kLocal, 0, at, kNullCell, tmp, 0});
      return;
    }
    case tok::kLBracket:
      ParseGuidOrPs();
      return;
    case tok::kArray: {
      // array(n): an array of n nulls; array(n, m, ...): a multi-dimensional array.
      Next();
      FlushAll();
      Expect(tok::kLParen);
      int dims = 0;
      for (;;) {
        ValueOnStack();
        if (++dims > kMaxDimensions)
          Raise("dimension of array should be less than %d", kMaxDimensions);
        if (kind() != tok::kComma) break;
        Next();
      }
      Expect(tok::kRParen);
      line_override_ = at;
      if (dims == 1) {
        Emit(OP_NEW_ARRAY);
      } else {
        Emit(OP_NEW_MULTI_ARRAY, static_cast<uint32_t>(dims));
      }
      line_override_ = 0;
      PushStack(at);
      return;
    }
    case tok::kProc:
      ProcLiteral();
      return;
    case tok::kTable:
    case tok::kStruct: {
      // table { key = value, ... } and struct { name = value, ... }
      const bool is_table = kind() == tok::kTable;
      Next();
      FlushAll();
      const int tmp = HiddenLocal();
      uint32_t decl_word = 0;
      line_override_ = at;
      if (is_table) {
        Emit2(OP_NEW_TABLE_R, 0, 0, 0);
      } else {
        decl_word = Emit3(OP_NEW_STRUCT_R, 0, 0, 0, 0) + 1;
      }
      Emit1(OP_STORE_LOCAL_R, 0, static_cast<uint32_t>(tmp));
      line_override_ = 0;
      StructDecl decl;
      if (kind() == tok::kLParen) {
        Next();
        Expect(tok::kRParen);
      } else {
        Expect(tok::kLBrace);
        while (kind() != tok::kRBrace) {
          Emit1(OP_PUSH_LOCAL, 0, static_cast<uint32_t>(tmp));
          if (is_table) {
            ParseExpression(0);  // the key
            FlushAll();
            PopPending();
            if (kind() != tok::kAssign && kind() != tok::kColon) RaiseText("'=' expected");
            Next();
            ValueOnStack();
            Emit(OP_SET_ELEMENT);
          } else {
            std::string field = Identifier();
            if (kind() != tok::kAssign && kind() != tok::kColon) RaiseText("'=' expected");
            Next();
            decl.fields.push_back(field);
            ValueOnStack();
            Emit2(OP_SET_MEMBER, 0, Name(field), 0);
          }
          if (kind() != tok::kComma && !(is_table && kind() == tok::kSemicolon)) break;
          Next();
        }
        Expect(tok::kRBrace);
      }
      if (!is_table) {
        code()[decl_word] = static_cast<uint32_t>(script_->unit->structs.size());
        script_->unit->structs.push_back(std::move(decl));
      }
      Push(Pending{PK::kLocal, 0, at, kNullCell, tmp, 0});
      return;
    }
    case tok::kByte:
    case tok::kSbyte:
    case tok::kShort:
    case tok::kUshort:
    case tok::kTriple:
    case tok::kStriple:
    case tok::kInt:
    case tok::kUint:
    case tok::kLong:
    case tok::kUlong:
    case tok::kFloat:
    case tok::kDouble:
      ParseTypeExpression(kind() - tok::kByte);
      return;
    case tok::kHex:
    case tok::kBits:
    case tok::kSbits:
      ParseDataRead(kind());
      return;
    case tok::kRoot:
      Next();
      Push(Pending{PK::kRoot, 0, at, kNullCell, 0, 0});
      return;
    case tok::kProperty:
      Next();
      Push(Pending{PK::kProperties, 0, at, kNullCell, 0, 0});
      return;
    case tok::kAt: {
      Next();
      // @byte ... @double: a value read at the current position.
      if (kind() >= tok::kByte && kind() <= tok::kDouble) {
        const uint32_t op = OP_READ_BYTE + 2u * static_cast<uint32_t>(kind() - tok::kByte);
        Next();
        FlushAll();
        line_override_ = at;
        Emit(op, 0);
        line_override_ = 0;
        PushStack(at);
        return;
      }
      if (kind() == tok::kNot) {  // @not x is !x
        Next();
        ParseExpression(100);
        Cell folded;
        if (Top().kind == PK::kConst && TryFoldUnary(kLogicalNot, Top().value, &folded)) {
          Top().value = folded;
          return;
        }
        FlushAll();
        Emit1(OP_UNARY, 0, kLogicalNot);
        return;
      }
      if (kind() == tok::kVar || kind() == tok::kConst) {  // @var(x), @const(x)
        ParsePrimary();
        return;
      }
      std::string n = Display();
      for (uint32_t i = 0; i < kAttributeCount; ++i) {
        if (n == kAttributeNames[i]) {
          Next();
          AccessAttr(i, true, at);
          return;
        }
      }
      Raise("undefined value: %s", n.c_str());
    }
    case tok::kDot: {
      Next();
      if (kind() == tok::kDefault) RaiseText("illegal 'default'");
      if (kind() == tok::kQuestion) RaiseText("illegal '?'");
      if (kind() != tok::kIdentifier) Raise("'%s' cannot be used as a member", Display().c_str());
      Push(Pending{PK::kCurrentAttr, 0, at, kNullCell, kAttrThis, 0});
      AccessMember(token().text.data(), at);
      Next();
      return;
    }
    case tok::kPercent:
    case tok::kPercent2: {
      // %: the current container's parent; %%: the root node.
      const bool root = kind() == tok::kPercent2;
      Next();
      if (kind() != tok::kDot && kind() != tok::kAt) RaiseText("illegal '.'");
      if (root) {
        Push(Pending{PK::kRoot, 0, at, kNullCell, 0, 0});
      } else {
        Push(Pending{PK::kCurrentAttr, 0, at, kNullCell, kAttrParent, 0});
      }
      return;
    }
    case tok::kVar:
    case tok::kConst: {
      // var(x): a copy of the value; const(x): its constant copy.
      const bool is_var = kind() == tok::kVar;
      Next();
      Expect(tok::kLParen);
      ParseExpression(0);
      Expect(tok::kRParen);
      if (Top().kind == PK::kConst && !is_var) return;
      FlushAll();
      Emit(is_var ? OP_CLONE_TOP : OP_SEAL_TOP);
      return;
    }
    case tok::kIdentifier: {
      std::string n(t.text.view());
      const bool call = lex_->NextIsOpenParen();
      Next();
      if (call) {
        EmitCall(n, FindGlobal(n), at);
        return;
      }
      if (!ResolveName(n, at)) Raise("undefined value: %s", n.c_str());
      return;
    }
    case tok::kInit:
    case tok::kFinal: {
      // init and final run by themselves, in the run's phases.
      const char* n = kind() == tok::kInit ? "init" : "final";
      Symbol* s = FindGlobal(n);
      if (s && s->kind == Symbol::kProcSym && lex_->NextIsOpenParen()) {
        Raise("Cannot call proc '%s' directly, file: %s, line: %d", n, s->file.c_str(), s->line);
      }
      Raise("bad expression before '%s'", Display().c_str());
    }
    case tok::kEnd:
      RaiseText("unexpected end of file.");
    default:
      Raise("bad expression before '%s'", Display().c_str());
  }
}

void ScriptCompilation::AccessMember(const std::string& member, int at) {
  FlushAll();
  Top() = Pending{PK::kMember, 1, at, kNullCell, static_cast<int32_t>(Name(member)), 0};
}

void ScriptCompilation::AccessAttr(uint32_t attr, bool current, int at) {
  if (current) {
    Push(Pending{PK::kCurrentAttr, 0, at, kNullCell, static_cast<int32_t>(attr), 0});
    return;
  }
  FlushAll();
  Top() = Pending{PK::kAttr, 0, at, kNullCell, static_cast<int32_t>(attr), 0};
}

void ScriptCompilation::ParsePostfix() {
  for (;;) {
    const int at = line();
    // A postfix form applies to the field itself, not to its value.
    if (!pending_.empty() &&
        (kind() == tok::kDot || kind() == tok::kLBracket || kind() == tok::kLParen)) {
      Top().flag = 0;
    }
    switch (kind()) {
      case tok::kDot: {
        Next();
        // Numbers, booleans and null have no members.
        if (Top().kind == PK::kConst && Top().value.type <= kUint && kind() != tok::kDefault) {
          if (lex_->NextIsOpenParen() && Top().value.type >= kInt) {
            // methods of int and uint (5.upper())
          } else {
            RaiseText("bad member");
          }
        }
        if (kind() == tok::kDefault) {
          Next();
          FlushAll();
          Top() = Pending{PK::kDefault, 0, at, kNullCell, 0, 0};
          continue;
        }
        if (kind() == tok::kQuestion) RaiseText("illegal '?'");
        if (kind() != tok::kIdentifier) Raise("'%s' cannot be used as a member", Display().c_str());
        std::string member(token().text.view());
        const bool call = lex_->NextIsOpenParen();
        Next();
        if (call) {
          FlushAll();
          int argc = ParseArguments();
          line_override_ = at;
          Emit1(OP_CALL_METHOD, 0, Halves(static_cast<int32_t>(Name(member)), argc));
          Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc + 1));
          line_override_ = 0;
          Top() = Pending{PK::kR, 0, at, kNullCell, 0, 0};
          continue;
        }
        AccessMember(member, at);
        continue;
      }
      case tok::kAt: {
        const LexerMark mark = lex_->Mark();
        Next();
        if (kind() == tok::kAnd || kind() == tok::kOr) {  // a binary @and / @or
          lex_->Reset(mark);
          return;
        }
        if (!pending_.empty()) Top().flag = 0;
        std::string n = Display();
        bool found = false;
        for (uint32_t i = 0; i < kAttributeCount; ++i) {
          if (n == kAttributeNames[i]) {
            Next();
            AccessAttr(i, false, at);
            found = true;
            break;
          }
        }
        if (!found) Raise("undefined value: %s", n.c_str());
        continue;
      }
      case tok::kLBracket: {
        Next();
        FlushAll();
        int indexes = 0;
        for (;;) {
          ValueOnStack();
          ++indexes;
          if (kind() != tok::kComma) break;
          if (indexes == kMaxDimensions)
            Raise("dimension of array should be less than %d", kMaxDimensions);
          Next();
        }
        Expect(tok::kRBracket);
        if (indexes > 1) {
          Top() = Pending{PK::kMultiElement, 0, at, kNullCell, indexes, 0};
        } else {
          Top() = Pending{PK::kElement, 1, at, kNullCell, 0, 0};
        }
        continue;
      }
      case tok::kLParen: {
        // A call of a proc value.
        FlushAll();
        int argc = ParseArguments();
        line_override_ = at;
        Emit1(OP_CALL_VALUE, 0, Halves(0, argc));
        Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc + 1));
        line_override_ = 0;
        Top() = Pending{PK::kR, 0, at, kNullCell, 0, 0};
        continue;
      }
      default:
        return;
    }
  }
}

// Compiles a whole expression whose value ends on the value stack (nothing of
// it stays pending for folding).
void ScriptCompilation::ValueOnStack() {
  ParseExpression(0);
  FlushAll();
  PopPending();
}

int ScriptCompilation::ParseArguments() {
  Expect(tok::kLParen);
  int argc = 0;
  if (kind() != tok::kRParen) {
    for (;;) {
      ValueOnStack();
      ++argc;
      if (kind() != tok::kComma) break;
      Next();
    }
  }
  Expect(tok::kRParen);
  return argc;
}

void ScriptCompilation::EmitCall(const std::string& n, Symbol* sym, int at) {
  // A name that is not declared yet is a proc defined later.
  if (!sym) {
    int builtin = FindBuiltin(n);
    if (builtin >= 0) {
      FlushAll();
      int argc = ParseArguments();
      const BuiltinEntry& entry = BuiltinTable()[static_cast<size_t>(builtin)];
      int want = BuiltinArgCount(entry);
      const bool file_first = (entry.flags & kBuiltinOptionalFile) && argc == want + 1;
      if (want >= 0 && want != argc && !file_first) {
        Raise("proc '%s' mismatch with definition at %s, line %d (args = %d)", n.c_str(),
              "[system]", 0, want);
      }
      line_override_ = at;
      Emit1(OP_CALL_BUILTIN, 0, Halves(builtin, argc));
      if (argc) Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc));
      line_override_ = 0;
      Push(Pending{PK::kR, 0, at, kNullCell, 0, 0});
      return;
    }
    // A local holding a proc value.
    for (auto it = procs_.rbegin(); it != procs_.rend(); ++it) {
      if (it->InnermostOf(n) != NameIndex::kAbsent) {
        ResolveName(n, at);
        ParsePostfix();
        return;
      }
    }
    FlushAll();
    int argc = ParseArguments();
    Symbol* s = DefineGlobal(n, Symbol::kProcSym, at);
    s->defined = false;
    s->params = argc;
    s->index = NewProc(n, argc, 0);
    s->used = true;
    s->use_line = at;
    s->use_file = KeepFileName(file());
    line_override_ = at;
    const uint32_t call = Emit2(OP_CALL, 0, Halves(ctx().depth + 1, argc), s->index);
    if (argc) Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc));
    line_override_ = 0;
    Push(Pending{PK::kR, 0, at, kNullCell, static_cast<int32_t>(call) + 1, 0});
    return;
  }
  if (sym->kind == Symbol::kGlobalSym) {
    ResolveName(n, at);
    ParsePostfix();
    return;
  }
  if (sym->kind == Symbol::kBuiltinSym) {
    // A function of an extension library.
    FlushAll();
    int argc = ParseArguments();
    line_override_ = at;
    Emit1(OP_CALL_BUILTIN, 0, Halves(static_cast<int32_t>(sym->index), argc));
    if (argc) Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc));
    line_override_ = 0;
    Push(Pending{PK::kR, 0, at, kNullCell, 0, 0});
    return;
  }
  if (sym->kind != Symbol::kProcSym) Raise("undefined value: %s", n.c_str());
  FlushAll();
  EmitCallWithArguments(n, sym, ParseArguments(), at);
}

void ScriptCompilation::EmitCallWithArguments(const std::string& n, Symbol* sym, int argc, int at) {
  const ProcInfo& p = script_->unit->procs[sym->index];
  if (argc != sym->params && !(p.variadic && argc >= sym->params)) {
    Raise("proc '%s' mismatch with definition at %s, line %d (args = %d)", n.c_str(),
          sym->file.c_str(), sym->line, sym->params);
  }
  if (p.phase != kPlainProc) {
    Raise("Cannot call proc '%s' directly, file: %s, line: %d", n.c_str(), sym->file.c_str(),
          sym->line);
  }
  if (!sym->used) {
    sym->used = true;
    sym->use_line = at;
    sym->use_file = KeepFileName(file());
  }
  line_override_ = at;
  const uint32_t call = Emit2(OP_CALL, 0, Halves(ctx().depth + 1, argc), sym->index);
  if (argc) Emit1(OP_DROP_N, 0, 8u * static_cast<uint32_t>(argc));
  line_override_ = 0;
  // a: where the call is (+1), for the instructions that may fuse with it.
  Push(Pending{PK::kR, 0, at, kNullCell, static_cast<int32_t>(call) + 1, 0});
}

bool ScriptCompilation::ResolveName(const std::string& n, int at) {
  const int depth = ctx().depth;
  bool outside = false;  // past a proc literal: only constants are visible
  bool past_struct_type = false;
  for (auto it = procs_.rbegin(); it != procs_.rend(); ++it) {
    for (uint32_t at_name = it->InnermostOf(n); at_name != NameIndex::kAbsent;
         at_name = it->names[at_name].shadows) {
      const LocalName* l = &it->names[at_name];
      if (outside && !l->is_const) continue;
      if (l->is_const) {
        PushConst(l->value, at);
        const_refs_.push_back(ConstRef{n, l->file, l->line});
        Top().b = static_cast<int32_t>(const_refs_.size());
        return true;
      }
      if (past_struct_type) RaiseText("a struct type cannot reach the locals around it");
      const int up = depth - it->depth;
      if (up == 0) {
        Push(Pending{PK::kLocal, 0, at, kNullCell, l->disp, 0});
      } else if (up == 1) {
        Push(Pending{PK::kOuter, 0, at, kNullCell, l->disp, 0});
      } else {
        Push(Pending{PK::kUp, 0, at, kNullCell, l->disp, up - 1});
      }
      return true;
    }
    if (it->closed) outside = true;
    if (it->struct_type) past_struct_type = true;
  }
  Symbol* s = FindGlobal(n);
  if (!s) {
    if (options_.statement_mode) return false;
    // In a structure script a plain name is a field of the current
    // container or of a container around it.
    Push(Pending{PK::kMember, 1, at, kNullCell, static_cast<int32_t>(Name(n)), 1});
    return true;
  }
  switch (s->kind) {
    case Symbol::kConstSym:
      PushConst(s->value, at);
      const_refs_.push_back(ConstRef{n, s->file, s->line});
      Top().b = static_cast<int32_t>(const_refs_.size());
      return true;
    case Symbol::kGlobalSym:
      if (!ctx().is_main) globals_escape_ = true;
      Push(Pending{PK::kGlobal, 0, at, kNullCell, static_cast<int32_t>(s->index), 0});
      return true;
    case Symbol::kProcSym: {
      FlushAll();
      const ProcInfo& p = script_->unit->procs[s->index];
      uint32_t levels =
          p.depth > 0 ? static_cast<uint32_t>(depth + 1 - static_cast<int>(p.depth)) : 0;
      line_override_ = at;
      Emit1(OP_PUSH_PROC, levels, s->index);
      line_override_ = 0;
      PushStack(at);
      return true;
    }
    default:
      return false;
  }
}

// ---- typed reads, conversions and literals ---------------------------------------

void ScriptCompilation::ParseTypeExpression(int type_index) {
  const int at = line();
  Next();
  uint32_t b1 = 0;
  while (kind() == tok::kColon) {
    Next();
    if (kind() == tok::kLe) {
      b1 = (b1 & ~kReadBigEndian) | kReadExplicitOrder;
    } else if (kind() == tok::kBe) {
      b1 |= kReadExplicitOrder | kReadBigEndian;
    } else if (kind() == tok::kAbs) {
      b1 |= kReadAbsolute;
    } else {
      RaiseText("expect 'le', 'be', or 'abs' after ':'.");
    }
    Next();
  }
  const uint32_t read_op = OP_READ_BYTE + 2u * static_cast<uint32_t>(type_index);
  if (kind() == tok::kLBracket) {
    Next();
    FlushAll();
    if (kind() == tok::kRBracket) {
      Next();
      line_override_ = at;
      Emit(read_op, b1);
      line_override_ = 0;
      PushStack(at);
      return;
    }
    ParseExpression(0);
    FlushAll();
    Expect(tok::kRBracket);
    line_override_ = at;
    Emit(read_op + 1, b1);
    line_override_ = 0;
    Top().kind = PK::kStack;
    return;
  }
  if (kind() == tok::kLParen) {
    Next();
    ParseExpression(0);
    Expect(tok::kRParen);
    Cell folded;
    if (Top().kind == PK::kConst && TryCast(Top().value, StorageOf(type_index), &folded)) {
      Top().value = folded;
      return;
    }
    FlushAll();
    line_override_ = at;
    Emit(OP_CAST_TOP, StorageOf(type_index));
    line_override_ = 0;
    return;
  }
  Raise("bad expression before '%s'", Display().c_str());
}

void ScriptCompilation::ParseDataRead(int32_t keyword) {
  const int at = line();
  Next();
  if (keyword == tok::kSbits) RaiseText("'sbits' is not implemented.");
  uint32_t b1 = 0;
  if (kind() == tok::kColon) {
    Next();
    if (kind() != tok::kAbs) ExpectedError(tok::kAbs);
    Next();
    b1 |= kReadAbsolute;
  }
  const uint32_t op = keyword == tok::kHex ? OP_READ_HEX : OP_READ_BITS;
  if (kind() != tok::kLBracket) {
    if (keyword == tok::kHex && b1 == 0) {
      // hex(x): a hex value made from the top.
      ParseExpression(100);
      FlushAll();
      line_override_ = at;
      Emit(OP_MAKE_HEX);
      line_override_ = 0;
      return;
    }
    ExpectedError(tok::kLBracket);
  }
  Next();
  FlushAll();
  ValueOnStack();
  Expect(tok::kComma);
  ValueOnStack();
  Expect(tok::kRBracket);
  line_override_ = at;
  Emit(op + 1, b1);
  line_override_ = 0;
  PushStack(at);
}

void ScriptCompilation::ParseGuidOrPs() {
  const int at = line();
  Next();
  if (kind() != tok::kIdentifier) RaiseText("type name required");
  std::string n(token().text.view());
  if (n != "guid" && n != "ps") Raise("unknown internal function: %s", n.c_str());
  Next();
  Expect(tok::kRBracket);
  if (kind() != tok::kStringConst) ExpectedError(tok::kStringConst);
  std::string_view text = token().text.view();
  if (n == "guid") {
    uint8_t bytes[16];
    int count = 0;
    int half = -1;
    for (unsigned char ch : text) {
      if (ch == '-') continue;
      if (!IsHexDigit(ch)) Raise("bad char %d", ch);
      const int v = HexValue(ch);
      if (half < 0) {
        half = v;
        continue;
      }
      if (count >= 16) RaiseText("bad GUID: too long");
      bytes[count++] = static_cast<uint8_t>(half * 16 + v);
      half = -1;
    }
    if (count != 16) Raise("bad GUID length %d", count);
    uint8_t guid[16];
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) guid[i] = bytes[kOrder[i]];
    Next();
    PushConst(rt_.NewString(std::string_view(reinterpret_cast<char*>(guid), 16)), at);
    return;
  }
  const int32_t word = OptionWord(text);
  Next();
  PushConst(Cell::Int(word), at);
}

// ---- constants and conditions -----------------------------------------------------

Cell ScriptCompilation::ConstantExpression(int min_precedence) {
  if (kind() == tok::kTable && min_precedence == 0) return LookupTable();
  const size_t depth = pending_.size();
  const uint32_t mark = Here();
  const uint32_t literal_mark = literal_code_;
  ParseExpression(min_precedence);
  // Proc literals leave their bodies in the code (jumped over); nothing else may.
  if (pending_.size() != depth + 1 || Top().kind != PK::kConst ||
      Here() - mark != literal_code_ - literal_mark) {
    RaiseText("expression is not constant");
  }
  return PopPending().value;
}

Cell ScriptCompilation::LookupTable() {
  Next();
  HoldCollector hold(rt_);
  Cell table = NewTable(rt_, &kLookupTableClass);
  Constant(table);  // the unit keeps it (and so its keys and values)
  auto* t = static_cast<TableObject*>(rt_.handle(table));
  if (kind() == tok::kLParen) {  // table(): an empty one
    Next();
    Expect(tok::kRParen);
    rt_.object(table)->is_const = 1;
    return table;
  }
  Expect(tok::kLBrace);
  while (kind() != tok::kRBrace) {
    if (kind() == tok::kEnd) RaiseText("unexpected end of file.");
    Cell key = ConstantExpression(0);
    if (kind() != tok::kColon && kind() != tok::kAssign) RaiseText("'=' expected");
    Next();
    Cell value = ConstantExpression(0);
    TableSet(*fold_run_, t, key, value);
    if (kind() == tok::kRBrace) break;
    if (kind() != tok::kSemicolon && kind() != tok::kComma) RaiseText("',' or ';' expected");
    Next();
  }
  Next();
  rt_.object(table)->is_const = 1;
  return table;
}

void ScriptCompilation::ProcLiteral() {
  const int at = line();
  Next();
  const std::vector<std::string> params = ParameterList("proc", nullptr, nullptr);
  const int argc = static_cast<int>(params.size());
  const uint32_t start = Here();
  const uint32_t proc = NewProc("proc", argc, 0);
  const uint32_t skip = JumpForward(OP_JUMP);
  BeginProcBody(proc, argc, 0);
  ctx().closed = true;
  const FileName f = SourceFile();
  for (int i = 0; i < argc; ++i) {
    ctx().AddName(LocalName{params[static_cast<size_t>(i)], false, -(24 + 8 * (argc - 1 - i)),
                            kNullCell, f, at});
  }
  if (kind() != tok::kLBrace) ExpectedError(tok::kLBrace);
  EnterLevel();
  Block(false);
  LeaveLevel();
  EndProcBody(false);
  Patch(skip, Here());
  literal_code_ += Here() - start;
  HoldCollector hold(rt_);
  Cell value = rt_.NewProc(script_->unit.get(), proc, 0);
  Constant(value);
  PushConst(value, at);
}

int64_t ScriptCompilation::ConstantInteger(const char* role) {
  Cell c = ConstantExpression();
  switch (c.type) {
    case kInt:
      return c.as_int();
    case kUint:
      return c.payload;
    case kLong:
      return rt_.box(c)->i;
    case kUlong:
      return static_cast<int64_t>(rt_.box(c)->u);
    default:
      Raise("%s cannot be type '%s'", role, TypeName(c).c_str());
  }
}

uint32_t ScriptCompilation::ConditionJump(bool jump_if) {
  ParseExpression(0);
  Pending p = Top();
  if (p.kind == PK::kCompare) {
    PopPending();
    FlushAll();
    line_override_ = p.line;
    const uint32_t pair = static_cast<uint32_t>(p.b - 1);
    if (p.b > 0 && pair + 4 == Here() && last_op_at_ == pair + 2 && label_at_ != Here() &&
        WordLine(code()[pair]) == static_cast<uint32_t>(p.line)) {
      // PUSH_LOCAL, PUSH_IMM and the compare-and-jump as one instruction.
      const uint32_t disp = code()[pair + 1];
      const uint32_t payload = code()[pair + 3];
      code().resize(pair);
      uint32_t w = Emit3(jump_if ? OP_CMP_LOCAL_IMM_JUMP_TRUE : OP_CMP_LOCAL_IMM_JUMP_FALSE,
                         static_cast<uint32_t>(p.a), 0, disp, payload) +
                   1;
      line_override_ = 0;
      return w;
    }
    uint32_t w =
        Emit2(jump_if ? OP_CMP_JUMP_TRUE : OP_CMP_JUMP_FALSE, 0, 0, static_cast<uint32_t>(p.a)) + 1;
    line_override_ = 0;
    return w;
  }
  FlushAll();
  PopPending();
  // "!x" as a condition: the jump tests x the other way round.
  if (last_op_at_ + 2 == Here() && label_at_ != Here() &&
      (code()[last_op_at_] & 0xFF) == OP_UNARY && code()[last_op_at_ + 1] == kLogicalNot) {
    code().resize(last_op_at_);
    jump_if = !jump_if;
  }
  return JumpForward(jump_if ? OP_JUMP_TRUE : OP_JUMP_FALSE);
}

void ScriptCompilation::DiscardValue() {
  Pending p = Top();
  if (p.kind == PK::kR) {
    PopPending();
    return;
  }
  FlushAll();
  PopPending();
  if (ctx().is_main && options_.statement_mode && procs_.size() == 1) {
    Emit(OP_POP_R);
  } else {
    Emit(OP_POP);
  }
}

}  // namespace bl::script
