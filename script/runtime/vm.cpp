#include "script/runtime/vm.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/format.h"
#include "base/pool.h"
#include "script/runtime/classes.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"
#include "script/runtime/vm_helpers.h"

#if !defined(__GNUC__)
#error "the interpreter loop uses computed goto (GCC or Clang)"
#endif

namespace bl::script {

using namespace vm_detail;

// ---- the interpreter loop ---------------------------------------------------------

namespace {

// The remainder of an int by an int immediate, the common `% constant`, by
// two multiplications in place of a division (the remainder keeps the sign
// of the dividend, as the division's does).  The magic number of the divisor
// met last is kept; it starts as the divisor 1 (magic 0 gives remainder 0).
// Divisors 0, -1 and -2^31 go the usual way.
__extension__ using Wide = unsigned __int128;
class ImmediateRemainder {
 public:
  // Answers false, computing nothing, for the divisors it leaves alone.
  [[gnu::always_inline]] bool Take(int32_t a, uint32_t divisor, int32_t* out) {
    if (divisor != divisor_) [[unlikely]] {
      if (divisor + 1u <= 1u || divisor == 0x80000000u) return false;
      Learn(divisor);
    }
    const uint64_t low = magic_ * static_cast<uint64_t>(static_cast<int64_t>(a));
    const auto high = static_cast<uint32_t>((static_cast<Wide>(low) * uint64_t{positive_}) >> 64);
    *out = static_cast<int32_t>(high - ((positive_ - 1) & static_cast<uint32_t>(a >> 31)));
    return true;
  }

 private:
  [[gnu::noinline]] void Learn(uint32_t divisor) {
    const int32_t d = static_cast<int32_t>(divisor);
    const uint32_t pd = static_cast<uint32_t>(d < 0 ? -d : d);
    divisor_ = divisor;
    positive_ = pd;
    magic_ = UINT64_C(0xFFFFFFFFFFFFFFFF) / pd + 1 + ((pd & (pd - 1)) == 0 ? 1 : 0);
  }
  uint32_t divisor_ = 1;
  uint32_t positive_ = 1;
  uint64_t magic_ = 0;
};

// An int payload with an int immediate, for the int runs: as IntArith, the
// remainder without a division.
[[gnu::always_inline]] inline bool IntImmediateArith(uint32_t op, int32_t a, uint32_t imm,
                                                     ImmediateRemainder& remainder, int32_t* out) {
  return (op == kRem && remainder.Take(a, imm, out)) ||
         IntArith(op, a, static_cast<int32_t>(imm), out);
}

// An int cell with an int immediate in place; false (the cell untouched)
// where the tables must decide.
[[gnu::always_inline]] inline bool IntImmediate(uint32_t op, Cell* acc, uint32_t imm,
                                                ImmediateRemainder& remainder) {
  int32_t v;
  if (op == kRem && acc->type == kInt && remainder.Take(acc->as_int(), imm, &v)) {
    PutCell(acc, Cell{kInt, static_cast<uint32_t>(v)});
    return true;
  }
  const Cell r{kInt, imm};
  return IntBinary(op, acc, &r);
}

// Computed goto: the dispatch table holds the handlers' label addresses.
// vm_step_check.cpp compiles this loop once more with BL_VM_STEP_CHECK set:
// that copy reports every step to run.step_check (for the tests that hold the
// opcode list's stack columns against the handlers); the machine's copy,
// here, has nothing added per instruction.  vm_checked_locals.cpp compiles it
// with BL_VM_CHECK_LOCALS, checking local displacements (see LOCAL).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
// The two other copies run only hand-assembled blocks and tests: they are
// kept apart from the machine's hot code.
#if BL_VM_CHECK_LOCALS
[[gnu::cold]]
#endif
void Loop(ScriptRun& run) {
#define BL_LABEL(code, name, len, layout, pops, fall, jump) &&L_##name,
#define BL_BAD4 &&L_BAD, &&L_BAD, &&L_BAD, &&L_BAD,
#define BL_BAD16 BL_BAD4 BL_BAD4 BL_BAD4 BL_BAD4
#define BL_BAD64 BL_BAD16 BL_BAD16 BL_BAD16 BL_BAD16
  // The rows of the list, then 256 bad entries: every byte value past the list
  // lands on L_BAD however long the list is, and no count is kept by hand.
  static const void* const kDispatch[kOpcodeCount + 256] = {
      BL_OPCODES(BL_LABEL) BL_BAD64 BL_BAD64 BL_BAD64 BL_BAD64};
#undef BL_LABEL
#undef BL_BAD4
#undef BL_BAD16
#undef BL_BAD64

  const uint32_t* const code = run.unit->code.data();
  const uint32_t code_size = static_cast<uint32_t>(run.unit->code.size());
  const uint8_t* const limit = run.stack_limit();
  Cell* const base = reinterpret_cast<Cell*>(run.stack_base());
  // Frame links are offsets from the low end of the stack region.
  uint8_t* const low = run.stack_low();
  const uint32_t base_offset = run.Offset(base);
  const std::vector<Cell>::pointer cells = run.unit->cells.data();
  const std::vector<ProcInfo>& procs = run.unit->procs;
  const uint32_t* pc = run.pc;
  Cell* vsp = run.vsp;
  uint8_t* fp = run.fp;
  LocalBounds bounds = BoundsOf(run);
  ScriptRuntime& rt = run.rt;
  ImmediateRemainder remainder;
  int32_t run_value = 0;  // the int run's value (see INT_CHAIN)
  CheckMemberCache(run);
  // The call of the value built-in with one argument, as its operand word.
  const uint32_t value_of_call = run.unit->value_of_builtin < 0x10000
                                     ? (run.unit->value_of_builtin | (1u << 16))
                                     : 0xFFFFFFFFu;

#define SYNC() (run.vsp = vsp, run.pc = pc)
#define RELOAD() (vsp = run.vsp, pc = run.pc, fp = run.fp)
#if BL_VM_STEP_CHECK
#define DISPATCH()                                                        \
  do {                                                                    \
    run.step_check(static_cast<uint32_t>(pc - code), bounds.floor - vsp); \
    goto* kDispatch[*pc & 0xFF];                                          \
  } while (0)
#else
#define DISPATCH() goto* kDispatch[*pc & 0xFF]
#endif
#define NEXT(words) \
  do {              \
    pc += (words);  \
    DISPATCH();     \
  } while (0)
// To the instruction after this one: the length comes from the opcode list,
// named (a handler of one opcode) or read from the instruction (a body that
// several opcodes share).
#define NEXT_AFTER(name) NEXT(kOpInfo[OP_##name].length / 4)
#define NEXT_SAME() NEXT(kOpInfo[*pc & 0xFF].length / 4)
#define JUMP_TO(t)                                                  \
  do {                                                              \
    pc = code + (t);                                                \
    if (run.cancel.load(std::memory_order_relaxed)) goto cancelled; \
    DISPATCH();                                                     \
  } while (0)
#define PUSH(c)                                        \
  do {                                                 \
    if (reinterpret_cast<uint8_t*>(vsp - 1) < limit) { \
      SYNC();                                          \
      RaiseText("Stack overflow");                     \
    }                                                  \
    --vsp;                                             \
    PutCell(vsp, (c));                                 \
  } while (0)
#define NEED(n)                     \
  do {                              \
    if (vsp + (n) > bounds.floor) { \
      SYNC();                       \
      RaiseText("stack underflow"); \
    }                               \
  } while (0)
#define CALLOUT(expr) \
  do {                \
    SYNC();           \
    expr;             \
    RELOAD();         \
  } while (0)
#define B1 ((pc[0] >> 8) & 0xFF)
#define W1 pc[1]
#define W2 pc[2]
#define W3 pc[3]
#define H4 static_cast<int16_t>(pc[1] & 0xFFFF)
#define H6 static_cast<int16_t>(pc[1] >> 16)
#define H8 static_cast<int16_t>(pc[2] & 0xFFFF)
#define H10 static_cast<int16_t>(pc[2] >> 16)
// A local of the current frame: locals at positive displacements, arguments
// at -24 and below.  Validate has checked that displacements are whole cells
// outside the frame record.  The machine's loop runs only blocks whose every
// displacement Validate found inside its frame; the loop that checks (for
// all other blocks, and the stepping one) checks the range at each access.
#if BL_VM_CHECK_LOCALS
#define LOCAL_IN_FRAME(d) (static_cast<uint32_t>((d)-bounds.dmin) <= bounds.span)
#else
#define LOCAL_IN_FRAME(d) true
#endif
#define LOCAL(disp)                                \
  ({                                               \
    const int32_t d_ = static_cast<int32_t>(disp); \
    if (!LOCAL_IN_FRAME(d_)) {                     \
      SYNC();                                      \
      Raise("bad local %d", static_cast<int>(d_)); \
    }                                              \
    reinterpret_cast<Cell*>(fp - d_);              \
  })
// Operator entries never move the stack, so nothing is reloaded after them.
#define UNARY_OP(op, cellp)                        \
  do {                                             \
    SYNC();                                        \
    kUnaryTables[op][(cellp)->type](run, (cellp)); \
  } while (0)
// Two ints are computed in place; every other pair goes through the tables.
#define BINARY_OP(op, l, r)                                             \
  do {                                                                  \
    Cell* const l_ = (l);                                               \
    const Cell* const r_ = (r);                                         \
    if (!IntBinary((op), l_, r_)) [[unlikely]] {                        \
      SYNC();                                                           \
      kBinaryTables[op][l_->type * kTypeCount + r_->type](run, l_, r_); \
    }                                                                   \
  } while (0)
// A compare-and-jump test of two cells (left op right) into `out`.
#define COMPARE(table, left, right, out)                                                          \
  do {                                                                                            \
    const uint32_t t_ = (table);                                                                  \
    const Cell* const l_ = (left);                                                                \
    const Cell* const r_ = (right);                                                               \
    Cell i_ = *l_;                                                                                \
    SYNC();                                                                                       \
    if (IntBinary(t_, &i_, r_)) {                                                                 \
      out = i_.payload != 0;                                                                      \
    } else if (t_ - kFirstComparison < kComparisonCount) {                                        \
      out =                                                                                       \
          kCompareTables[t_ - kFirstComparison][l_->type * kTypeCount + r_->type](run, *l_, *r_); \
    } else {                                                                                      \
      kBinaryTables[t_][i_.type * kTypeCount + r_->type](run, &i_, r_);                           \
      out = Truth(rt, i_);                                                                        \
    }                                                                                             \
  } while (0)
#define COMPARE_TOP(table, out) COMPARE(table, vsp + 1, vsp, out)
// Compound assignment to a variable cell: the cell changes only on success.
// (Validate has checked the table number.)
#define OPASSIGN(table, target, keep) \
  do {                                \
    NEED(1);                          \
    Cell* const target_ = (target);   \
    BINARY_OP(table, target_, vsp);   \
    if (keep) {                       \
      *vsp = *target_;                \
    } else {                          \
      ++vsp;                          \
    }                                 \
  } while (0)
#define INCDEC(target, op)          \
  do {                              \
    Cell* const target_ = (target); \
    if (!IntStep((op), target_)) {  \
      UNARY_OP(op, target_);        \
    }                               \
  } while (0)
// A field read followed by the call that turns a node into its value: for
// anything but a node that call answers the value itself, so it is taken in
// place (CALL_BUILTIN, DROP_N 8, PUSH_R; R holds the value afterwards, as
// the call leaves it).
#define SKIP_VALUE_OF(words)                                                                \
  do {                                                                                      \
    const uint32_t* n_ = pc + (words);                                                      \
    if (vsp->type != kNode && n_ + 5 <= code + code_size && n_[1] == value_of_call &&       \
        (n_[0] & 0xFFFF) == OP_CALL_BUILTIN && (n_[2] & 0xFF) == OP_DROP_N && n_[3] == 8 && \
        (n_[4] & 0xFF) == OP_PUSH_R) {                                                      \
      run.R = *vsp;                                                                         \
      pc = n_ + 5;                                                                          \
      DISPATCH();                                                                           \
    }                                                                                       \
  } while (0)
// A run of int arithmetic on the top cell (BINARY, BINARY_IMM,
// BINARY_LOCAL, and BINARY_MEMBER_VALUE / BINARY_ELEMENT_VALUE of an int
// field or element, with int operands, as expressions compile) is computed
// in a register and stored once: into the top, or into the local of a
// POP_LOCAL or BINARY_IMM_POP_LOCAL that ends it.  Any other instruction or
// operand goes back to the instructions themselves.  The run is one block of
// the loop (int_run, below), entered by INT_CHAIN with an int top (or by
// LOCAL_BINARY_IMM with its int result); the value stays an int payload in
// a register until the run stores it.
#define INT_CHAIN(words)         \
  do {                           \
    pc += (words);               \
    if (vsp->type == kInt) {     \
      run_value = vsp->as_int(); \
      goto int_run;              \
    }                            \
    DISPATCH();                  \
  } while (0)
// The call of built-in `index_` with the top `argc_` cells as its arguments
// (they stay on the stack); R holds its result.
#define CALL_NATIVE(index_, argc_)                                                            \
  do {                                                                                        \
    const uint32_t ni_ = (index_);                                                            \
    const uint32_t na_ = (argc_);                                                             \
    NEED(na_);                                                                                \
    const auto& builtins_ = run.unit->builtins;                                               \
    if (ni_ >= builtins_.size()) {                                                            \
      SYNC();                                                                                 \
      Raise("no built-in %d", static_cast<int>(ni_));                                         \
    }                                                                                         \
    /* A built-in may take more than its declared count (a leading file object), never fewer. \
     */                                                                                       \
    const uint32_t declared_ = (builtins_[ni_].flags >> 8) & 0xFF;                            \
    if (declared_ != kBuiltinAnyArgs && na_ < declared_) {                                    \
      SYNC();                                                                                 \
      Raise("proc '%s', parameters not match, provided: %d, needed: %d", builtins_[ni_].name, \
            static_cast<int>(na_), static_cast<int>(declared_));                              \
    }                                                                                         \
    /* A leading file argument is read instead of the document. */                            \
    if ((builtins_[ni_].flags & kBuiltinNeedsDocument) && !run.data && na_ <= declared_) {    \
      SYNC();                                                                                 \
      RaiseText("No file to read. This script file cannot be run directly.");                 \
    }                                                                                         \
    run.R = kNullCell;                                                                        \
    CALLOUT(builtins_[ni_].fn(run, Args{vsp, na_}));                                          \
  } while (0)
// The top cell, a field read for its value, becomes that value as
// `CALL_BUILTIN ValueOf; DROP_N 8; PUSH_R` leave it (R too): anything but a
// node is its own value; a node goes through the call.
#define VALUE_OF_TOP()                            \
  do {                                            \
    if (vsp->type == kNode) [[unlikely]] {        \
      CALL_NATIVE(run.unit->value_of_builtin, 1); \
    } else {                                      \
      run.R = *vsp;                               \
    }                                             \
    *vsp = run.R;                                 \
  } while (0)
// The member `name_` of the struct object or handle in the top cell replaces it.
#define MEMBER_OF_TOP(name_)                                                \
  do {                                                                      \
    if (const Cell* field_ = StructField(run, *vsp, (name_))) {             \
      *vsp = *field_;                                                       \
    } else {                                                                \
      Cell c_;                                                              \
      CALLOUT(c_ = Ops(*vsp).get_member(run, *vsp, run.unit->name(name_))); \
      *vsp = c_;                                                            \
    }                                                                       \
  } while (0)
// Room for `n` more cells, as that many pushes would check it.
#define ROOM(n)                                          \
  do {                                                   \
    if (reinterpret_cast<uint8_t*>(vsp - (n)) < limit) { \
      SYNC();                                            \
      RaiseText("Stack overflow");                       \
    }                                                    \
  } while (0)
#define REFRESH_BOUNDS() (run.fp = fp, bounds = BoundsOf(run))
#define CHECK_TARGET(t)           \
  do {                            \
    if ((t) >= code_size) {       \
      SYNC();                     \
      BadInstruction(*pc & 0xFF); \
    }                             \
  } while (0)

  DISPATCH();

L_HALT:
  SYNC();
  return;

L_CALL_BUILTIN : {
  uint32_t index = static_cast<uint16_t>(H4);
  const uint32_t argc = static_cast<uint16_t>(H6);
  if (B1) {
    NEED(1);
    Cell i = *vsp++;
    SYNC();
    index = static_cast<uint32_t>(SmallIntegerArgument(run, i, "index"));
  }
  CALL_NATIVE(index, argc);
  NEXT_AFTER(CALL_BUILTIN);
}

L_NEW_STRUCT_R : {
  SYNC();
  {
    HoldCollector hold(rt);
    run.R = NewStruct(rt, &run.unit->structs[W1]);
    if (W2 & 1) rt.object(run.R)->is_const = 1;
  }
  NEXT_AFTER(NEW_STRUCT_R);
}
L_INIT_STRUCT : {
  NEED(2);
  SYNC();
  StructObject* s = StructOf(run, vsp[1]);
  InitialiseCells(run, s->fields, vsp[0]);
  ++vsp;
  NEXT_AFTER(INIT_STRUCT);
}
L_NEW_OBJECT_R : {
  NEED(1);
  SYNC();
  run.R = CreateObject(run, W1, *vsp);
  ++vsp;
  NEXT_AFTER(NEW_OBJECT_R);
}
L_NEW_OBJECT : {
  NEED(1);
  SYNC();
  Cell o = CreateObject(run, W1, *vsp);
  *vsp = o;
  NEXT_AFTER(NEW_OBJECT);
}
L_INIT_OBJECT : {
  NEED(3);
  if (Cell* slot = ArrayFastSlot(rt, vsp[2], vsp[1], true)) {
    *slot = vsp[0];
  } else {
    CALLOUT(Ops(vsp[2]).set_element(run, vsp[2], vsp[1], vsp[0]));
  }
  vsp += 2;
  NEXT_AFTER(INIT_OBJECT);
}
L_SET_FIRST_FIELD : {
  NEED(2);
  SYNC();
  if (auto* s = HandleAs<StructObject>(rt, vsp[1], kStructClass); s && !s->fields.empty()) {
    if (s->is_const) Raise("Cannot modify const %s", s->decl->name.c_str());
    s->fields[0] = vsp[0];
  } else {
    Ops(vsp[1]).set_element(run, vsp[1], Cell::Int(0), vsp[0]);
  }
  ++vsp;
  NEXT_AFTER(SET_FIRST_FIELD);
}
L_NEW_ARRAY : {
  NEED(1);
  SYNC();
  uint32_t n = ArraySize(run, *vsp);
  Cell a = NewArray(rt, n);
  *vsp = a;
  NEXT_AFTER(NEW_ARRAY);
}
L_NEW_ARRAY_INIT : {
  NEED(2);
  SYNC();
  uint32_t n = ArraySize(run, vsp[1]);
  Cell a = NewArray(rt, n);
  InitialiseCells(run, static_cast<ArrayObject*>(rt.handle(a))->items, vsp[0]);
  ++vsp;
  *vsp = a;
  NEXT_AFTER(NEW_ARRAY_INIT);
}
L_NEW_TABLE_R : {
  SYNC();
  {
    HoldCollector hold(rt);
    run.R = NewTable(rt);
  }
  NEXT_AFTER(NEW_TABLE_R);
}
L_INIT_TABLE : {
  NEED(2);
  SYNC();
  auto* t = AsAnyTable(rt, vsp[1]);
  if (!t) RaiseTypeNeeded("table", rt, vsp[1]);
  FillFromPairs(run, t, vsp[0]);
  ++vsp;
  NEXT_AFTER(INIT_TABLE);
}
L_NEW_MULTI_ARRAY:
L_NEW_MULTI_ARRAY_INIT : {
  const bool init = (*pc & 0xFF) == OP_NEW_MULTI_ARRAY_INIT;
  uint32_t dims = B1;
  if (dims == 0 || dims > 4) {
    SYNC();
    BadInstruction(*pc & 0xFF);
  }
  NEED(dims + (init ? 1 : 0));
  SYNC();
  Cell* first = vsp + (init ? 1 : 0);
  Cell m;
  {
    std::vector<uint32_t> sizes(dims);
    for (uint32_t i = 0; i < dims; ++i) sizes[i] = ArraySize(run, first[dims - 1 - i]);
    m = NewMultiArray(run, sizes);
    if (init) InitialiseCells(run, static_cast<MultiArrayObject*>(rt.handle(m))->items, vsp[0]);
  }
  vsp = first + dims - 1;
  *vsp = m;
  NEXT_AFTER(NEW_MULTI_ARRAY_INIT);
}
L_PUSH_CLONE : {
  PUSH(cells[W1]);
  SYNC();
  {
    HoldCollector hold(rt);
    Cell c = Ops(*vsp).deep_copy(run, *vsp);
    *vsp = c;
  }
  NEXT_AFTER(PUSH_CLONE);
}
L_CLONE_TOP : {
  NEED(1);
  SYNC();
  Cell c = Ops(*vsp).copy(run, *vsp);
  *vsp = c;
  NEXT_AFTER(CLONE_TOP);
}
L_SEAL_TOP : {
  NEED(1);
  SYNC();
  Cell c = Ops(*vsp).const_copy(run, *vsp);
  *vsp = c;
  NEXT_AFTER(SEAL_TOP);
}
L_STORE_LOCAL_IMM:
  PutCell(LOCAL(W1), Cell{B1, W2});
  NEXT_AFTER(STORE_LOCAL_IMM);
L_MOVE_LOCAL:
  *LOCAL(H4) = *LOCAL(H6);
  NEXT_AFTER(MOVE_LOCAL);
L_STORE_LOCAL_CONST:
  *LOCAL(W1) = cells[W2];
  NEXT_AFTER(STORE_LOCAL_CONST);
L_STORE_LOCAL_R:
  *LOCAL(W1) = run.R;
  NEXT_AFTER(STORE_LOCAL_R);
L_PUSH_NULL:
  PUSH(kNullCell);
  NEXT_AFTER(PUSH_NULL);
L_PUSH_IMM:
  PUSH((Cell{B1, W1}));
  NEXT_AFTER(PUSH_IMM);
L_PUSH_LOCAL : {
  Cell c = *LOCAL(W1);
  PUSH(c);
  INT_CHAIN(kOpInfo[OP_PUSH_LOCAL].length / 4);
}
L_PUSH_CONST:
  PUSH(cells[W1]);
  NEXT_AFTER(PUSH_CONST);
L_PUSH_R:
  PUSH(run.R);
  NEXT_AFTER(PUSH_R);
L_PUSH_OUTER : {
  SYNC();
  Cell c = *OuterCell(run, static_cast<int32_t>(W1));
  PUSH(c);
  NEXT_AFTER(PUSH_OUTER);
}
L_PUSH_UP : {
  SYNC();
  Cell c = *UpCell(run, H4, H6);
  PUSH(c);
  NEXT_AFTER(PUSH_UP);
}
L_PUSH_ROOT_NODE : {
  SYNC();
  Cell c = Builder(run).RootNode(run);
  PUSH(c);
  NEXT_AFTER(PUSH_ROOT_NODE);
}
L_PUSH_PROPERTIES_NODE : {
  SYNC();
  Cell c = Builder(run).PropertiesNode(run);
  PUSH(c);
  NEXT_AFTER(PUSH_PROPERTIES_NODE);
}
L_POP_GLOBAL:
  NEED(1);
  cells[W1] = *vsp++;
  NEXT_AFTER(POP_GLOBAL);
L_POP_LOCAL : {
  NEED(1);
  Cell* l = LOCAL(W1);
  *l = *vsp++;
  NEXT_AFTER(POP_LOCAL);
}
L_POP:
  NEED(1);
  ++vsp;
  NEXT_AFTER(POP);
L_POP_R:
  NEED(1);
  run.R = *vsp++;
  NEXT_AFTER(POP_R);
L_DROP_N:
  if ((W1 & 7) != 0) {
    SYNC();
    BadInstruction(OP_DROP_N);
  }
  NEED(W1 / 8);
  vsp += W1 / 8;
  NEXT_AFTER(DROP_N);
L_POP_OUTER : {
  NEED(1);
  SYNC();
  *OuterCell(run, static_cast<int32_t>(W1)) = *vsp++;
  NEXT_AFTER(POP_OUTER);
}
L_POP_UP : {
  NEED(1);
  SYNC();
  *UpCell(run, H4, H6) = *vsp++;
  NEXT_AFTER(POP_UP);
}
L_STORE_GLOBAL:
  NEED(1);
  cells[W1] = *vsp;
  NEXT_AFTER(STORE_GLOBAL);
L_STORE_LOCAL : {
  NEED(1);
  *LOCAL(W1) = *vsp;
  NEXT_AFTER(STORE_LOCAL);
}
L_STORE_OUTER:
  NEED(1);
  SYNC();
  *OuterCell(run, static_cast<int32_t>(W1)) = *vsp;
  NEXT_AFTER(STORE_OUTER);
L_STORE_UP:
  NEED(1);
  SYNC();
  *UpCell(run, H4, H6) = *vsp;
  NEXT_AFTER(STORE_UP);
L_UNARY:
  NEED(1);
  UNARY_OP(W1, vsp);
  NEXT_AFTER(UNARY);
L_BINARY:
  NEED(2);
  BINARY_OP(W1, vsp + 1, vsp);
  ++vsp;
  INT_CHAIN(kOpInfo[OP_BINARY].length / 4);
L_BINARY_IMM : {
  NEED(1);
  const Cell imm{B1, W2};
  if (W1 == kRem && B1 == kInt && vsp->type == kInt) {
    int32_t v;
    if (remainder.Take(vsp->as_int(), W2, &v)) {
      PutCell(vsp, Cell{kInt, static_cast<uint32_t>(v)});
      INT_CHAIN(kOpInfo[OP_BINARY_IMM].length / 4);
    }
  }
  BINARY_OP(W1, vsp, &imm);
  INT_CHAIN(kOpInfo[OP_BINARY_IMM].length / 4);
}
L_BINARY_R : {
  NEED(1);
  BINARY_OP(W1, vsp, &run.R);
  NEXT_AFTER(BINARY_R);
}
L_BINARY_CONST:
  NEED(1);
  BINARY_OP(W1, vsp, &cells[W2]);
  NEXT_AFTER(BINARY_CONST);
L_BINARY_LOCAL : {
  NEED(1);
  Cell* l = LOCAL(W2);
  BINARY_OP(W1, vsp, l);
  INT_CHAIN(kOpInfo[OP_BINARY_LOCAL].length / 4);
}
// PUSH_LOCAL and BINARY_IMM: pops 0, pushes 1 (local op immediate).
L_LOCAL_BINARY_IMM : {
  const Cell local = *LOCAL(W2);
  if (B1 == kInt && local.type == kInt) [[likely]] {
    int32_t v;
    if (IntImmediateArith(W1, local.as_int(), W3, remainder, &v)) {
      ROOM(1);
      --vsp;
      pc += kOpInfo[OP_LOCAL_BINARY_IMM].length / 4;
      run_value = v;
      goto int_run;
    }
    Cell r = local;
    if (IntImmediate(W1, &r, W3, remainder)) {  // a comparison
      PUSH(r);
      NEXT_AFTER(LOCAL_BINARY_IMM);
    }
  }
  PUSH(local);
  SYNC();
  {
    const Cell imm{B1, W3};
    kBinaryTables[W1][vsp->type * kTypeCount + imm.type](run, vsp, &imm);
  }
  NEXT_AFTER(LOCAL_BINARY_IMM);
}
// BINARY_IMM and POP_LOCAL: pops 1, pushes 0 (the local gets top op immediate).
L_BINARY_IMM_POP_LOCAL : {
  NEED(1);
  Cell r = *vsp;
  if (B1 != kInt || !IntImmediate(W1, &r, W2, remainder)) [[unlikely]] {
    SYNC();
    const Cell imm{B1, W2};
    kBinaryTables[W1][vsp->type * kTypeCount + imm.type](run, vsp, &imm);
    r = *vsp;
  }
  PutCell(LOCAL(W3), r);
  ++vsp;
  NEXT_AFTER(BINARY_IMM_POP_LOCAL);
}
// PUSH_LOCAL, PUSH_IMM of an int and CMP_JUMP_TRUE / CMP_JUMP_FALSE: pops 0,
// pushes 0, on both edges.  The two pushes it stands for need room on the
// stack.
L_CMP_LOCAL_IMM_JUMP_TRUE:
L_CMP_LOCAL_IMM_JUMP_FALSE : {
  // b1: the comparison (== to >=), checked here as the validator does not.
  const uint32_t table = B1;
  if (table - kFirstComparison >= kComparisonCount) [[unlikely]] {
    SYNC();
    BadInstruction(*pc & 0xFF);
  }
  const Cell* const local = LOCAL(W2);
  if (reinterpret_cast<uint8_t*>(vsp - 2) < limit) [[unlikely]] {
    SYNC();
    RaiseText("Stack overflow");
  }
  const Cell imm{kInt, W3};
  bool t;
  COMPARE(table, local, &imm, t);
  if (t == ((*pc & 0xFF) == OP_CMP_LOCAL_IMM_JUMP_TRUE)) JUMP_TO(W1);
  NEXT_AFTER(CMP_LOCAL_IMM_JUMP_FALSE);
}
L_BAD_2F:
L_BAD_E8:
L_BAD_E9:
L_BAD_EA:
L_BAD_EB:
L_BAD_EC:
L_BAD_ED:
L_BAD_EE:
L_BAD:
  SYNC();
  BadInstruction(*pc & 0xFF);

L_OPASSIGN_GLOBAL:
L_OPASSIGN_GLOBAL_K:
  OPASSIGN(W1, &cells[W2], (*pc & 0xFF) == OP_OPASSIGN_GLOBAL_K);
  NEXT_AFTER(OPASSIGN_GLOBAL_K);
L_OPASSIGN_LOCAL:
L_OPASSIGN_LOCAL_K:
  OPASSIGN(W1, LOCAL(W2), (*pc & 0xFF) == OP_OPASSIGN_LOCAL_K);
  NEXT_AFTER(OPASSIGN_LOCAL_K);
L_OPASSIGN_OUTER:
L_OPASSIGN_OUTER_K : {
  SYNC();
  Cell* c = OuterCell(run, static_cast<int32_t>(W2));
  OPASSIGN(W1, c, (*pc & 0xFF) == OP_OPASSIGN_OUTER_K);
  NEXT_AFTER(OPASSIGN_OUTER_K);
}
L_OPASSIGN_UP:
L_OPASSIGN_UP_K : {
  SYNC();
  Cell* c = UpCell(run, H8, H10);
  OPASSIGN(W1, c, (*pc & 0xFF) == OP_OPASSIGN_UP_K);
  NEXT_AFTER(OPASSIGN_UP_K);
}
L_INC_GLOBAL:
  INCDEC(&cells[W1], kIncrement);
  NEXT_AFTER(INC_GLOBAL);
L_DEC_GLOBAL:
  INCDEC(&cells[W1], kDecrement);
  NEXT_AFTER(DEC_GLOBAL);
L_INC_LOCAL:
  INCDEC(LOCAL(W1), kIncrement);
  NEXT_AFTER(INC_LOCAL);
L_DEC_LOCAL:
  INCDEC(LOCAL(W1), kDecrement);
  NEXT_AFTER(DEC_LOCAL);
L_INC_OUTER:
L_DEC_OUTER : {
  SYNC();
  Cell* c = OuterCell(run, static_cast<int32_t>(W1));
  INCDEC(c, (*pc & 0xFF) == OP_INC_OUTER ? kIncrement : kDecrement);
  NEXT_AFTER(DEC_OUTER);
}
L_INC_UP:
L_DEC_UP : {
  SYNC();
  Cell* c = UpCell(run, H4, H6);
  INCDEC(c, (*pc & 0xFF) == OP_INC_UP ? kIncrement : kDecrement);
  NEXT_AFTER(DEC_UP);
}

L_JUMP_TRUE_KEEP:
L_JUMP_TRUE_KEEP2:
  NEED(1);
  if (Truth(rt, *vsp)) JUMP_TO(W1);
  ++vsp;
  NEXT_AFTER(JUMP_TRUE_KEEP2);
L_JUMP_FALSE_KEEP:
  NEED(1);
  if (!Truth(rt, *vsp)) JUMP_TO(W1);
  ++vsp;
  NEXT_AFTER(JUMP_FALSE_KEEP);
L_CMP_JUMP_TRUE_KEEP:
L_CMP_JUMP_FALSE_KEEP : {
  NEED(2);
  Cell r = vsp[1];
  BINARY_OP(W2, &r, vsp);
  bool t = Truth(rt, r);
  if (t == ((*pc & 0xFF) == OP_CMP_JUMP_TRUE_KEEP)) {
    ++vsp;
    *vsp = r;
    JUMP_TO(W1);
  }
  vsp += 2;
  NEXT_AFTER(CMP_JUMP_FALSE_KEEP);
}
L_JUMP_TRUE : {
  NEED(1);
  bool t = Truth(rt, *vsp++);
  if (t) JUMP_TO(W1);
  NEXT_AFTER(JUMP_TRUE);
}
L_JUMP_FALSE : {
  NEED(1);
  bool t = Truth(rt, *vsp++);
  if (!t) JUMP_TO(W1);
  NEXT_AFTER(JUMP_FALSE);
}
L_CMP_JUMP_TRUE:
L_CMP_JUMP_FALSE : {
  NEED(2);
  bool t;
  COMPARE_TOP(W2, t);
  vsp += 2;
  if (t == ((*pc & 0xFF) == OP_CMP_JUMP_TRUE)) JUMP_TO(W1);
  NEXT_AFTER(CMP_JUMP_FALSE);
}
L_BRANCH : {
  NEED(1);
  bool t = Truth(rt, *vsp++);
  JUMP_TO(t ? W1 : W2);
}
L_JUMP:
  JUMP_TO(W1);
L_CMP_BRANCH : {
  NEED(2);
  bool t;
  COMPARE_TOP(W3, t);
  vsp += 2;
  JUMP_TO(t ? W1 : W2);
}
L_SWITCH : {
  NEED(1);
  SYNC();
  uint32_t target = SwitchTarget(run, run.unit->switches[W1], *vsp);
  ++vsp;
  JUMP_TO(target);
}
L_COUNT_ENTER : {
  bool enter;
  CALLOUT(enter = CountEnter(run));
  if (!enter) JUMP_TO(W1);
  NEXT_AFTER(COUNT_ENTER);
}
L_COUNT_ENTER2 : {
  Cell* counter = LOCAL(W1);
  bool enter;
  CALLOUT(enter = CountEnter(run));
  if (!enter) JUMP_TO(W2);
  *counter = Cell::Int(0);
  NEXT_AFTER(COUNT_ENTER2);
}
L_COUNT_DOWN : {
  NEED(1);
  int32_t n = vsp->as_int() - 1;
  if (vsp->type != kInt) {
    SYNC();
    RaiseTypeNeeded("int", rt, *vsp);
  }
  if (n >= 0) {
    PutCell(vsp, Cell::Int(n));
    JUMP_TO(W1);
  }
  ++vsp;
  NEXT_AFTER(COUNT_DOWN);
}
L_FOR_STEP : {
  NEED(1);
  Cell* i = LOCAL(W1);
  if ((i->type != kInt && i->type != kUint) || (vsp->type != kInt && vsp->type != kUint)) {
    SYNC();
    RaiseTypeNeeded("int", rt, (i->type != kInt && i->type != kUint) ? *i : *vsp);
  }
  // One 8-byte load, add and store: the payload is the high half of the cell.
  uint64_t bits;
  std::memcpy(&bits, static_cast<const void*>(i), 8);
  bits += uint64_t{1} << 32;
  std::memcpy(static_cast<void*>(i), &bits, 8);
  if (static_cast<uint32_t>(bits >> 32) != vsp->payload) JUMP_TO(W2);
  ++vsp;
  NEXT_AFTER(FOR_STEP);
}
L_FOREACH_BEGIN:
L_FOREACH_PAIR_BEGIN : {
  NEED(1);
  const bool pairs = (*pc & 0xFF) == OP_FOREACH_PAIR_BEGIN;
  Cell* key = pairs ? LOCAL(H4) : nullptr;
  Cell* value = pairs ? LOCAL(H6) : LOCAL(W1);
  SYNC();
  Cell it;
  bool any = pairs ? Ops(*vsp).iterate_pairs(run, *vsp, &it) : Ops(*vsp).iterate(run, *vsp, &it);
  if (!any) {
    ++vsp;
    JUMP_TO(W2);
  }
  *vsp = it;
  Cell k, v;
  if (IteratorNext(run, it, &k, &v)) {
    if (key) *key = k;
    *value = v;
  }
  NEXT_AFTER(FOREACH_PAIR_BEGIN);
}
L_FOREACH_NEXT:
L_FOREACH_PAIR_NEXT : {
  NEED(1);
  const bool pairs = (*pc & 0xFF) == OP_FOREACH_PAIR_NEXT;
  Cell* key = pairs ? LOCAL(H4) : nullptr;
  Cell* value = pairs ? LOCAL(H6) : LOCAL(W1);
  if (vsp->type != kHandle || rt.handle(*vsp)->cls != &kIteratorClass) {
    SYNC();
    RaiseTypeNeeded("iterator", rt, *vsp);
  }
  Cell k, v;
  SYNC();
  if (IteratorNext(run, *vsp, &k, &v)) {
    if (key) *key = k;
    *value = v;
    JUMP_TO(W2);
  }
  ++vsp;
  NEXT_AFTER(FOREACH_PAIR_NEXT);
}
L_DEC_POSITIVE:
  NEED(1);
  if ((vsp->type != kInt && vsp->type != kUint) ||
      (vsp->type == kInt ? vsp->as_int() <= 0 : vsp->payload == 0)) {
    SYNC();
    RaiseText("");
  }
  --vsp->payload;
  NEXT_AFTER(DEC_POSITIVE);
L_PUSH_PROC : {
  SYNC();
  const ProcInfo& p = procs[W1];
  uint32_t link = 0;
  if (p.depth > 0 && fp) {
    uint8_t* f = fp;
    for (uint32_t i = 0; i < B1; ++i) f = StaticLink(run, f);
    link = run.Offset(f);
  }
  Cell c = rt.NewProc(run.unit, W1, link);
  PUSH(c);
  NEXT_AFTER(PUSH_PROC);
}
L_PACK_ARGS : {
  SYNC();
  if (!fp) BadInstruction(OP_PACK_ARGS);
  uint32_t argc = run.frame()->proc >> 16;
  uint32_t fixed = W1;
  if (argc < fixed) {
    const ProcInfo& p = FrameProc(run, fp);
    Raise("proc '%s', parameters not match, provided: %d, needed: %d", p.name.c_str(),
          static_cast<int>(argc), static_cast<int>(fixed));
  }
  Cell* args = reinterpret_cast<Cell*>(fp + kFrameBytes);  // args[0] is the last argument
  Cell a = NewArray(rt, argc - fixed);
  auto* arr = static_cast<ArrayObject*>(rt.handle(a));
  for (uint32_t i = 0; i < argc - fixed; ++i) arr->items[i] = args[argc - fixed - 1 - i];
  // The fixed arguments move next to the frame record, as in a proc without extras.
  for (uint32_t i = 0; i < fixed; ++i) args[fixed - 1 - i] = args[argc - 1 - i];
  for (uint32_t i = fixed; i < argc; ++i) args[i] = kNullCell;
  PUSH(a);
  NEXT_AFTER(PACK_ARGS);
}
L_REGISTER_METHOD:
  NEED(1);
  CALLOUT(RegisterMethodValue(run, *vsp));
  ++vsp;
  NEXT_AFTER(REGISTER_METHOD);
L_CALL_VALUE : {
  uint32_t argc = static_cast<uint16_t>(H6);
  NEED(argc + 1);
  const uint32_t here = static_cast<uint32_t>(pc - code);
  SYNC();
  bool entered = CallValue(run, vsp[argc], argc, here, here + 2);
  RELOAD();
  if (entered) {
    bounds = BoundsOf(run);
    JUMP_TO(static_cast<uint32_t>(pc - code));
  }
  JUMP_TO(here + 2);
}
// CALL_PUSH and CALL_BINARY are a CALL and what follows it: DROP_N of the
// arguments with PUSH_R (the result replaces the arguments), or with
// BINARY_R (the result combines with the cell below the arguments).  The
// return finishes them (see do_return); a native proc finishes here.
//   CALL:        pops 0, pushes 0 (the arguments stay for a DROP_N)
//   CALL_PUSH:   pops argc, pushes 1
//   CALL_BINARY: pops argc + 1, pushes 1
L_CALL:
L_CALL_PUSH:
L_CALL_BINARY : {
  const uint32_t op = *pc & 0xFF;
  const uint32_t argc = static_cast<uint16_t>(H6);
  NEED(argc + (op == OP_CALL_BINARY ? 1 : 0));
  const ProcInfo& p = procs[W2];
  if (p.native) [[unlikely]] {
    if (argc < p.params) {
      SYNC();
      CheckArgCount(p, argc);
    }
    run.R = kNullCell;
    CALLOUT(p.native(run, Args{vsp, argc}));
    if (op == OP_CALL) NEXT_AFTER(CALL);
    vsp += argc;
    if (op == OP_CALL_PUSH) {
      PUSH(run.R);
      NEXT_AFTER(CALL_PUSH);
    }
    BINARY_OP(W3, vsp, &run.R);
    NEXT_AFTER(CALL_BINARY);
  }
  uint32_t link = 0;
  if (p.depth > 0) {
    SYNC();
    uint8_t* f = fp;
    for (int32_t i = H4 - static_cast<int32_t>(p.depth); i > 0; --i) f = StaticLink(run, f);
    if (!f) RaiseText("bad frame link");
    link = run.Offset(f);
  }
  // The frame record below the arguments, the locals (nulled) below it, and
  // room for one more record beneath them.
  const uint32_t locals = p.locals;
  uint8_t* const nfp = reinterpret_cast<uint8_t*>(vsp) - kFrameBytes;
  if (static_cast<uint64_t>(reinterpret_cast<uint8_t*>(vsp) - limit) <
      kFrameBytes + uint64_t{8} * locals + kFrameBytes) [[unlikely]] {
    SYNC();
    RaiseText("Stack overflow");
  }
  const uint32_t here = static_cast<uint32_t>(pc - code);
  Frame* const f = ScriptRun::FrameAt(nfp);
  f->previous = fp ? static_cast<uint32_t>(fp - low) : 0;
  f->static_link = link;
  f->call = here;
  f->proc = W2 | (argc << 16);
  f->node_state = 0;
  static_assert(kOpInfo[OP_CALL].length == 12 && kOpInfo[OP_CALL_PUSH].length == 12 &&
                kOpInfo[OP_CALL_BINARY].length == 16);
  f->return_pc = here + (op == OP_CALL_BINARY ? 4 : 3);
  Cell* const lowest = reinterpret_cast<Cell*>(nfp) - locals;
  for (uint32_t i = 0; i < locals; ++i) lowest[i] = kNullCell;
  fp = nfp;
  run.fp = nfp;
  vsp = lowest;
  // As BoundsOf answers for the new frame.
  bounds.dmin = -static_cast<int32_t>(16 + 8 * argc);
  bounds.span = 8 * locals + 16 + 8 * argc;
  bounds.floor = lowest;
  pc = code + p.entry;
  DISPATCH();
}
L_CALL_METHOD : {
  uint32_t argc = static_cast<uint16_t>(H6);
  NEED(argc + 1);
  SYNC();
  bool entered = CallMethod(run, argc, static_cast<uint16_t>(H4), static_cast<uint32_t>(pc - code));
  RELOAD();
  if (entered) {
    bounds = BoundsOf(run);
    DISPATCH();
  }
  NEXT_AFTER(CALL_METHOD);
}
L_RETURN:
  run.R = kNullCell;
  goto do_return;
L_RETURN_VALUE:
  NEED(1);
  run.R = *vsp;
  goto do_return;
// PUSH_LOCAL and RETURN_VALUE: pops 0 (the frame goes).
L_RETURN_LOCAL:
  run.R = *LOCAL(W1);
  if (reinterpret_cast<uint8_t*>(vsp - 1) < limit) [[unlikely]] {
    SYNC();
    RaiseText("Stack overflow");
  }
  goto do_return;
do_return : {
  if (!fp) {
    SYNC();
    BadInstruction(*pc & 0xFF);
  }
  Frame* f = ScriptRun::FrameAt(fp);
  if (f->node_state) CALLOUT(FinishNodeState(run, f));
  const uint32_t ret = f->return_pc;
  const uint32_t prev = f->previous;
  if (ret >= code_size || !run.unit->starts[ret] ||
      (prev != 0 && (prev <= static_cast<uint32_t>(fp - low) || prev + kFrameBytes > base_offset ||
                     (prev & 7)))) {
    SYNC();
    RaiseText("bad frame link");
  }
  const uint32_t call = f->call;
  const uint32_t argc = f->proc >> 16;
  vsp = reinterpret_cast<Cell*>(fp + kFrameBytes);
  fp = prev ? low + prev : nullptr;
  pc = code + ret;
  run.fp = fp;
  if (fp) {
    // As BoundsOf answers, without dividing for the count of procs.
    const uint32_t caller = ScriptRun::FrameAt(fp)->proc;
    const ProcInfo* const cp = procs.data() + (caller & 0xFFFF);
    const uint32_t locals = cp < procs.data() + procs.size() ? cp->locals : 0;
    const int32_t dmin = -static_cast<int32_t>(16 + 8 * (caller >> 16));
    bounds.dmin = dmin;
    bounds.span = static_cast<uint32_t>(8 * static_cast<int32_t>(locals) - dmin);
    bounds.floor = reinterpret_cast<Cell*>(fp) - locals;
  } else {
    bounds = BoundsOf(run);
  }
  // The rest of a CALL_PUSH or CALL_BINARY that made this frame.
  if (call < ret) {
    const uint32_t call_op = code[call] & 0xFF;
    if (call_op == OP_CALL_PUSH && ret == call + kOpInfo[OP_CALL_PUSH].length / 4) {
      vsp += static_cast<int32_t>(argc) - 1;
      PutCell(vsp, run.R);
    } else if (call_op == OP_CALL_BINARY && ret == call + kOpInfo[OP_CALL_BINARY].length / 4) {
      vsp += argc;
      pc = code + call;  // errors of the operator are the call's
      BINARY_OP(code[call + 3], vsp, &run.R);
      pc = code + ret;
    }
  }
  DISPATCH();
}
L_RESUME_GET:
L_RESUME_CAST:
L_RESUME_OPASSIGN:
L_RESUME_SET:
L_RESUME_CALL:
L_RESUME_OPASSIGN_KEEP : {
  SYNC();
  uint32_t target = Resume(run, *pc & 0xFF);
  RELOAD();
  JUMP_TO(target);
}
L_TRY : {
  PUSH(Cell::Int(0));
  SYNC();
  TryRecord* t = PoolNew<TryRecord>();
  t->previous = run.try_chain;
  t->saved_vsp = run.Offset(vsp);
  t->handler = W1;
  t->tree_level = run.builder ? run.builder->Level() : 0;
  t->object_depth = rt.object_depth();
  t->resume = run.resume_chain;
  run.try_chain = t;
  NEXT_AFTER(TRY);
}
L_END_TRY:
L_END_TRY_POP : {
  SYNC();
  TryRecord* t = run.try_chain;
  if (!t) BadInstruction(*pc & 0xFF);
  run.try_chain = t->previous;
  PoolDelete(t);
  if ((*pc & 0xFF) == OP_END_TRY_POP) {
    NEED(1);
    ++vsp;
  }
  NEXT_AFTER(END_TRY_POP);
}
L_RERAISE:
  SYNC();
  run.reraising = true;
  RaiseText(run.error.message);

L_READ_BYTE:
L_READ_BYTE_AT:
L_READ_SBYTE:
L_READ_SBYTE_AT:
L_READ_SHORT:
L_READ_SHORT_AT:
L_READ_USHORT:
L_READ_USHORT_AT:
L_READ_TRIPLE:
L_READ_TRIPLE_AT:
L_READ_STRIPLE:
L_READ_STRIPLE_AT:
L_READ_INT:
L_READ_INT_AT:
L_READ_UINT:
L_READ_UINT_AT:
L_READ_LONG:
L_READ_LONG_AT:
L_READ_ULONG:
L_READ_ULONG_AT:
L_READ_FLOAT:
L_READ_FLOAT_AT:
L_READ_DOUBLE:
L_READ_DOUBLE_AT:
  CALLOUT(DoRead(run, *pc & 0xFF, B1));
  NEXT_AFTER(READ_DOUBLE_AT);
L_READ_BITS:
L_READ_BITS_AT:
L_READ_SBITS:
L_READ_SBITS_AT:
L_READ_HEX:
L_READ_HEX_AT:
  CALLOUT(DoReadBits(run, *pc & 0xFF, B1));
  NEXT_AFTER(READ_HEX_AT);
L_MAKE_HEX:
  CALLOUT(DoMakeHex(run));
  NEXT_AFTER(MAKE_HEX);
L_FILE_READ_AT:
L_FILE_READ:
L_FILE_STORE_AT:
L_FILE_STORE:
L_FILE_STORE_AT_K:
L_FILE_STORE_K:
L_FILE_OPASSIGN_AT:
L_FILE_OPASSIGN:
L_FILE_OPASSIGN_AT_K:
L_FILE_OPASSIGN_K:
L_FILE_UPDATE_AT:
L_FILE_UPDATE:
L_FILE_UPDATE_AT_K:
L_FILE_UPDATE_K:
  CALLOUT(DoFile(run, *pc & 0xFF));
  NEXT_SAME();
L_WRITE:
  CALLOUT(DoWrite(run, B1));
  NEXT_AFTER(WRITE);
L_NODE_STRUCT:
L_NODE_STRUCT_SIZED:
L_NODE_ARRAY:
L_NODE_HEX:
L_NODE_HEX_SIZED:
L_NODE_8:
L_NODE_16:
L_NODE_24:
L_NODE_32:
L_NODE_64:
L_NODE_FLOAT:
L_NODE_DOUBLE:
  // The number fields, one length for all.
  static_assert(kOpInfo[OP_NODE_8].length == 40 && kOpInfo[OP_NODE_16].length == 40 &&
                kOpInfo[OP_NODE_24].length == 40 && kOpInfo[OP_NODE_32].length == 40 &&
                kOpInfo[OP_NODE_64].length == 40 && kOpInfo[OP_NODE_FLOAT].length == 40 &&
                kOpInfo[OP_NODE_DOUBLE].length == 40);
  CALLOUT(DoNode(run, *pc & 0xFF));
  NEXT_AFTER(NODE_DOUBLE);
L_NODE_BITS:
L_NODE_BITS_SIZED:
L_NODE_BITS_PROC:
L_NODE_BITSTREAM:
L_NODE_VSTRUCT:
L_NODE_PROPERTY:
L_NODE_PROPERTY_VALUE:
L_NODE_EMPTY:
  CALLOUT(DoNode(run, *pc & 0xFF));
  NEXT_SAME();
L_CLOSE_NODE:
  CALLOUT(DoCloseNode(run, -1));
  NEXT_AFTER(CLOSE_NODE);
L_CLOSE_NODE_KIND:
  CALLOUT(DoCloseNode(run, static_cast<int32_t>(B1)));
  NEXT_AFTER(CLOSE_NODE_KIND);
L_LIST_APPEND:
  NEED(1);
  if (vsp->type != kNode) {
    SYNC();
    RaiseTypeNeeded("node", rt, *vsp);
  }
  CALLOUT(Builder(run).ListAppend(run, W1, *vsp));
  ++vsp;
  NEXT_AFTER(LIST_APPEND);
L_LIST_APPEND2:
L_LIST_APPEND3:
  CALLOUT(Builder(run).ListAppend(run, W1, kNullCell));
  NEXT_AFTER(LIST_APPEND3);
L_DECL_ATTACH:
  NEED(1);
  if (vsp->type != kHandle) {
    SYNC();
    RaiseTypeNeeded("handle", rt, *vsp);
  }
  CALLOUT(Builder(run).DeclAttach(run, W1, W2, *vsp));
  ++vsp;
  NEXT_AFTER(DECL_ATTACH);
L_DECL_ATTACH2:
  CALLOUT(Builder(run).DeclAttach(run, W1, W2, kNullCell));
  NEXT_AFTER(DECL_ATTACH2);
L_GET_DEFAULT : {
  NEED(1);
  Cell c;
  CALLOUT(c = Ops(*vsp).get_default(run, *vsp));
  *vsp = c;
  NEXT_AFTER(GET_DEFAULT);
}
L_SET_DEFAULT:
L_SET_DEFAULT_K : {
  NEED(2);
  CALLOUT(Ops(vsp[1]).set_default(run, vsp[1], vsp[0]));
  if ((*pc & 0xFF) == OP_SET_DEFAULT_K) {
    vsp[1] = vsp[0];
    ++vsp;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(SET_DEFAULT_K);
}
L_INC_DEFAULT:
L_DEC_DEFAULT : {
  NEED(1);
  Cell v;
  CALLOUT(v = Ops(*vsp).get_default(run, *vsp));
  {
    SYNC();
    TempRoot keep(rt, v);
    INCDEC(&v, (*pc & 0xFF) == OP_INC_DEFAULT ? kIncrement : kDecrement);
    TempRoot keep2(rt, v);
    Ops(*vsp).set_default(run, *vsp, v);
  }
  ++vsp;
  NEXT_AFTER(DEC_DEFAULT);
}
L_OPASSIGN_DEFAULT:
L_OPASSIGN_DEFAULT_K : {
  NEED(2);
  Cell v;
  CALLOUT(v = Ops(vsp[1]).get_default(run, vsp[1]));
  {
    SYNC();
    TempRoot keep(rt, v);
    BINARY_OP(W1, &v, vsp);
    TempRoot keep2(rt, v);
    Ops(vsp[1]).set_default(run, vsp[1], v);
  }
  if ((*pc & 0xFF) == OP_OPASSIGN_DEFAULT_K) {
    ++vsp;
    *vsp = v;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(OPASSIGN_DEFAULT_K);
}
L_GET_MEMBER : {
  NEED(1);
  MEMBER_OF_TOP(W1);
  SKIP_VALUE_OF(kOpInfo[OP_GET_MEMBER].length / 4);
  NEXT_AFTER(GET_MEMBER);
}
// PUSH_LOCAL w1; GET_MEMBER w2, 0; CALL_BUILTIN ValueOf; DROP_N 8; PUSH_R.
// Stack: pops 0, pushes 1.
L_PUSH_MEMBER_VALUE : {
  const Cell o = *LOCAL(W1);
  PUSH(o);
  MEMBER_OF_TOP(W2);
  VALUE_OF_TOP();
  INT_CHAIN(kOpInfo[OP_PUSH_MEMBER_VALUE].length / 4);
}
// PUSH_LOCAL w2; GET_MEMBER w3, 0; CALL_BUILTIN ValueOf; DROP_N 8; PUSH_R;
// BINARY w1.  Stack: pops 1, pushes 1.
L_BINARY_MEMBER_VALUE : {
  NEED(1);
  const Cell o = *LOCAL(W2);
  ROOM(1);
  // Two ints in place; everything else the long way, on the stack.
  if (const Cell* f = StructField(run, o, W3); f && f->type == kInt && vsp->type == kInt) {
    const Cell r = *f;
    if (IntBinary(W1, vsp, &r)) {
      run.R = r;
      INT_CHAIN(kOpInfo[OP_BINARY_MEMBER_VALUE].length / 4);
    }
  }
  PUSH(o);
  MEMBER_OF_TOP(W3);
  VALUE_OF_TOP();
  BINARY_OP(W1, vsp + 1, vsp);
  ++vsp;
  INT_CHAIN(kOpInfo[OP_BINARY_MEMBER_VALUE].length / 4);
}
L_GET_NODE_MEMBER : {
  NEED(1);
  if (vsp->type != kNode) {
    SYNC();
    RaiseTypeNeeded("node", rt, *vsp);
  }
  Cell c;
  CALLOUT(c = Builder(run).GetMember(run, vsp->payload, run.unit->name(W1)));
  *vsp = c;
  NEXT_AFTER(GET_NODE_MEMBER);
}
L_GET_ATTR : {
  NEED(1);
  Cell c;
  CALLOUT(c = Ops(*vsp).get_attr(run, *vsp, B1));
  *vsp = c;
  NEXT_AFTER(GET_ATTR);
}
L_GET_CURRENT_ATTR : {
  Cell c;
  CALLOUT(c = Builder(run).GetCurrentAttr(run, B1));
  PUSH(c);
  NEXT_AFTER(GET_CURRENT_ATTR);
}
L_GET_LAST_NODE : {
  Cell c;
  CALLOUT(c = Builder(run).LastNode(run, 0));
  PUSH(c);
  NEXT_AFTER(GET_LAST_NODE);
}
L_GET_LAST_NODE_AT : {
  Cell c;
  CALLOUT(c = Builder(run).LastNode(run, W1));
  PUSH(c);
  NEXT_AFTER(GET_LAST_NODE_AT);
}
L_GET_ELEMENT : {
  NEED(2);
  if (const Cell* slot = ArrayFastSlot(rt, vsp[1], vsp[0], false)) {
    ++vsp;
    *vsp = *slot;
  } else {
    Cell c;
    CALLOUT(c = Ops(vsp[1]).get_element(run, vsp[1], vsp[0]));
    ++vsp;
    *vsp = c;
  }
  SKIP_VALUE_OF(kOpInfo[OP_GET_ELEMENT].length / 4);
  NEXT_AFTER(GET_ELEMENT);
}
// PUSH_LOCAL w1; PUSH_LOCAL w2; GET_ELEMENT; CALL_BUILTIN ValueOf; DROP_N 8;
// PUSH_R.  Stack: pops 0, pushes 1.
L_PUSH_ELEMENT_VALUE : {
  const Cell a = *LOCAL(W1);
  const Cell i = *LOCAL(W2);
  ROOM(2);
  if (const Cell* slot = ArrayFastSlot(rt, a, i, false)) {
    --vsp;
    *vsp = *slot;
  } else {
    // The operation sees its operands on the stack, as GET_ELEMENT leaves them.
    vsp -= 2;
    vsp[1] = a;
    vsp[0] = i;
    Cell c;
    CALLOUT(c = Ops(vsp[1]).get_element(run, vsp[1], vsp[0]));
    ++vsp;
    *vsp = c;
  }
  VALUE_OF_TOP();
  INT_CHAIN(kOpInfo[OP_PUSH_ELEMENT_VALUE].length / 4);
}
// PUSH_LOCAL w2; PUSH_LOCAL w3; GET_ELEMENT; CALL_BUILTIN ValueOf; DROP_N 8;
// PUSH_R; BINARY w1.  Stack: pops 1, pushes 1.
L_BINARY_ELEMENT_VALUE : {
  NEED(1);
  const Cell a = *LOCAL(W2);
  const Cell i = *LOCAL(W3);
  ROOM(2);
  // Two ints in place; everything else the long way, on the stack.
  if (const Cell* slot = ArrayFastSlot(rt, a, i, false);
      slot && slot->type == kInt && vsp->type == kInt) {
    const Cell r = *slot;
    if (IntBinary(W1, vsp, &r)) {
      run.R = r;
      INT_CHAIN(kOpInfo[OP_BINARY_ELEMENT_VALUE].length / 4);
    }
  }
  vsp -= 2;
  vsp[1] = a;
  vsp[0] = i;
  {
    Cell c;
    if (const Cell* slot = ArrayFastSlot(rt, a, i, false)) {
      c = *slot;
    } else {
      CALLOUT(c = Ops(vsp[1]).get_element(run, vsp[1], vsp[0]));
    }
    ++vsp;
    *vsp = c;
  }
  VALUE_OF_TOP();
  BINARY_OP(W1, vsp + 1, vsp);
  ++vsp;
  INT_CHAIN(kOpInfo[OP_BINARY_ELEMENT_VALUE].length / 4);
}
L_GET_NODE_ELEMENT : {
  NEED(2);
  if (vsp[1].type != kNode) {
    SYNC();
    RaiseTypeNeeded("node", rt, vsp[1]);
  }
  Cell c;
  if (vsp[0].type == kString) {
    std::string name(rt.string(vsp[0])->view());
    CALLOUT(c = Builder(run).GetMember(run, vsp[1].payload, name));
  } else {
    CALLOUT(c = Builder(run).GetElement(run, vsp[1].payload, vsp[0]));
  }
  ++vsp;
  *vsp = c;
  NEXT_AFTER(GET_NODE_ELEMENT);
}
L_GET_MULTI_ELEMENT : {
  uint32_t n = B1;
  NEED(n + 1);
  Cell c;
  CALLOUT(c = *MultiElement(run, vsp[n], vsp, n));
  vsp += n;
  *vsp = c;
  NEXT_AFTER(GET_MULTI_ELEMENT);
}
L_SET_MULTI_ELEMENT:
L_SET_MULTI_ELEMENT_K : {
  uint32_t n = B1;
  NEED(n + 2);
  Cell value = vsp[0];
  CALLOUT(*MultiElement(run, vsp[n + 1], vsp + 1, n) = value);
  vsp += n + 1;
  if ((*pc & 0xFF) == OP_SET_MULTI_ELEMENT_K) {
    *vsp = value;
  } else {
    ++vsp;
  }
  NEXT_AFTER(SET_MULTI_ELEMENT_K);
}
L_INC_FIELD:
L_DEC_FIELD : {
  NEED(1);
  SYNC();
  Cell& f = StructFieldAt(run, *vsp, B1);
  Cell v = f;
  INCDEC(&v, (*pc & 0xFF) == OP_INC_FIELD ? kIncrement : kDecrement);
  StructFieldAt(run, *vsp, B1) = v;
  ++vsp;
  NEXT_AFTER(DEC_FIELD);
}
L_OPASSIGN_FIELD:
L_OPASSIGN_FIELD_K : {
  NEED(2);
  SYNC();
  Cell v = StructFieldAt(run, vsp[1], B1);
  BINARY_OP(W1, &v, vsp);
  StructFieldAt(run, vsp[1], B1) = v;
  if ((*pc & 0xFF) == OP_OPASSIGN_FIELD_K) {
    ++vsp;
    *vsp = v;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(OPASSIGN_FIELD_K);
}
L_SET_MEMBER:
L_SET_MEMBER_K : {
  NEED(2);
  CALLOUT(Ops(vsp[1]).set_member(run, vsp[1], run.unit->name(W1), vsp[0]));
  if ((*pc & 0xFF) == OP_SET_MEMBER_K) {
    vsp[1] = vsp[0];
    ++vsp;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(SET_MEMBER_K);
}
L_INC_MEMBER:
L_DEC_MEMBER : {
  NEED(1);
  SYNC();
  std::string_view name = run.unit->name(W1);
  Cell v = Ops(*vsp).get_member(run, *vsp, name);
  {
    TempRoot keep(rt, v);
    INCDEC(&v, (*pc & 0xFF) == OP_INC_MEMBER ? kIncrement : kDecrement);
    TempRoot keep2(rt, v);
    Ops(*vsp).set_member(run, *vsp, name, v);
  }
  ++vsp;
  NEXT_AFTER(DEC_MEMBER);
}
L_OPASSIGN_MEMBER:
L_OPASSIGN_MEMBER_K : {
  NEED(2);
  SYNC();
  std::string_view name = run.unit->name(W1);
  Cell v = Ops(vsp[1]).get_member(run, vsp[1], name);
  {
    TempRoot keep(rt, v);
    BINARY_OP(W2, &v, vsp);
    TempRoot keep2(rt, v);
    Ops(vsp[1]).set_member(run, vsp[1], name, v);
  }
  if ((*pc & 0xFF) == OP_OPASSIGN_MEMBER_K) {
    ++vsp;
    *vsp = v;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(OPASSIGN_MEMBER_K);
}
L_SET_ATTR:
L_SET_ATTR_K : {
  NEED(2);
  CALLOUT(Ops(vsp[1]).set_attr(run, vsp[1], static_cast<int32_t>(B1), vsp[0]));
  if ((*pc & 0xFF) == OP_SET_ATTR_K) {
    vsp[1] = vsp[0];
    ++vsp;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(SET_ATTR_K);
}
L_INC_ATTR:
L_DEC_ATTR : {
  NEED(1);
  SYNC();
  Cell v = Ops(*vsp).get_attr(run, *vsp, B1);
  {
    TempRoot keep(rt, v);
    INCDEC(&v, (*pc & 0xFF) == OP_INC_ATTR ? kIncrement : kDecrement);
    TempRoot keep2(rt, v);
    Ops(*vsp).set_attr(run, *vsp, static_cast<int32_t>(B1), v);
  }
  ++vsp;
  NEXT_AFTER(DEC_ATTR);
}
L_OPASSIGN_ATTR:
L_OPASSIGN_ATTR_K : {
  NEED(2);
  SYNC();
  Cell v = Ops(vsp[1]).get_attr(run, vsp[1], B1);
  {
    TempRoot keep(rt, v);
    BINARY_OP(W1, &v, vsp);
    TempRoot keep2(rt, v);
    Ops(vsp[1]).set_attr(run, vsp[1], static_cast<int32_t>(B1), v);
  }
  if ((*pc & 0xFF) == OP_OPASSIGN_ATTR_K) {
    ++vsp;
    *vsp = v;
  } else {
    vsp += 2;
  }
  NEXT_AFTER(OPASSIGN_ATTR_K);
}
L_SET_CURRENT_ATTR:
L_SET_CURRENT_ATTR_K:
  NEED(1);
  CALLOUT(Builder(run).SetCurrentAttr(run, B1, *vsp));
  if ((*pc & 0xFF) == OP_SET_CURRENT_ATTR) ++vsp;
  NEXT_AFTER(SET_CURRENT_ATTR_K);
L_INC_CURRENT_ATTR:
L_DEC_CURRENT_ATTR : {
  SYNC();
  Cell v = Builder(run).GetCurrentAttr(run, B1);
  {
    TempRoot keep(rt, v);
    INCDEC(&v, (*pc & 0xFF) == OP_INC_CURRENT_ATTR ? kIncrement : kDecrement);
    TempRoot keep2(rt, v);
    Builder(run).SetCurrentAttr(run, B1, v);
  }
  NEXT_AFTER(DEC_CURRENT_ATTR);
}
L_OPASSIGN_CURRENT_ATTR:
L_OPASSIGN_CURRENT_ATTR_K : {
  NEED(1);
  SYNC();
  Cell v = Builder(run).GetCurrentAttr(run, B1);
  {
    TempRoot keep(rt, v);
    BINARY_OP(W1, &v, vsp);
    TempRoot keep2(rt, v);
    Builder(run).SetCurrentAttr(run, B1, v);
  }
  if ((*pc & 0xFF) == OP_OPASSIGN_CURRENT_ATTR_K) {
    *vsp = v;
  } else {
    ++vsp;
  }
  NEXT_AFTER(OPASSIGN_CURRENT_ATTR_K);
}
L_SET_ELEMENT:
L_SET_ELEMENT_K : {
  NEED(3);
  if (Cell* slot = ArrayFastSlot(rt, vsp[2], vsp[1], true)) {
    *slot = vsp[0];
  } else {
    CALLOUT(Ops(vsp[2]).set_element(run, vsp[2], vsp[1], vsp[0]));
  }
  if ((*pc & 0xFF) == OP_SET_ELEMENT_K) {
    vsp[2] = vsp[0];
    vsp += 2;
  } else {
    vsp += 3;
  }
  NEXT_AFTER(SET_ELEMENT_K);
}
// PUSH_LOCAL w1; PUSH_LOCAL w2; PUSH_LOCAL w3; SET_ELEMENT.
// Stack: pops 0, pushes 0.
L_SET_ELEMENT_LOCALS : {
  const Cell a = *LOCAL(W1);
  const Cell i = *LOCAL(W2);
  const Cell v = *LOCAL(W3);
  ROOM(3);
  if (Cell* slot = ArrayFastSlot(rt, a, i, true)) {
    *slot = v;
  } else {
    // The operation sees its operands on the stack, as SET_ELEMENT leaves them.
    vsp -= 3;
    vsp[2] = a;
    vsp[1] = i;
    vsp[0] = v;
    CALLOUT(Ops(vsp[2]).set_element(run, vsp[2], vsp[1], vsp[0]));
    vsp += 3;
  }
  NEXT_AFTER(SET_ELEMENT_LOCALS);
}
L_INC_ELEMENT:
L_DEC_ELEMENT : {
  NEED(2);
  SYNC();
  Cell v = Ops(vsp[1]).get_element(run, vsp[1], vsp[0]);
  {
    TempRoot keep(rt, v);
    INCDEC(&v, (*pc & 0xFF) == OP_INC_ELEMENT ? kIncrement : kDecrement);
    TempRoot keep2(rt, v);
    Ops(vsp[1]).set_element(run, vsp[1], vsp[0], v);
  }
  vsp += 2;
  NEXT_AFTER(DEC_ELEMENT);
}
L_OPASSIGN_ELEMENT:
L_OPASSIGN_ELEMENT_K : {
  NEED(3);
  SYNC();
  Cell v = Ops(vsp[2]).get_element(run, vsp[2], vsp[1]);
  {
    TempRoot keep(rt, v);
    BINARY_OP(W1, &v, vsp);
    TempRoot keep2(rt, v);
    Ops(vsp[2]).set_element(run, vsp[2], vsp[1], v);
  }
  if ((*pc & 0xFF) == OP_OPASSIGN_ELEMENT_K) {
    vsp += 2;
    *vsp = v;
  } else {
    vsp += 3;
  }
  NEXT_AFTER(OPASSIGN_ELEMENT_K);
}
L_SET_VALUE_LIST:
  NEED(1);
  CALLOUT(Builder(run).SetValueList(run, *vsp, W1));
  ++vsp;
  NEXT_AFTER(SET_VALUE_LIST);
L_CAST_TOP : {
  NEED(1);
  Cell c;
  CALLOUT(c = CastTo(run, *vsp, B1));
  *vsp = c;
  NEXT_AFTER(CAST_TOP);
}
L_JUMP_BIT_CLEAR:
L_JUMP_BIT_SET : {
  int bit;
  CALLOUT(bit = run.builder ? run.builder->NextBitstreamBit(run) : -1);
  if (bit < 0) {
    SYNC();
    RaiseText("read out of range");
  }
  if (bit == ((*pc & 0xFF) == OP_JUMP_BIT_SET ? 1 : 0)) JUMP_TO(W1);
  NEXT_AFTER(JUMP_BIT_SET);
}

// The int run (see INT_CHAIN): run_value is the top's int payload, not
// stored yet.  Each step computes in place only where its result is an int
// again; anything else ends the run and the instruction runs as it stands.
int_run:
  for (;;) {
    int32_t v;
    switch (*pc & 0xFF) {
      case OP_BINARY: {
        if (vsp + 2 > bounds.floor || vsp[1].type != kInt) goto int_run_end;
        if (!IntArith(W1, vsp[1].as_int(), run_value, &v)) goto int_run_end;
        run_value = v;
        ++vsp;
        pc += kOpInfo[OP_BINARY].length / 4;
        continue;
      }
      case OP_BINARY_IMM:
        if (B1 != kInt) goto int_run_end;
        if (!IntImmediateArith(W1, run_value, W2, remainder, &v)) goto int_run_end;
        run_value = v;
        pc += kOpInfo[OP_BINARY_IMM].length / 4;
        continue;
      case OP_BINARY_LOCAL: {
        const int32_t d = static_cast<int32_t>(W2);
        if (!LOCAL_IN_FRAME(d)) goto int_run_end;
        const Cell r = *reinterpret_cast<Cell*>(fp - d);
        if (r.type != kInt || !IntArith(W1, run_value, r.as_int(), &v)) goto int_run_end;
        run_value = v;
        pc += kOpInfo[OP_BINARY_LOCAL].length / 4;
        continue;
      }
      case OP_POP_LOCAL: {
        const int32_t d = static_cast<int32_t>(W1);
        if (!LOCAL_IN_FRAME(d)) goto int_run_end;
        PutCell(reinterpret_cast<Cell*>(fp - d), Cell::Int(run_value));
        ++vsp;
        NEXT_AFTER(POP_LOCAL);
      }
      case OP_BINARY_IMM_POP_LOCAL: {
        const int32_t d = static_cast<int32_t>(W3);
        if (B1 != kInt || !LOCAL_IN_FRAME(d)) goto int_run_end;
        if (!IntImmediateArith(W1, run_value, W2, remainder, &v)) goto int_run_end;
        PutCell(reinterpret_cast<Cell*>(fp - d), Cell::Int(v));
        ++vsp;
        NEXT_AFTER(BINARY_IMM_POP_LOCAL);
      }
      // The long forms push the local(s) first: the room is checked as there.
      case OP_BINARY_MEMBER_VALUE: {
        const int32_t d = static_cast<int32_t>(W2);
        if (!LOCAL_IN_FRAME(d) || reinterpret_cast<uint8_t*>(vsp - 1) < limit) goto int_run_end;
        const Cell* const f = StructField(run, *reinterpret_cast<Cell*>(fp - d), W3);
        if (!f || f->type != kInt || !IntArith(W1, run_value, f->as_int(), &v)) goto int_run_end;
        run.R = *f;
        run_value = v;
        pc += kOpInfo[OP_BINARY_MEMBER_VALUE].length / 4;
        continue;
      }
      case OP_BINARY_ELEMENT_VALUE: {
        const int32_t d = static_cast<int32_t>(W2);
        const int32_t e = static_cast<int32_t>(W3);
        if (!LOCAL_IN_FRAME(d) || !LOCAL_IN_FRAME(e) ||
            reinterpret_cast<uint8_t*>(vsp - 2) < limit) {
          goto int_run_end;
        }
        const Cell* const f = ArrayFastSlot(rt, *reinterpret_cast<Cell*>(fp - d),
                                            *reinterpret_cast<Cell*>(fp - e), false);
        if (!f || f->type != kInt || !IntArith(W1, run_value, f->as_int(), &v)) goto int_run_end;
        run.R = *f;
        run_value = v;
        pc += kOpInfo[OP_BINARY_ELEMENT_VALUE].length / 4;
        continue;
      }
      default:
        goto int_run_end;
    }
  }
int_run_end:
  PutCell(vsp, Cell::Int(run_value));
  DISPATCH();

cancelled:
  SYNC();
  run.cancelled = true;
  return;

#undef SYNC
#undef RELOAD
#undef DISPATCH
#undef NEXT
#undef NEXT_AFTER
#undef NEXT_SAME
#undef JUMP_TO
#undef PUSH
#undef NEED
#undef CALLOUT
#undef B1
#undef W1
#undef W2
#undef W3
#undef H4
#undef H6
#undef H8
#undef H10
#undef LOCAL
#undef LOCAL_IN_FRAME
#undef UNARY_OP
#undef BINARY_OP
#undef REFRESH_BOUNDS
#undef OPASSIGN
#undef COMPARE_TOP
#undef INCDEC
#undef CHECK_TARGET
}
#pragma GCC diagnostic pop

}  // namespace

#if !BL_VM_CHECK_LOCALS
void Interpret(ScriptRun& run) {
  TryRecord* const entry_try = run.try_chain;
  // The machine's loop reads locals unchecked: the block's every local is in
  // its frame (Validate) and this frame holds its proc's parameters (calls
  // inside the block bring them, as Validate checked too).
  bool proven = run.unit && run.unit->locals_proven && run.fp;
  if (proven) {
    const uint32_t proc = ScriptRun::FrameAt(run.fp)->proc;
    proven = (proc & 0xFFFF) < run.unit->procs.size() &&
             (proc >> 16) >= run.unit->procs[proc & 0xFFFF].params;
  }
  for (;;) {
    std::string message;
    try {
      if (run.step_check) [[unlikely]] {
        LoopCheckingSteps(run);
      } else if (proven) [[likely]] {
        Loop(run);
      } else {
        LoopCheckingLocals(run);
      }
      return;
    } catch (const Error& e) {
      message = e.message();
    } catch (const std::bad_alloc&) {
      message = "Out of memory.";
    }
    CaptureError(run, message);
    if (run.try_chain != entry_try && run.try_chain) {
      Recover(run);
      // Going on at the handler is a jump: it stops at a cancel request.
      if (run.cancel.load(std::memory_order_relaxed)) {
        run.cancelled = true;
        return;
      }
      continue;
    }
    RaiseText(message);
  }
}

void ExecuteProc(ScriptRun& run, uint32_t proc, uint32_t static_link) {
  if (!run.unit || proc >= run.unit->procs.size()) RaiseText("Bad function to run");
  const ProcInfo& p = run.unit->procs[proc];
  if (p.native) {
    run.R = kNullCell;
    p.native(run, Args{run.vsp, 0});
    return;
  }
  uint8_t* const fp0 = run.fp;
  Cell* const vsp0 = run.vsp;
  const uint32_t* const pc0 = run.pc;
  TryRecord* const try0 = run.try_chain;
  ResumeRecord* const resume0 = run.resume_chain;
  auto restore = [&]() {
    UnwindTo(run, fp0);
    while (run.try_chain && run.try_chain != try0) {
      TryRecord* t = run.try_chain;
      run.try_chain = t->previous;
      PoolDelete(t);
    }
    CutResume(run, resume0);
    run.fp = fp0;
    run.vsp = vsp0;
    run.pc = pc0;
  };
  // The outermost frame returns to the HALT at word 0.
  EnterProc(run, proc, 0, static_link, 0, 0);
  try {
    Interpret(run);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

Cell CallProcValue(ScriptRun& run, Cell proc, const Cell* args, uint32_t argc) {
  if (proc.type != kProc) RaiseTypeNeeded("proc", run.rt, proc);
  ProcObject* po = run.rt.proc(proc);
  if (po->unit != run.unit || po->proc >= run.unit->procs.size()) RaiseText("Bad function to run");
  return CallProcAt(run, po->proc, po->static_link, args, argc);
}

Cell CallProcAt(ScriptRun& run, uint32_t proc, uint32_t static_link, const Cell* args,
                uint32_t argc) {
  const ProcInfo& p = run.unit->procs[proc];
  CheckArgCount(p, argc);
  Cell* const vsp0 = run.vsp;
  for (uint32_t i = 0; i < argc; ++i) run.Push(args[i]);
  uint8_t* const fp0 = run.fp;
  const uint32_t* const pc0 = run.pc;
  TryRecord* const try0 = run.try_chain;
  run.R = kNullCell;
  try {
    if (p.native) {
      p.native(run, Args{run.vsp, argc});
    } else {
      EnterProc(run, proc, argc, static_link,
                pc0 ? static_cast<uint32_t>(pc0 - run.unit->code.data()) : 0, 0);
      Interpret(run);
    }
  } catch (...) {
    UnwindTo(run, fp0);
    while (run.try_chain && run.try_chain != try0) {
      TryRecord* t = run.try_chain;
      run.try_chain = t->previous;
      PoolDelete(t);
    }
    run.fp = fp0;
    run.vsp = vsp0;
    run.pc = pc0;
    throw;
  }
  if (run.cancelled) UnwindTo(run, fp0);
  run.fp = fp0;
  run.vsp = vsp0;
  run.pc = pc0;
  run.error_pending = false;
  return run.R;
}

namespace {

void RunPhaseProc(ScriptRun& run, uint32_t proc) {
  const ProcInfo& p = run.unit->procs[proc];
  if (p.empty_body || run.cancelled) return;
  ExecuteProc(run, proc, 0);
}

// Ends every run the same way: the object stack emptied and a collection.
struct EndOfRun {
  ScriptRun& run;
  ~EndOfRun() {
    run.rt.CutObjectStack(0);
    run.rt.Collect();
  }
};

}  // namespace

void RunScript(ScriptRun& run, NodeBuilder* builder, CompiledUnit& unit, DataView* data,
               uint64_t range_start, uint64_t range_size, const RunTarget& target, uint32_t flags) {
  run.builder = builder;
  run.unit = &unit;
  run.data = data;
  run.range_start = range_start;
  run.range_size = range_size;
  run.quiet = (flags & kRunQuiet) != 0;
  run.cancelled = false;
  run.error = RunError{};
  run.error_pending = false;
  run.reraising = false;
  run.R = kNullCell;
  run.fp = nullptr;
  run.pc = nullptr;
  run.vsp = reinterpret_cast<Cell*>(run.stack_base());
  EndOfRun end{run};
  try {
    unit.Validate();
    const uint32_t mode = flags & 0x7F;
    if (mode == kRunProcValue) {
      Cell v = target.value;
      if (v.type != kProc) RaiseText("Bad function to run");
      ProcObject* po = run.rt.proc(v);
      if (po->unit != &unit || po->proc >= unit.procs.size() || unit.procs[po->proc].native) {
        RaiseText("Bad function to run");
      }
      if (unit.procs[po->proc].params) RaiseText("proc needs arguments");
      ExecuteProc(run, po->proc, unit.procs[po->proc].depth ? 0 : 0);
    } else if (mode == kRunDescriptor) {
      if (target.descriptor >= unit.procs.size()) RaiseText("Bad function to run");
      ExecuteProc(run, target.descriptor, 0);
    } else if (target.name) {
      std::optional<uint32_t> p = unit.FindProc(target.name);
      if (!p) Raise("no such proc '%s'", target.name);
      if (unit.procs[*p].params) Raise("proc '%s' needs arguments", target.name);
      ExecuteProc(run, *p, 0);
    } else {
      if (flags & kRunInit) {
        for (uint32_t p : unit.init_procs) RunPhaseProc(run, p);
      }
      if ((flags & kRunRoot) && !run.cancelled) {
        if (builder) builder->Begin(run, range_start * 8, range_size * 8);
        if (unit.root_proc) RunPhaseProc(run, *unit.root_proc);
      }
      if ((flags & kRunFinal) && !run.cancelled) {
        for (uint32_t p : unit.final_procs) RunPhaseProc(run, p);
      }
    }
  } catch (const Error& e) {
    if (!run.error_pending) {
      run.error = RunError{};
      run.error.message = e.message();
    }
    run.error_pending = false;
    run.R = kNullCell;  // a failed run has no result
    if (!run.error.reported) ReportError(run);
    throw;
  }
}

std::string FormatErrorReport(const RunError& e) {
  std::string out;
  if (e.in_proc) {
    out += Format("Error at %s, line %d, %s()\n", e.file.c_str(), static_cast<int>(e.line),
                  e.proc.c_str());
    out += e.message;
    out += "\n";
    out += "\n stack trace \n";
    out += "-------------\n";
    for (const TraceLine& t : e.trace) {
      out += Format("%d  ", static_cast<int>(t.depth));
      out += Format("%s()  ", t.proc.c_str());
      out += Format("%s, line ", t.file.c_str());
      out += Format("%d\n", static_cast<int>(t.line));
    }
  } else if (!e.file.empty()) {
    out += Format("Script error at %s, line %d\n", e.file.c_str(), static_cast<int>(e.line));
    out += e.message;
  } else {
    out += "Error: ";
    out += e.message;
  }
  return out;
}

void ReportError(ScriptRun& run) {
  RunError& e = run.error;
  e.reported = true;
  if (!run.output) return;
  ScriptOutput& o = *run.output;
  if (e.in_proc) {
    o.Write(Format("Error at %s, line %d, %s()\n", e.file.c_str(), static_cast<int>(e.line),
                   e.proc.c_str()),
            OutputColour::kError);
    o.Write(e.message + "\n", OutputColour::kMessage);
    o.Write("\n stack trace \n", OutputColour::kNormal);
    o.Write("-------------\n", OutputColour::kNormal);
    for (const TraceLine& t : e.trace) {
      o.Write(Format("%d  ", static_cast<int>(t.depth)), OutputColour::kNormal);
      o.Write(Format("%s()  ", t.proc.c_str()), OutputColour::kError);
      o.Write(Format("%s, line ", t.file.c_str()), OutputColour::kNormal);
      o.Write(Format("%d\n", static_cast<int>(t.line)), OutputColour::kError);
    }
  } else {
    o.Write(FormatErrorReport(e), OutputColour::kError);
  }
}

#endif  // !BL_VM_CHECK_LOCALS

}  // namespace bl::script
