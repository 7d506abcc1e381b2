#include "script/runtime/unit.h"

#include <vector>

#include "base/error.h"
#include "script/runtime/class_numbers.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operator_list.h"

namespace bl::script {

namespace {

// Calls fn(letter, value) for each operand of the instruction at `at` that
// has a word or a half word, in layout order.
template <typename Fn>
void ForEachOperand(const OpInfo& info, const uint32_t* at, Fn&& fn) {
  OperandReader operands(at);
  for (const char* l = info.layout; *l; ++l) {
    const OperandSize size = OperandSizeOf(*l);
    if (size == OperandSize::kHalf) fn(*l, operands.Half());
    if (size == OperandSize::kWord) fn(*l, operands.Word());
  }
}

// The value of a stack count of the list for the instruction at `at`.
uint64_t CountAt(const StackCount& count, const OpInfo& info, const uint32_t* at) {
  uint64_t n = count.fixed;
  if (count.operands == 0) return n;
  const uint32_t b1 = WordB1(at[0]);
  if (count.operands & kStackB1) n += b1;
  if (count.operands & kStackB1Set) n += b1 != 0 ? 1 : 0;
  if (count.operands & kStackWriteCount) n += b1 != 0 ? b1 : 1;
  if (count.operands & (kStackArgCount | kStackDropCells)) {
    bool seen_count = false, seen_word = false;
    ForEachOperand(info, at, [&](char letter, uint32_t value) {
      if (letter == 'c' && (count.operands & kStackArgCount) && !seen_count) {
        seen_count = true;
        n += value;
      } else if (letter == 'W' && (count.operands & kStackDropCells) && !seen_word) {
        // A byte count of part of a cell is refused as the machine refuses it.
        if (value & 7) Raise("bad instruction %d", static_cast<int>(kWordOpcode(at[0])));
        seen_word = true;
        n += value / 8;
      }
    });
  }
  return n;
}

}  // namespace

CompiledUnit::CompiledUnit(ScriptRuntime& runtime) : rt(runtime) {
  code.push_back(MakeWord0(OP_HALT, 0, 0));
  rt.AddRoots(this);
}

CompiledUnit::~CompiledUnit() {
  rt.RemoveRoots(this);
}

uint32_t CompiledUnit::AddName(std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<uint32_t>(i);
  }
  names.emplace_back(name);
  return static_cast<uint32_t>(names.size() - 1);
}

uint32_t CompiledUnit::AddCell(Cell c) {
  cells.push_back(c);
  return static_cast<uint32_t>(cells.size() - 1);
}

uint32_t CompiledUnit::AddConstant(Cell c) {
  if (c.is_heap()) rt.object(c)->is_const = 1;
  return AddCell(c);
}

std::optional<uint32_t> CompiledUnit::FindProc(std::string_view name) const {
  for (size_t i = 0; i < procs.size(); ++i) {
    if (procs[i].name == name) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

void CompiledUnit::MarkRoots(ScriptRuntime& runtime) {
  for (const Cell& c : cells) runtime.MarkCell(c);
  for (const SwitchTable& s : switches) {
    for (const auto& b : s.buckets) {
      for (const auto& c : b) runtime.MarkCell(c.label);
    }
    for (const auto& r : s.ranges) {
      runtime.MarkCell(r.low);
      runtime.MarkCell(r.high);
    }
  }
  runtime.MarkCell(methods);
}

void CompiledUnit::Validate() const {
  const size_t size = code.size();
  if (size == 0 || kWordOpcode(code[0]) != OP_HALT) RaiseText("bad instruction block");
  std::vector<bool> start(size, false);
  std::vector<uint32_t> targets;
  size_t pc = 0;
  uint32_t last_op = OP_HALT;
  while (pc < size) {
    start[pc] = true;
    const uint32_t w0 = code[pc];
    const uint32_t op = kWordOpcode(w0);
    last_op = op;
    if (op >= kOpcodeCount) {  // raises when it runs
      ++pc;
      continue;
    }
    const OpInfo& info = kOpInfo[op];
    const size_t words = info.length / 4;
    auto bad = [&]() { Raise("bad instruction %d", static_cast<int>(op)); };
    if (pc + words > size) bad();
    OperandReader operands(&code[pc]);
    auto word = [&] { return operands.Word(); };
    auto half_word = [&]() -> uint32_t { return operands.Half(); };
    for (const char* l = info.layout; *l; ++l) {
      switch (*l) {
        case 'y':
          if (WordB1(w0) > kLastImmediate) bad();
          break;
        case 't':
          if (WordB1(w0) >= kStorageTypeCount) bad();
          break;
        case 'b':
        case 'a':
        case 's':
          break;
        case 'R':  // the record is the rest of the instruction
          break;
        case 'T':
          targets.push_back(word());
          break;
        case 'C':
          if (word() >= cells.size()) bad();
          break;
        case 'U':
          if (word() >= kUnaryCount) bad();
          break;
        case 'B':
          if (word() >= kBinaryCount) bad();
          break;
        case 'S':
          if (word() >= switches.size()) bad();
          break;
        case 'P':
          if (word() >= procs.size()) bad();
          break;
        case 'N':
          if (word() >= names.size()) bad();
          break;
        case 'K':
          if (word() >= kClassCount) bad();
          break;
        case 'D':
          if (word() >= structs.size()) bad();
          break;
        case 'n':
          if (half_word() >= names.size()) bad();
          break;
        case 'L': {
          // A local displacement: whole cells, never inside the frame record.
          int32_t d = static_cast<int32_t>(word());
          if ((d & 7) != 0 || (d > -24 && d <= 0)) bad();
          break;
        }
        case 'l': {
          int32_t d = static_cast<int16_t>(half_word());
          if ((d & 7) != 0 || (d > -24 && d <= 0)) bad();
          break;
        }
        case 'v':
        case 'c':
        case 'i':
        case 'h':
          half_word();
          break;
        default:
          word();
          break;  // I, W
      }
    }
    pc += words;
  }
  if (last_op != OP_HALT && last_op != OP_JUMP && last_op != OP_RETURN &&
      last_op != OP_RETURN_VALUE && last_op != OP_RETURN_LOCAL && last_op != OP_BRANCH &&
      last_op != OP_RERAISE) {
    RaiseText("bad instruction block: it does not end with a jump, a return or HALT");
  }
  auto check_target = [&](uint32_t t) {
    if (t >= size || !start[t]) Raise("bad jump target %u", t);
  };
  for (uint32_t t : targets) check_target(t);
  for (const SwitchTable& s : switches) {
    for (const auto& b : s.buckets) {
      for (const auto& c : b) check_target(c.target);
    }
    for (const auto& r : s.ranges) check_target(r.target);
    check_target(s.default_target);
  }
  for (const ProcInfo& p : procs) {
    if (!p.native) check_target(p.entry);
  }
  starts.assign(start.begin(), start.end());
  locals_proven = false;  // and so it stays when the walk raises
  StackDepths(&locals_proven);
}

std::vector<uint32_t> CompiledUnit::StackDepths(bool* proven_out) const {
  // One walk from every proc entry (the top level is a proc too): each
  // instruction gets its depth from the first way that reaches it, every
  // other way must bring the same depth, so each instruction is handled once.
  // A call's callee runs in a frame of its own and its return comes back to
  // the instruction after the call, so every way inside one proc keeps its
  // frame: the walk also gives each instruction the proc it runs in.
  const size_t size = code.size();
  std::vector<uint32_t> depth(size, kUnknownDepth);
  std::vector<uint32_t> work;
  // Frames name their proc in 16 bits.
  bool proven = proven_out != nullptr && procs.size() <= 0x10000;
  std::vector<uint32_t> owner(proven ? size : 0, kUnknownDepth);
  auto reach = [&](uint32_t pc, uint64_t d, uint32_t proc) {
    if (pc >= size || d >= kUnknownDepth) Raise("bad stack depth at %u", pc);
    if (depth[pc] == kUnknownDepth) {
      depth[pc] = static_cast<uint32_t>(d);
      work.push_back(pc);
      if (proven) owner[pc] = proc;
    } else if (depth[pc] != d) {
      Raise("bad stack depth at %u", pc);
    } else if (proven && owner[pc] != proc) {
      proven = false;  // code that two procs share
    }
  };
  // A local displacement inside the frame of `p`: one of its locals, or one
  // of its declared parameters (a call brings at least that many).
  auto in_frame = [](const ProcInfo& p, int32_t d) {
    return d > 0 ? d <= static_cast<int64_t>(8) * p.locals
                 : d <= -24 && d >= -16 - static_cast<int64_t>(8) * p.params;
  };
  for (uint32_t i = 0; i < procs.size(); ++i) {
    if (!procs[i].native) reach(procs[i].entry, 0, i);
  }
  while (!work.empty()) {
    const uint32_t pc = work.back();
    work.pop_back();
    const uint32_t op = kWordOpcode(code[pc]);
    if (op >= kOpcodeCount) continue;  // raises when it runs: nothing follows
    const OpInfo& info = kOpInfo[op];
    const StackEffect& e = info.stack;
    const uint32_t* at = &code[pc];
    const uint32_t proc = proven ? owner[pc] : 0;
    if (proven) {
      if (e.fall.edge == StackEdge::kUnknown) proven = false;
      // A call (a count and a proc) must bring the callee's parameters.
      uint32_t argc = UINT32_MAX;  // no count: no call
      if (!LocalsOfOuterFrame(info)) {
        ForEachOperand(info, at, [&](char letter, uint32_t value) {
          if (letter == 'L' && !in_frame(procs[proc], static_cast<int32_t>(value))) proven = false;
          if (letter == 'l' && !in_frame(procs[proc], static_cast<int16_t>(value))) proven = false;
          if (letter == 'c') argc = value;
          if (letter == 'P' && !procs[value].native && argc < procs[value].params) proven = false;
        });
      }
    }
    const uint64_t pops = CountAt(e.pops, info, at);
    if (pops > depth[pc]) Raise("bad stack depth at %u", pc);  // below the frame's floor
    const uint64_t left = depth[pc] - pops;
    if (e.fall.edge == StackEdge::kCount)
      reach(pc + info.length / 4, left + CountAt(e.fall.pushes, info, at), proc);
    if (!e.targets || e.jump.edge != StackEdge::kCount) continue;
    const uint64_t jumped = left + CountAt(e.jump.pushes, info, at);
    ForEachOperand(info, at, [&](char letter, uint32_t value) {
      if (letter == 'T') reach(value, jumped, proc);
      if (letter != 'S' || value >= switches.size()) return;
      const SwitchTable& s = switches[value];
      for (const auto& b : s.buckets) {
        for (const auto& c : b) reach(c.target, jumped, proc);
      }
      for (const auto& r : s.ranges) reach(r.target, jumped, proc);
      reach(s.default_target, jumped, proc);
    });
  }
  if (proven_out) *proven_out = proven;
  return depth;
}

}  // namespace bl::script
