#include "harness.h"

#include <cstdlib>

#include "base/error.h"
#include "base/format.h"

namespace bl::script::testing {

void RecordingBuilder::Begin(ScriptRun&, uint64_t start_bit, uint64_t size_bits) {
  log.push_back(Format("begin %llu %llu", static_cast<unsigned long long>(start_bit),
                       static_cast<unsigned long long>(size_bits)));
}

bool RecordingBuilder::CreateNode(ScriptRun& run, uint8_t opcode, const NodeDecl& decl,
                                  const Cell* operand) {
  ++nodes;
  std::string entry = Format("create %s kind=%u name=%s", kOpInfo[opcode].name, decl.kind(),
                             std::string(run.Name(decl.name())).c_str());
  if (operand) {
    entry += " operand=";
    entry += Describe(run, *operand);
  }
  if (decl.size()) entry += Format(" size=%u", decl.size());
  log.push_back(entry);
  if (!decl.leaf()) {
    if (level >= 31) RaiseText("tree stack overflow");
    ++level;
    return true;
  }
  return false;
}

void RecordingBuilder::CloseNode(ScriptRun&, int32_t kind) {
  log.push_back(Format("close %d", kind));
  if (level) --level;
}

void RecordingBuilder::CutBack(ScriptRun&, uint32_t to) {
  if (level > to) {
    log.push_back(Format("cut %u->%u", level, to));
    level = to;
  }
}

std::string RecordingBuilder::NodeName(uint32_t node) const {
  return Format("n%u", node);
}

Cell RecordingBuilder::LastNode(ScriptRun& run, uint32_t selector) {
  if (nodes == 0) return NodeBuilder::LastNode(run, selector);
  return Cell::Node(nodes + selector);
}

Cell RecordingBuilder::GetMember(ScriptRun&, uint32_t node, std::string_view name) {
  log.push_back(Format("member %u %s", node, std::string(name).c_str()));
  return Cell::Node(node + 100);
}

Cell RecordingBuilder::GetAttr(ScriptRun& run, uint32_t node, uint32_t attr) {
  if (attr == kAttrType) return run.rt.NewString("int_node");
  return Cell::Int(static_cast<int32_t>(node * 100 + attr));
}

void RecordingBuilder::SetAttr(ScriptRun& run, uint32_t node, int32_t attr, Cell value) {
  log.push_back(Format("set %u @%d = %s", node, attr, Describe(run, value).c_str()));
}

Cell RecordingBuilder::GetElement(ScriptRun& run, uint32_t node, Cell index) {
  log.push_back(Format("element %u %s", node, Describe(run, index).c_str()));
  return Cell::Node(node + 1);
}

Cell RecordingBuilder::Offset(ScriptRun&, uint32_t node, int64_t delta) {
  int64_t n = static_cast<int64_t>(node) + delta;
  return n >= 1 && n <= 50 ? Cell::Node(static_cast<uint32_t>(n)) : kNullCell;
}

Cell RecordingBuilder::GetCurrentAttr(ScriptRun&, uint32_t) {
  return current_attr;
}

void RecordingBuilder::SetCurrentAttr(ScriptRun& run, uint32_t attr, Cell value) {
  log.push_back(Format("current @%u = %s", attr, Describe(run, value).c_str()));
  current_attr = value;
}

void RecordingBuilder::ListAppend(ScriptRun& run, uint32_t entry, Cell value) {
  log.push_back(Format("list %u %s", entry, Describe(run, value).c_str()));
}

void RecordingBuilder::DeclAttach(ScriptRun& run, uint32_t decl, uint32_t entry, Cell value) {
  log.push_back(Format("attach %u %u %s", decl, entry, Describe(run, value).c_str()));
}

void RecordingBuilder::SetValueList(ScriptRun& run, Cell node, uint32_t list) {
  if (node.type != kNode) NodeBuilder::SetValueList(run, node, list);
  log.push_back(Format("vlist %u %u", node.payload, list));
}

int RecordingBuilder::NextBitstreamBit(ScriptRun&) {
  if (bits.empty()) return -1;
  int b = bits.front();
  bits.erase(bits.begin());
  return b;
}

namespace {

struct TestObject : HandleObject {
  Cell value;
  Cell extra;
};

Cell TestGetDefault(ScriptRun&, HandleObject* self) {
  return static_cast<TestObject*>(self)->value;
}
void TestSetDefault(ScriptRun&, HandleObject* self, Cell v) {
  static_cast<TestObject*>(self)->value = v;
}
Cell TestGetMember(ScriptRun&, HandleObject* self, std::string_view name) {
  return name == "value" ? static_cast<TestObject*>(self)->value : kNullCell;
}
void TestSetMember(ScriptRun&, HandleObject* self, std::string_view name, Cell v) {
  if (name == "value") static_cast<TestObject*>(self)->value = v;
}
void TestMark(ScriptRuntime& rt, HandleObject* self) {
  rt.MarkCell(static_cast<TestObject*>(self)->value);
  rt.MarkCell(static_cast<TestObject*>(self)->extra);
}
// Operator methods: "+()" adds to the default value.
bool TestCall(ScriptRun& run, HandleObject* self, std::string_view name, Cell* args,
              uint32_t argc) {
  if (name == "+()" && argc == 1) {
    Cell v = static_cast<TestObject*>(self)->value;
    ApplyBinary(run, kAdd, &v, &args[0]);
    run.R = v;
    return true;
  }
  return false;
}

// Typed access of the file instructions: a read answers int 7, a write is taken.
bool TestFileCall(ScriptRun& run, HandleObject*, std::string_view name, Cell*, uint32_t) {
  if (name == "read") run.R = Cell::Int(7);
  return name == "read" || name == "write";
}
const HandleClass kTestFileClass = {"file",   nullptr,      nullptr, nullptr, nullptr,
                                    nullptr,  TestFileCall, nullptr, nullptr, nullptr,
                                    TestMark, nullptr,      nullptr};

void BuiltinSum(ScriptRun& run, Args a) {
  Cell v = a[0];
  ApplyBinary(run, kAdd, &v, &a[1]);
  run.R = v;
}
void BuiltinSuspend(ScriptRun& run, Args a) {
  uint32_t here = static_cast<uint32_t>(run.pc - run.unit->code.data());
  run.PushResume(here + 3, a[0].payload, a[1]);
  run.R = a[2];
}
void BuiltinNewBox(ScriptRun& run, Args a) {
  auto* o =
      static_cast<TestObject*>(run.rt.AllocateObject(sizeof(TestObject), kHandle, kHandleKind));
  o->cls = &kTestClass;
  o->value = a[0];
  run.R = Cell{kHandle, o->id};
}
void BuiltinNewFile(ScriptRun& run, Args) {
  auto* o =
      static_cast<TestObject*>(run.rt.AllocateObject(sizeof(TestObject), kHandle, kHandleKind));
  o->cls = &kTestFileClass;
  run.R = Cell{kHandle, o->id};
}
void BuiltinCancel(ScriptRun& run, Args) {
  run.cancel = true;
}
void BuiltinFail(ScriptRun& run, Args a) {
  RaiseText(a[0].type == kString ? std::string(run.rt.string(a[0])->view()) : std::string());
}

}  // namespace

const HandleClass kTestClass = {"uhandle", TestGetMember, TestSetMember,  nullptr,        nullptr,
                                nullptr,   TestCall,      TestGetDefault, TestSetDefault, nullptr,
                                TestMark,  nullptr,       nullptr};

std::string Describe(ScriptRun& run, Cell c) {
  ScriptRuntime& rt = run.rt;
  switch (c.type) {
    case kNull:
      return "null";
    case kBoolean:
      return c.payload ? "boolean true" : "boolean false";
    case kInt:
      return Format("int %d", c.as_int());
    case kUint:
      return Format("uint %u", c.payload);
    case kNode:
      return Format("node %u", c.payload);
    case kLong:
      return Format("long %lld", static_cast<long long>(rt.box(c)->i));
    case kUlong:
      return Format("ulong %llu", static_cast<unsigned long long>(rt.box(c)->u));
    case kDouble:
      return Format("double %g", rt.box(c)->d);
    case kHex:
      return Format("hex %llu+%llu", static_cast<unsigned long long>(rt.hex(c)->offset),
                    static_cast<unsigned long long>(rt.hex(c)->length));
    case kString: {
      std::string out = "string ";
      out += rt.string(c)->view();
      return out;
    }
    case kProc:
      return "proc";
    case kHandle: {
      HandleObject* h = rt.handle(c);
      if (h->cls == &kArrayClass) {
        std::string out = "array [";
        auto* a = static_cast<ArrayObject*>(h);
        for (size_t i = 0; i < a->items.size(); ++i) {
          if (i) out += ", ";
          out += Describe(run, a->items[i]);
        }
        out += "]";
        return out;
      }
      return std::string(h->cls->name);
    }
    default:
      return "bad cell";
  }
}

StackDepthCheck::StackDepthCheck(ScriptRun& run, const CompiledUnit& unit)
    : seen(kOpcodeCount, false), run_(run), unit_(unit) {
  run_.step_check = [this](uint32_t pc, int64_t depth) {
    // The block may grow after the check starts (the harness assembles before
    // each run): the depths are taken again for a block of another size.
    if (code_size_ != unit_.code.size()) {
      depths_ = unit_.StackDepths();
      code_size_ = unit_.code.size();
    }
    auto name = [&](uint32_t at) {
      const uint32_t op = kWordOpcode(unit_.code[at]);
      return op < kOpcodeCount ? kOpInfo[op].name : "?";
    };
    const uint32_t previous = last_pc_;
    last_pc_ = pc;
    if (pc >= depths_.size() || depths_[pc] == CompiledUnit::kUnknownDepth) return;
    // A RESUME instruction goes on where its record says, with a depth the
    // table cannot know (the machine checks that code as it runs).
    const uint32_t previous_op = kWordOpcode(unit_.code[previous]);
    if (previous_op < kOpcodeCount && kOpInfo[previous_op].stack.fall.edge == StackEdge::kUnknown) {
      return;
    }
    // The outermost return lands on the HALT at word 0 with no frame left,
    // whatever depth a jump to that word would bring.
    if (pc == 0 && previous_op < kOpcodeCount &&
        kOpInfo[previous_op].stack.fall.edge == StackEdge::kNone) {
      return;
    }
    const uint32_t op = kWordOpcode(unit_.code[pc]);
    ++checked;
    if (op < kOpcodeCount) seen[op] = true;
    if (depth != depths_[pc] && faults.size() < 20) {
      faults.push_back(Format("word %u (%s) after word %u (%s): depth %lld, the table says %u", pc,
                              name(pc), previous, name(previous), static_cast<long long>(depth),
                              depths_[pc]));
    }
  };
}

StackDepthCheck::~StackDepthCheck() {
  run_.step_check = nullptr;
}

Harness::Harness(int stress, uint32_t stack_bytes) : stack_bytes_(stack_bytes) {
  if (stress < 0) stress = std::getenv("BYTELOOM_GC_STRESS") != nullptr;
  rt.SetStress(stress != 0);
  unit.builtins = {{"sum", BuiltinSum, 0, 2 << 8},       {"suspend", BuiltinSuspend, 0, 3 << 8},
                   {"newbox", BuiltinNewBox, 0, 1 << 8}, {"cancel", BuiltinCancel, 0, 0},
                   {"fail", BuiltinFail, 0, 1 << 8},     {"newfile", BuiltinNewFile, 0, 0}};
  data.bytes() = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFE, 0x80, 0x00};
  run.output = &output;
  run.write_sink = [this](std::string_view bytes) { written += bytes; };
}

void (*stack_fault_sink)(const std::string& fault) = nullptr;

Harness::~Harness() {
  if (!stack_fault_sink || !stack_check) return;
  for (const std::string& f : stack_check->faults) stack_fault_sink(f);
}

void Harness::Load(const std::string& text) {
  Assemble(unit, text);
}

std::string Harness::Call(const std::string& text, const char* proc) {
  std::string result;
  std::string message;
  bool ok = Guard(
      [&] {
        Load(text);
        RunTarget target;
        target.name = proc;
        RunScript(run, &builder, unit, &data, 0, data.bytes().size(), target, 0);
        result = Describe(run, run.R);
      },
      &message);
  if (ok) return result;
  std::string out = "error: ";
  out += message;
  return out;
}

std::string Harness::RunFlags(const std::string& text, uint32_t flags) {
  std::string result;
  std::string message;
  bool ok = Guard(
      [&] {
        Load(text);
        RunScript(run, &builder, unit, &data, 0, data.bytes().size(), RunTarget{}, flags);
        result = Describe(run, run.R);
      },
      &message);
  if (ok) return result;
  std::string out = "error: ";
  out += message;
  return out;
}

void Harness::LoadBlock(const std::vector<uint32_t>& words, uint32_t locals) {
  unit.code = {MakeWord0(OP_HALT, 0, 0)};
  unit.code.insert(unit.code.end(), words.begin(), words.end());
  unit.code.push_back(MakeWord0(OP_RETURN, 0, 1));
  unit.cells = {Cell::Int(1), rt.NewString("s"), kNullCell, rt.NewDouble(2)};
  unit.names = {"test.ds", "x", "y"};
  unit.structs.push_back(StructDecl{"pt", {"x", "y"}});
  ProcInfo p;
  p.name = "main";
  p.entry = 1;
  p.locals = locals;
  unit.procs.push_back(p);
  unit.procs.push_back(p);
  SwitchTable s;
  s.buckets.resize(2);
  unit.switches.push_back(s);
}

}  // namespace bl::script::testing
