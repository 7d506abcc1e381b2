// The built-in table that the compiler resolves names against: the
// library's two tables, then the helpers of the compiler's own constructs
// (print, field lookups, foreach over nodes).
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "script/compiler/compilation.h"
#include "script/compiler/name_index.h"
#include "script/runtime/classes.h"
#include "script/runtime/library.h"
#include "script/runtime/node_builder.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"
#include "script/runtime/vm.h"

namespace bl::script {
namespace {

constexpr uint32_t kAnyArgs = 0xFF;
constexpr uint32_t Argc(uint32_t n) {
  return n << 8;
}

// The text that print shows for a value.
void AppendValue(ScriptRun& run, Cell v, std::string* out) {
  if (v.type == kNode && run.builder) {
    Cell value = run.builder->Value(run, v.payload);
    if (value.type != kNull && value.type != kNode) {
      AppendValue(run, value, out);
      return;
    }
    *out += run.builder->NodeName(v.payload);
    return;
  }
  if (v.type == kHex) {
    HexObject* h = run.rt.hex(v);
    uint64_t n = h->length < 64 ? h->length : 64;
    std::string bytes(n, '\0');
    if (n) h->view->ReadBytes(h->offset, bytes.data(), n);
    for (size_t i = 0; i < bytes.size(); ++i) {
      *out += Format(i ? " %02X" : "%02X", static_cast<uint8_t>(bytes[i]));
    }
    if (h->length > n) *out += " ...";
    return;
  }
  if (!AppendText(run, v, out)) *out += run.rt.NameOf(v);
}

// print[target]: null is the script's output; an array gets the line as a
// new last element (without its line break); an object of another class gets it through its "write"
// method (the file objects of the built-in library).
void PrintTo(ScriptRun& run, Cell target, const std::string& text) {
  if (target.type == kNull) {
    WriteOutput(run, text);
    return;
  }
  if (target.type != kHandle) RaiseTypeNeeded("file", run.rt, target);
  HandleObject* h = run.rt.handle(target);
  HoldCollector hold(run.rt);
  if (h->cls == &kArrayClass) {
    if (h->is_const) Raise("Cannot modify const %s", run.rt.NameOf(target));
    std::string_view v(text);
    if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
    static_cast<ArrayObject*>(h)->items.push_back(run.rt.NewString(v));
    return;
  }
  Cell arg = run.rt.NewString(text);
  if (!h->cls->call || !h->cls->call(run, h, "write", &arg, 1)) {
    RaiseTypeNeeded("file", run.rt, target);
  }
}

void Print(ScriptRun& run, Args args) {
  if (args.count == 0) return;
  const uint32_t options = args[0].payload;
  uint32_t first = (options & 0x10000) ? 2 : 1;
  std::string text;
  for (uint32_t i = first; i < args.count; ++i) AppendValue(run, args[i], &text);
  if (!(options & 0x2000)) text += "\n";
  if (options & 0x10000) {
    PrintTo(run, args[1], text);
    return;
  }
  WriteOutput(run, text);
}

// The value of a field used as an operand; anything else is itself.
void ValueOf(ScriptRun& run, Args args) {
  Cell v = args[0];
  run.R = v.type == kNode && run.builder ? run.builder->Value(run, v.payload) : v;
}

// A field by its name: in the current container, else in the containers
// around it, the nearest first.
Cell FieldNamed(ScriptRun& run, Cell name) {
  if (!run.builder || name.type != kString) return kNullCell;
  std::string n(run.rt.string(name)->view());
  // The open containers, innermost first (the tree's selectors from
  // kOpenContainerSelector on), else the current node's parents.
  for (uint32_t k = 0;; ++k) {
    Cell node = run.builder->LastNode(run, kOpenContainerSelector + k);
    if (node.type != kNode) break;
    Cell m = run.builder->GetMember(run, node.payload, n);
    if (m.type == kNode) return m;
  }
  return kNullCell;
}

void FindField(ScriptRun& run, Args args) {
  run.R = FieldNamed(run, args[0]);
}

void FieldValue(ScriptRun& run, Args args) {
  Cell v = FieldNamed(run, args[0]);
  run.R = v.type == kNode ? run.builder->Value(run, v.payload) : v;
}

// What foreach visits: a node gives an array of its children (the values of
// the elements for an array of fixed-size elements); anything else itself.
void Iterable(ScriptRun& run, Args args) {
  Cell v = args[0];
  if (v.type != kNode || !run.builder) {
    run.R = v;
    return;
  }
  NodeBuilder& b = *run.builder;
  Cell count = b.GetAttr(run, v.payload, 13);  // @count
  const uint32_t n = count.type == kInt && count.as_int() > 0 ? count.payload : 0;
  const bool fixed = n > 0 && b.GetAttr(run, v.payload, 20).type != kNode;  // no @first
  HoldCollector hold(run.rt);
  Cell array = NewArray(run.rt, n);
  auto* items = static_cast<ArrayObject*>(run.rt.handle(array));
  for (uint32_t i = 0; i < n; ++i) {
    Cell e = b.GetElement(run, v.payload, Cell::Uint(i));
    items->items[i] = fixed && e.type == kNode ? b.Value(run, e.payload) : e;
  }
  run.R = array;
}

void FileSize(ScriptRun& run, Args) {
  run.R = run.rt.NewLong(static_cast<int64_t>(run.range_size));
}

void CurrentOffset(ScriptRun& run, Args) {
  uint64_t bit = run.builder ? run.builder->CurrentBitPosition() : 0;
  run.R = run.rt.NewLong(static_cast<int64_t>(bit / 8));
}

// The library's core and interface tables, then the helpers that the
// compiler itself calls (print, field lookups, foreach over nodes).
std::vector<BuiltinEntry> MakeTable() {
  std::vector<BuiltinEntry> table = CoreBuiltins();
  const std::vector<BuiltinEntry>& ui = InterfaceBuiltins();
  table.insert(table.end(), ui.begin(), ui.end());
  const BuiltinEntry helpers[] = {
      {"print", Print, 0, Argc(kAnyArgs)},          {"ValueOf", ValueOf, 0, Argc(1)},
      {"FindField", FindField, 0, Argc(1)},         {"FieldValue", FieldValue, 0, Argc(1)},
      {"Iterable", Iterable, 0, Argc(1)},           {"FileSize", FileSize, 0, Argc(0)},
      {"CurrentOffset", CurrentOffset, 0, Argc(0)},
  };
  table.insert(table.end(), std::begin(helpers), std::end(helpers));
  return table;
}

const std::vector<BuiltinEntry> kTable = MakeTable();

}  // namespace

const std::vector<BuiltinEntry>& BuiltinTable() {
  return kTable;
}

int FindBuiltin(std::string_view name) {
  // Every global a script declares is checked against the table: a hash of
  // the names (the first entry of a name wins).
  static const NameIndex kIndex = [] {
    NameIndex index;
    for (size_t i = 0; i < kTable.size(); ++i) {
      bool added = false;
      index.FindOrAdd(kTable[i].name, static_cast<uint32_t>(i), &added);
    }
    return index;
  }();
  const uint32_t entry = kIndex.Find(name);
  return entry == NameIndex::kAbsent ? -1 : static_cast<int>(kIndex.value(entry));
}

int BuiltinArgCount(const BuiltinEntry& entry) {
  uint32_t n = (entry.flags >> 8) & 0xFF;
  return n == kAnyArgs ? -1 : static_cast<int>(n);
}

}  // namespace bl::script
