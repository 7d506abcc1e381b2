#include "script/runtime/unit.h"

#include <vector>

#include "base/error.h"
#include "script/runtime/class_numbers.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operator_list.h"

namespace bl::script {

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
}

}  // namespace bl::script
