// The per-type operation tables, the method tables of strings, numbers and
// arrays, and the runtime's own handle classes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/hash.h"
#include "script/runtime/classes.h"
#include "script/runtime/operators.h"
#include "script/runtime/runtime.h"
#include "script/runtime/vm.h"

namespace bl::script {
namespace {

// ---- default behaviours ---------------------------------------------------

void MarkNothing(ScriptRuntime&, Cell) {}
void MarkImmediate(ScriptRuntime&, Cell) {
  RaiseText("bad_mark");
}
void MarkHandle(ScriptRuntime& rt, Cell c) {
  HandleObject* h = rt.handle(c);
  if (h->cls->mark) h->cls->mark(rt, h);
}

bool NotIterable(ScriptRun& run, Cell v, Cell*) {
  Raise("Cannot iterate '%s'", run.rt.NameOf(v));
}
void NoMethod(ScriptRun& run, Cell* self, std::string_view name, Cell*, uint32_t) {
  Raise("no method '%s' for type '%s'", std::string(name).c_str(), run.rt.NameOf(*self));
}
Cell NoMember(ScriptRun&, Cell, std::string_view) {
  return kNullCell;
}
Cell DefaultGetAttr(ScriptRun& run, Cell v, uint32_t attr) {
  if (attr == kAttrType) return run.rt.NewString(run.rt.NameOf(v));
  Raise("Cannot get %s.@%s", run.rt.NameOf(v),
        attr < kAttributeCount ? kAttributeNames[attr] : Format("%u", attr).c_str());
}
Cell DefaultGetElement(ScriptRun& run, Cell v, Cell index) {
  Raise("Illegal: get %s[%s]", run.rt.NameOf(v), run.rt.NameOf(index));
}
void DefaultSetMember(ScriptRun& run, Cell v, std::string_view name, Cell) {
  Raise("Cannot set '%s'.%s", run.rt.NameOf(v), std::string(name).c_str());
}
std::string AttrName(int32_t attr) {
  if (attr < 0) return "-1";
  if (static_cast<uint32_t>(attr) < kAttributeCount) return kAttributeNames[attr];
  return Format("%d", attr);
}
void DefaultSetAttr(ScriptRun& run, Cell v, int32_t attr, Cell) {
  Raise("Cannot set '%s'.%s", run.rt.NameOf(v), AttrName(attr).c_str());
}
void DefaultSetElement(ScriptRun& run, Cell v, Cell index, Cell) {
  Raise("Illegal: set %s[%s]", run.rt.NameOf(v), run.rt.NameOf(index));
}
Cell NoDefault(ScriptRun& run, Cell v) {
  Raise("No default value for type '%s'", run.rt.NameOf(v));
}
void NoSetDefault(ScriptRun& run, Cell v, Cell) {
  Raise("Cannot set default value of type '%s'", run.rt.NameOf(v));
}
Cell SameCell(ScriptRun&, Cell v) {
  return v;
}

[[noreturn]] void RaiseConst(ScriptRun& run, Cell v) {
  Raise("Cannot modify const %s", run.rt.NameOf(v));
}

// ---- method tables ------------------------------------------------------

using MethodFn = void (*)(ScriptRun& run, Cell self, Cell* args, uint32_t argc);
inline constexpr uint32_t kOptionalArg = 0x100;  // the last argument may be left out
inline constexpr uint32_t kManyArgs = 0x200;     // one or more arguments
struct MethodRecord {
  const char* name;
  MethodFn fn;
  uint32_t flags;  // low byte: arguments
  uint32_t hash;
};

std::string_view StringOf(ScriptRun& run, Cell c) {
  return run.rt.string(c)->view();
}
void ReturnString(ScriptRun& run, std::string_view s) {
  run.R = run.rt.NewString(s);
}

int64_t IntArg(ScriptRun& run, Cell c, const char* role) {
  return SmallIntegerArgument(run, c, role);
}

void StrUpper(ScriptRun& run, Cell self, Cell*, uint32_t) {
  std::string s(StringOf(run, self));
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ReturnString(run, s);
}
void StrLower(ScriptRun& run, Cell self, Cell*, uint32_t) {
  std::string s(StringOf(run, self));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ReturnString(run, s);
}
void StrReverse(ScriptRun& run, Cell self, Cell*, uint32_t) {
  std::string s(StringOf(run, self));
  std::reverse(s.begin(), s.end());
  ReturnString(run, s);
}
}  // namespace

// Wildcards: "*" any run of bytes, "?" one byte (case-sensitive).
bool WildMatch(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
namespace {

void StrWildcmp(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  if (args[0].type != kString) RaiseTypeNeeded("string", run.rt, args[0]);
  run.R = Cell::Bool(WildMatch(StringOf(run, self), StringOf(run, args[0])));
}
void StrTrim(ScriptRun& run, Cell self, Cell*, uint32_t) {
  std::string_view s = StringOf(run, self);
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  ReturnString(run, std::string(s.substr(b, e - b)));
}
void StrSubstr(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  std::string_view s = StringOf(run, self);
  int64_t start = IntArg(run, args[0], "start");
  int n = static_cast<int>(s.size());
  if (start < 0 || start > n) Raise("start (%d) out of range (%d)", static_cast<int>(start), n);
  int64_t length = IntArg(run, args[1], "length");
  if (length < 0 || start + length > n) {
    Raise("length (%d) out of range (%d)", static_cast<int>(length), n);
  }
  std::string out(s.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
  ReturnString(run, out);
}
void StrStrchr(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  std::string_view s = StringOf(run, self);
  int64_t start = IntArg(run, args[0], "start");
  int n = static_cast<int>(s.size());
  if (start < 0 || start > n) Raise("start (%d) out of range (%d)", static_cast<int>(start), n);
  int64_t ch = IntArg(run, args[1], "character");
  size_t at = s.find(static_cast<char>(ch), static_cast<size_t>(start));
  run.R = Cell::Int(at == std::string_view::npos ? -1 : static_cast<int32_t>(at));
}
void StrAdjust(ScriptRun& run, Cell self, Cell* args, bool left) {
  std::string s(StringOf(run, self));
  int64_t width = IntArg(run, args[0], "width");
  if (width > static_cast<int64_t>(pool::kMaxRequest)) RaiseText("out of memory");
  if (width > static_cast<int64_t>(s.size())) {
    std::string pad(static_cast<size_t>(width) - s.size(), ' ');
    s = left ? s + pad : pad + s;
  }
  ReturnString(run, s);
}
void StrAdjustLeft(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  StrAdjust(run, self, args, true);
}
void StrAdjustRight(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  StrAdjust(run, self, args, false);
}
// UTF-16LE text to 8-bit text: characters below 256 are kept, others become "?".
void StrAnsi(ScriptRun& run, Cell self, Cell* args, uint32_t argc) {
  if (argc > 0) IntArg(run, args[0], "code page");
  std::string_view s = StringOf(run, self);
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    unsigned u = static_cast<unsigned char>(s[i]) | (static_cast<unsigned char>(s[i + 1]) << 8);
    if (u == 0) break;
    out += u < 256 ? static_cast<char>(u) : '?';
  }
  ReturnString(run, out);
}
void StrIndex(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  if (args[0].type != kInt && args[0].type != kUint) RaiseRole("index", run.rt, args[0]);
  size_t at = StringOf(run, self).find(static_cast<char>(args[0].payload));
  run.R = Cell::Int(at == std::string_view::npos ? -1 : static_cast<int32_t>(at));
}
void StrSplit(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  std::string sep;
  if (args[0].type == kString) {
    sep = StringOf(run, args[0]);
  } else {
    sep = std::string(1, static_cast<char>(IntArg(run, args[0], "separator")));
  }
  std::string text(StringOf(run, self));
  std::vector<std::string> parts;
  if (sep.empty()) {
    parts.push_back(text);
  } else {
    size_t b = 0;
    for (;;) {
      size_t e = text.find(sep, b);
      parts.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + sep.size();
    }
  }
  Cell array = NewArray(run.rt, parts.size());
  TempRoot keep(run.rt, array);
  auto* a = static_cast<ArrayObject*>(run.rt.handle(array));
  for (size_t i = 0; i < parts.size(); ++i) a->items[i] = run.rt.NewString(parts[i]);
  run.R = array;
}
void StrEncode(ScriptRun& run, Cell self, Cell*, uint32_t) {
  std::string_view s = StringOf(run, self);
  std::string out = "{";
  for (size_t i = 0; i < s.size(); ++i) {
    if (i) out += ",";
    out += Format("0x%02X", static_cast<unsigned char>(s[i]));
  }
  out += "}";
  ReturnString(run, out);
}

void NumUpper(ScriptRun& run, Cell self, Cell*, uint32_t) {
  ReturnString(run, Format("%X", self.payload));
}
void NumLower(ScriptRun& run, Cell self, Cell*, uint32_t) {
  ReturnString(run, Format("%x", self.payload));
}
void NumFourcc(ScriptRun& run, Cell self, Cell*, uint32_t) {
  char b[4] = {static_cast<char>(self.payload >> 24), static_cast<char>(self.payload >> 16),
               static_cast<char>(self.payload >> 8), static_cast<char>(self.payload)};
  ReturnString(run, std::string_view(b, 4));
}
void NumNbits(ScriptRun& run, Cell self, Cell*, uint32_t) {
  uint32_t v = self.payload;
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  run.R = Cell::Int(n);
}
void NumTobin(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  if (args[0].type != kInt && args[0].type != kUint) RaiseRole("param of tobin()", run.rt, args[0]);
  int64_t width = args[0].type == kInt ? args[0].as_int() : args[0].payload;
  if (width < 0 || width > 32) Raise("size (%d) out of range", static_cast<int>(width));
  std::string out;
  uint32_t v = self.payload;
  int digits = 1;
  for (int i = 31; i > 0; --i) {
    if (v >> i) {
      digits = i + 1;
      break;
    }
  }
  digits = std::max<int>(digits, static_cast<int>(width));
  for (int i = digits - 1; i >= 0; --i) out += ((v >> i) & 1) ? '1' : '0';
  ReturnString(run, out);
}
void NumFormat(ScriptRun& run, Cell self, Cell*, uint32_t) {
  std::string out;
  AppendText(run, self, &out);
  ReturnString(run, out);
}

Cell SelfCell(Cell self) {
  return self;
}

void ArrAppend(ScriptRun& run, Cell self, Cell* args, uint32_t argc) {
  auto* a = static_cast<ArrayObject*>(run.rt.handle(self));
  if (a->is_const) RaiseConst(run, self);
  run.rt.Charge(argc * sizeof(Cell));
  for (uint32_t i = 0; i < argc; ++i) a->items.push_back(args[i]);
  run.R = SelfCell(self);
}
void ArrFill(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  auto* a = static_cast<ArrayObject*>(run.rt.handle(self));
  if (a->is_const) RaiseConst(run, self);
  std::fill(a->items.begin(), a->items.end(), args[0]);
  run.R = self;
}
void ArrSort(ScriptRun& run, Cell self, Cell*, uint32_t) {
  auto* a = static_cast<ArrayObject*>(run.rt.handle(self));
  if (a->is_const) RaiseConst(run, self);
  // A merge sort over a copy, so that a failing comparison leaves the array whole.
  CellVector copy = a->items;
  std::stable_sort(copy.begin(), copy.end(),
                   [&](const Cell& x, const Cell& y) { return Compare(run, kLess, x, y); });
  a->items = std::move(copy);
  run.R = self;
}
void ArrSearch(ScriptRun& run, Cell self, Cell* args, uint32_t) {
  auto* a = static_cast<ArrayObject*>(run.rt.handle(self));
  int32_t found = -1;
  for (size_t i = 0; i < a->items.size(); ++i) {
    if (ValuesEqual(run, a->items[i], args[0])) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  run.R = Cell::Int(found);
}

MethodRecord kStringMethods[] = {
    {"upper", StrUpper, 0, 0},
    {"lower", StrLower, 0, 0},
    {"reverse", StrReverse, 0, 0},
    {"wildcmp", StrWildcmp, 1, 0},
    {"trim", StrTrim, 0, 0},
    {"substr", StrSubstr, 2, 0},
    {"strchr", StrStrchr, 2, 0},
    {"adjust_left", StrAdjustLeft, 1, 0},
    {"adjust_right", StrAdjustRight, 1, 0},
    {"ansi", StrAnsi, 1 | kOptionalArg, 0},
    {"index", StrIndex, 1, 0},
    {"split", StrSplit, 1, 0},
    {"__encode", StrEncode, 0, 0},
};
MethodRecord kIntMethods[] = {
    {"upper", NumUpper, 0, 0}, {"lower", NumLower, 0, 0}, {"fourcc", NumFourcc, 0, 0},
    {"nbits", NumNbits, 0, 0}, {"tobin", NumTobin, 1, 0}, {"format", NumFormat, 0, 0},
};
MethodRecord kLongMethods[] = {{"format", NumFormat, 0, 0}};
MethodRecord kArrayMethods[] = {
    {"append", ArrAppend, 1 | kManyArgs, 0},
    {"fill", ArrFill, 1, 0},
    {"sort", ArrSort, 0, 0},
    {"search", ArrSearch, 1, 0},
};

// Names are hashed once, when the program starts.
template <size_t N>
bool HashNames(MethodRecord (&table)[N]) {
  for (MethodRecord& m : table) m.hash = TextHash(m.name);
  return true;
}
const bool kHashed = HashNames(kStringMethods) && HashNames(kIntMethods) &&
                     HashNames(kLongMethods) && HashNames(kArrayMethods);

template <size_t N>
bool InTable(const MethodRecord (&table)[N], std::string_view name) {
  return std::any_of(std::begin(table), std::end(table),
                     [&](const MethodRecord& m) { return name == m.name; });
}

template <size_t N>
bool CallFrom(MethodRecord (&table)[N], ScriptRun& run, Cell self, std::string_view name,
              Cell* args, uint32_t argc) {
  (void)kHashed;
  uint32_t h = TextHash(name);
  for (const MethodRecord& m : table) {
    if (m.hash != h || name != m.name) continue;
    uint32_t want = m.flags & 0xFF;
    bool ok = (m.flags & kManyArgs)
                  ? argc >= want
                  : (argc == want || ((m.flags & kOptionalArg) && argc + 1 == want));
    if (!ok) {
      Raise("proc '%s', parameters not match, provided: %d, needed: %d", m.name,
            static_cast<int>(argc), static_cast<int>(want));
    }
    run.R = kNullCell;
    m.fn(run, self, args, argc);
    return true;
  }
  return false;
}

void StringCallMethod(ScriptRun& run, Cell* self, std::string_view name, Cell* args,
                      uint32_t argc) {
  if (!CallFrom(kStringMethods, run, *self, name, args, argc))
    NoMethod(run, self, name, args, argc);
}
void IntCallMethod(ScriptRun& run, Cell* self, std::string_view name, Cell* args, uint32_t argc) {
  if (!CallFrom(kIntMethods, run, *self, name, args, argc)) NoMethod(run, self, name, args, argc);
}
void LongCallMethod(ScriptRun& run, Cell* self, std::string_view name, Cell* args, uint32_t argc) {
  if (!CallFrom(kLongMethods, run, *self, name, args, argc)) NoMethod(run, self, name, args, argc);
}

// ---- strings -------------------------------------------------------------

bool StringIterate(ScriptRun& run, Cell v, Cell* it, bool pairs) {
  if (run.rt.string(v)->length == 0) return false;
  auto* i = static_cast<IteratorObject*>(
      run.rt.AllocateObject(sizeof(IteratorObject), kHandle, kHandleKind));
  i->cls = &kIteratorClass;
  i->source = v;
  i->pairs = pairs;
  *it = Cell{kHandle, i->id};
  return true;
}
bool StringIterateValues(ScriptRun& run, Cell v, Cell* it) {
  return StringIterate(run, v, it, false);
}
bool StringIteratePairs(ScriptRun& run, Cell v, Cell* it) {
  return StringIterate(run, v, it, true);
}
Cell StringGetAttr(ScriptRun& run, Cell v, uint32_t attr) {
  if (attr == kAttrSize) return Cell::Int(static_cast<int32_t>(run.rt.string(v)->length));
  return DefaultGetAttr(run, v, attr);
}
Cell StringGetElement(ScriptRun& run, Cell v, Cell index) {
  if (index.type != kInt && index.type != kUint && index.type != kLong && index.type != kUlong) {
    return DefaultGetElement(run, v, index);
  }
  int64_t i = IntegerArgument(run, index, "index");
  StringObject* s = run.rt.string(v);
  if (index.type == kUlong && i < 0) i = INT64_MAX;
  if (i < 0 || i >= static_cast<int64_t>(s->length)) {
    Raise("string index (%I64d) out of range (%d)", static_cast<long long>(i),
          static_cast<int>(s->length));
  }
  return Cell::Uint(static_cast<unsigned char>(s->data()[i]));
}
Cell StringCopy(ScriptRun& run, Cell v) {
  std::string bytes(run.rt.string(v)->view());
  return run.rt.NewString(bytes);
}
Cell StringConstCopy(ScriptRun& run, Cell v) {
  if (run.rt.object(v)->is_const) return v;
  Cell c = StringCopy(run, v);
  run.rt.object(c)->is_const = 1;
  return c;
}

// ---- procs ---------------------------------------------------------------

Cell ProcGetAttr(ScriptRun& run, Cell v, uint32_t attr) {
  if (attr == kAttrName) {
    ProcObject* p = run.rt.proc(v);
    return run.rt.NewString(p->unit && p->proc < p->unit->procs.size()
                                ? std::string_view(p->unit->procs[p->proc].name)
                                : std::string_view("?"));
  }
  return DefaultGetAttr(run, v, attr);
}

// ---- nodes: forwarded to the node builder -------------------------------

NodeBuilder& Builder(ScriptRun& run) {
  if (!run.builder) RaiseText("Cannot create node here.");
  return *run.builder;
}
Cell NodeGetMember(ScriptRun& run, Cell v, std::string_view name) {
  return Builder(run).GetMember(run, v.payload, name);
}
Cell NodeGetAttr(ScriptRun& run, Cell v, uint32_t attr) {
  return Builder(run).GetAttr(run, v.payload, attr);
}
Cell NodeGetElement(ScriptRun& run, Cell v, Cell index) {
  return Builder(run).GetElement(run, v.payload, index);
}
void NodeSetAttr(ScriptRun& run, Cell v, int32_t attr, Cell item) {
  Builder(run).SetAttr(run, v.payload, attr, item);
}
Cell NodeGetDefault(ScriptRun& run, Cell v) {
  return Builder(run).Value(run, v.payload);
}

// ---- handles: forwarded to the class ------------------------------------

HandleObject* H(ScriptRun& run, Cell v) {
  return run.rt.handle(v);
}
bool HandleIterate(ScriptRun& run, Cell v, Cell* it) {
  HandleObject* h = H(run, v);
  if (!h->cls->iterate) return NotIterable(run, v, it);
  return h->cls->iterate(run, h, false, it);
}
bool HandleIteratePairs(ScriptRun& run, Cell v, Cell* it) {
  HandleObject* h = H(run, v);
  if (!h->cls->iterate) return NotIterable(run, v, it);
  return h->cls->iterate(run, h, true, it);
}
void HandleCallMethod(ScriptRun& run, Cell* self, std::string_view name, Cell* args,
                      uint32_t argc) {
  HandleObject* h = H(run, *self);
  if (h->cls->call && h->cls->call(run, h, name, args, argc)) return;
  if (h->cls->get_member) {
    Cell member = h->cls->get_member(run, h, name);
    if (member.type == kProc) {
      TempRoot keep(run.rt, member);
      run.R = CallProcValue(run, member, args, argc);
      return;
    }
    if (member.type != kNull) Raise("member '%s' is not a function", std::string(name).c_str());
  }
  NoMethod(run, self, name, args, argc);
}
Cell HandleGetMember(ScriptRun& run, Cell v, std::string_view name) {
  HandleObject* h = H(run, v);
  return h->cls->get_member ? h->cls->get_member(run, h, name) : kNullCell;
}
Cell HandleGetAttr(ScriptRun& run, Cell v, uint32_t attr) {
  HandleObject* h = H(run, v);
  return h->cls->get_attr ? h->cls->get_attr(run, h, attr) : DefaultGetAttr(run, v, attr);
}
Cell HandleGetElement(ScriptRun& run, Cell v, Cell index) {
  HandleObject* h = H(run, v);
  return h->cls->get_element ? h->cls->get_element(run, h, index)
                             : DefaultGetElement(run, v, index);
}
void HandleSetMember(ScriptRun& run, Cell v, std::string_view name, Cell item) {
  HandleObject* h = H(run, v);
  if (!h->cls->set_member) return DefaultSetMember(run, v, name, item);
  if (h->is_const) RaiseConst(run, v);
  h->cls->set_member(run, h, name, item);
}
void HandleSetElement(ScriptRun& run, Cell v, Cell index, Cell item) {
  HandleObject* h = H(run, v);
  if (!h->cls->set_element) return DefaultSetElement(run, v, index, item);
  if (h->is_const) RaiseConst(run, v);
  h->cls->set_element(run, h, index, item);
}
Cell HandleGetDefault(ScriptRun& run, Cell v) {
  HandleObject* h = H(run, v);
  return h->cls->get_default ? h->cls->get_default(run, h) : NoDefault(run, v);
}
void HandleSetDefault(ScriptRun& run, Cell v, Cell item) {
  HandleObject* h = H(run, v);
  if (!h->cls->set_default) return NoSetDefault(run, v, item);
  if (h->is_const) RaiseConst(run, v);
  h->cls->set_default(run, h, item);
}
Cell HandleDeepCopy(ScriptRun& run, Cell v) {
  HandleObject* h = H(run, v);
  return h->cls->copy ? h->cls->copy(run, h, true) : v;
}
Cell HandleCopy(ScriptRun& run, Cell v) {
  HandleObject* h = H(run, v);
  return h->cls->copy ? h->cls->copy(run, h, false) : v;
}
// The cells an array, multi-array, table (its values) or struct holds; null
// for objects of other classes.
CellVector* ContainerCells(HandleObject* h) {
  if (h->cls == &kArrayClass) return &static_cast<ArrayObject*>(h)->items;
  if (h->cls == &kMultiArrayClass) return &static_cast<MultiArrayObject*>(h)->items;
  if (h->cls == &kTableClass || h->cls == &kLookupTableClass) {
    return &static_cast<TableObject*>(h)->values;
  }
  if (h->cls == &kStructClass) return &static_cast<StructObject*>(h)->fields;
  return nullptr;
}

// const(): a deep copy, made without recursion so that nesting of any depth
// is copied; a value that holds itself has no finite copy and is refused.
Cell HandleConstCopy(ScriptRun& run, Cell v) {
  HandleObject* h = H(run, v);
  if (h->is_const || !h->cls->copy) return v;
  HoldCollector hold(run.rt);
  struct Step {
    uint32_t source;    // the object copied (on the path from the top)
    CellVector* cells;  // the copy's cells, replaced by copies one by one
    size_t next = 0;
  };
  std::vector<Step> path;
  std::unordered_set<uint32_t> on_path;  // the ids of the objects on the path
  auto enter = [&](HandleObject* from, Cell copy) -> Cell {
    if (CellVector* cells = ContainerCells(run.rt.handle(copy))) {
      path.push_back(Step{from->id, cells});
      on_path.insert(from->id);
    }
    return copy;
  };
  const Cell top = enter(h, h->cls->copy(run, h, false));
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next == step.cells->size()) {
      on_path.erase(step.source);
      path.pop_back();
      continue;
    }
    Cell& c = (*step.cells)[step.next++];
    HandleObject* inner = c.type == kHandle ? run.rt.handle(c) : nullptr;
    if (inner && ContainerCells(inner)) {
      if (on_path.count(inner->id)) {
        RaiseText("cannot copy a value that contains itself");
      }
      c = enter(inner, inner->cls->copy(run, inner, false));
    } else {
      c = kTypeOps[c.type].deep_copy(run, c);
    }
  }
  run.rt.object(top)->is_const = 1;
  return top;
}

// ---- arrays -------------------------------------------------------------

int64_t IndexOf(ScriptRun& run, Cell index) {
  return IntegerArgument(run, index, "index");
}

void ArrayMark(ScriptRuntime& rt, HandleObject* self) {
  for (const Cell& c : static_cast<ArrayObject*>(self)->items) rt.MarkCell(c);
}
void ArrayFinalise(HandleObject* self) {
  static_cast<ArrayObject*>(self)->~ArrayObject();
}
Cell& ArraySlot(ScriptRun& run, HandleObject* self, Cell index) {
  auto* a = static_cast<ArrayObject*>(self);
  int64_t i = IndexOf(run, index);
  if (index.type == kUlong && i < 0) i = INT64_MAX;
  if (i < 0 || i >= static_cast<int64_t>(a->items.size())) {
    Raise("array index (%I64d) out of range (%d)", static_cast<long long>(i),
          static_cast<int>(a->items.size()));
  }
  return a->items[static_cast<size_t>(i)];
}
Cell ArrayGetElement(ScriptRun& run, HandleObject* self, Cell index) {
  return ArraySlot(run, self, index);
}
void ArraySetElement(ScriptRun& run, HandleObject* self, Cell index, Cell item) {
  ArraySlot(run, self, index) = item;
}
bool ArrayIterate(ScriptRun& run, HandleObject* self, bool pairs, Cell* it) {
  if (static_cast<ArrayObject*>(self)->items.empty()) return false;
  Cell source{kHandle, self->id};
  TempRoot keep(run.rt, source);
  auto* i = static_cast<IteratorObject*>(
      run.rt.AllocateObject(sizeof(IteratorObject), kHandle, kHandleKind));
  i->cls = &kIteratorClass;
  i->source = source;
  i->pairs = pairs;
  *it = Cell{kHandle, i->id};
  return true;
}
bool ArrayCall(ScriptRun& run, HandleObject* self, std::string_view name, Cell* args,
               uint32_t argc) {
  return CallFrom(kArrayMethods, run, Cell{kHandle, self->id}, name, args, argc);
}
Cell ArrayCopy(ScriptRun& run, HandleObject* self, bool deep) {
  auto* a = static_cast<ArrayObject*>(self);
  Cell out = NewArray(run.rt, a->items.size());
  TempRoot keep(run.rt, out);
  auto* b = static_cast<ArrayObject*>(run.rt.handle(out));
  for (size_t i = 0; i < a->items.size(); ++i) {
    b->items[i] = deep ? kTypeOps[a->items[i].type].deep_copy(run, a->items[i]) : a->items[i];
  }
  return out;
}
Cell ArrayGetAttr(ScriptRun& run, HandleObject* self, uint32_t attr) {
  if (attr == kAttrSize || attr == kAttrCount) {
    return Cell::Int(static_cast<int32_t>(static_cast<ArrayObject*>(self)->items.size()));
  }
  return DefaultGetAttr(run, Cell{kHandle, self->id}, attr);
}

// ---- multi-arrays -------------------------------------------------------

void MultiMark(ScriptRuntime& rt, HandleObject* self) {
  for (const Cell& c : static_cast<MultiArrayObject*>(self)->items) rt.MarkCell(c);
}
void MultiFinalise(HandleObject* self) {
  static_cast<MultiArrayObject*>(self)->~MultiArrayObject();
}

Cell MultiCopy(ScriptRun& run, HandleObject* self, bool deep) {
  auto* m = static_cast<MultiArrayObject*>(self);
  std::vector<uint32_t> dims(m->dims.begin(), m->dims.end());
  Cell out = NewMultiArray(run, dims);
  TempRoot keep(run.rt, out);
  auto* n = static_cast<MultiArrayObject*>(run.rt.handle(out));
  for (size_t i = 0; i < m->items.size(); ++i) {
    n->items[i] = deep ? kTypeOps[m->items[i].type].deep_copy(run, m->items[i]) : m->items[i];
  }
  return out;
}

// ---- tables -------------------------------------------------------------

void TableMark(ScriptRuntime& rt, HandleObject* self) {
  auto* t = static_cast<TableObject*>(self);
  for (const Cell& c : t->keys) rt.MarkCell(c);
  for (const Cell& c : t->values) rt.MarkCell(c);
}
void TableFinalise(HandleObject* self) {
  static_cast<TableObject*>(self)->~TableObject();
}
Cell TableGetElement(ScriptRun& run, HandleObject* self, Cell key) {
  Cell v = kNullCell;
  TableGet(run, static_cast<TableObject*>(self), key, &v);
  return v;
}
void TableSetElement(ScriptRun& run, HandleObject* self, Cell key, Cell item) {
  TableSet(run, static_cast<TableObject*>(self), key, item);
}
Cell TableGetMember(ScriptRun& run, HandleObject* self, std::string_view name) {
  Cell key = run.rt.NewString(name);
  TempRoot keep(run.rt, key);
  return TableGetElement(run, self, key);
}
void TableSetMember(ScriptRun& run, HandleObject* self, std::string_view name, Cell item) {
  Cell key = run.rt.NewString(name);
  TempRoot keep(run.rt, key);
  TableSetElement(run, self, key, item);
}
bool TableIterate(ScriptRun& run, HandleObject* self, bool pairs, Cell* it) {
  if (static_cast<TableObject*>(self)->keys.empty()) return false;
  Cell source{kHandle, self->id};
  auto* i = static_cast<IteratorObject*>(
      run.rt.AllocateObject(sizeof(IteratorObject), kHandle, kHandleKind));
  i->cls = &kIteratorClass;
  i->source = source;
  i->pairs = pairs;
  *it = Cell{kHandle, i->id};
  return true;
}
Cell TableCopy(ScriptRun& run, HandleObject* self, bool deep) {
  auto* t = static_cast<TableObject*>(self);
  Cell out = NewTable(run.rt, t->cls);
  TempRoot keep(run.rt, out);
  auto* n = static_cast<TableObject*>(run.rt.handle(out));
  n->keys = t->keys;
  n->values = t->values;
  n->index = t->index;
  if (deep) {
    for (Cell& v : n->values) v = kTypeOps[v.type].deep_copy(run, v);
  }
  return out;
}
Cell TableGetAttr(ScriptRun& run, HandleObject* self, uint32_t attr) {
  if (attr == kAttrSize || attr == kAttrCount) {
    return Cell::Int(static_cast<int32_t>(static_cast<TableObject*>(self)->keys.size()));
  }
  return DefaultGetAttr(run, Cell{kHandle, self->id}, attr);
}

// ---- struct objects -----------------------------------------------------

void StructMark(ScriptRuntime& rt, HandleObject* self) {
  for (const Cell& c : static_cast<StructObject*>(self)->fields) rt.MarkCell(c);
}
void StructFinalise(HandleObject* self) {
  static_cast<StructObject*>(self)->~StructObject();
}
Cell* StructField(HandleObject* self, std::string_view name) {
  auto* s = static_cast<StructObject*>(self);
  for (size_t i = 0; i < s->decl->fields.size(); ++i) {
    if (s->decl->fields[i] == name) return &s->fields[i];
  }
  return nullptr;
}
Cell StructGetMember(ScriptRun&, HandleObject* self, std::string_view name) {
  Cell* f = StructField(self, name);
  return f ? *f : kNullCell;
}
void StructSetMember(ScriptRun& run, HandleObject* self, std::string_view name, Cell item) {
  Cell* f = StructField(self, name);
  if (!f)
    Raise("Cannot set '%s'.%s", static_cast<StructObject*>(self)->decl->name.c_str(),
          std::string(name).c_str());
  (void)run;
  *f = item;
}
Cell StructCopy(ScriptRun& run, HandleObject* self, bool deep) {
  auto* s = static_cast<StructObject*>(self);
  Cell out = NewStruct(run.rt, s->decl);
  TempRoot keep(run.rt, out);
  auto* t = static_cast<StructObject*>(run.rt.handle(out));
  for (size_t i = 0; i < s->fields.size(); ++i) {
    t->fields[i] = deep ? kTypeOps[s->fields[i].type].deep_copy(run, s->fields[i]) : s->fields[i];
  }
  return out;
}

// ---- iterators ----------------------------------------------------------

void IteratorMark(ScriptRuntime& rt, HandleObject* self) {
  rt.MarkCell(static_cast<IteratorObject*>(self)->source);
}

std::vector<const HandleClass*>& Registry() {
  static std::vector<const HandleClass*> classes = [] {
    std::vector<const HandleClass*> v(kClassCount, nullptr);
    v[kClassStruct] = &kStructClass;
    v[kClassArray] = &kArrayClass;
    v[kClassMultiArray] = &kMultiArrayClass;
    v[kClassTable] = &kTableClass;
    v[kClassLookupTable] = &kLookupTableClass;
    return v;
  }();
  return classes;
}

}  // namespace

bool IsMethodName(std::string_view name) {
  return InTable(kStringMethods, name) || InTable(kIntMethods, name) ||
         InTable(kLongMethods, name) || InTable(kArrayMethods, name);
}

const HandleClass kArrayClass = {
    "array", nullptr, nullptr,   ArrayGetElement, ArraySetElement, ArrayIterate, ArrayCall,
    nullptr, nullptr, ArrayCopy, ArrayMark,       ArrayFinalise,   ArrayGetAttr};
const HandleClass kMultiArrayClass = {"multi-array", nullptr,       nullptr, nullptr, nullptr,
                                      nullptr,       nullptr,       nullptr, nullptr, MultiCopy,
                                      MultiMark,     MultiFinalise, nullptr};
const HandleClass kTableClass = {"table",         TableGetMember, TableSetMember, TableGetElement,
                                 TableSetElement, TableIterate,   nullptr,        nullptr,
                                 nullptr,         TableCopy,      TableMark,      TableFinalise,
                                 TableGetAttr};
// The table of a `table` declaration: the same operations under its own name.
const HandleClass kLookupTableClass = {
    "lkuptbl",    TableGetMember, TableSetMember, TableGetElement, TableSetElement,
    TableIterate, nullptr,        nullptr,        nullptr,         TableCopy,
    TableMark,    TableFinalise,  TableGetAttr};
const HandleClass kStructClass = {"struct",   StructGetMember, StructSetMember, nullptr, nullptr,
                                  nullptr,    nullptr,         nullptr,         nullptr, StructCopy,
                                  StructMark, StructFinalise,  nullptr};
const HandleClass kIteratorClass = {"iterator",   nullptr, nullptr, nullptr, nullptr,
                                    nullptr,      nullptr, nullptr, nullptr, nullptr,
                                    IteratorMark, nullptr, nullptr};

const char* const kClassNames[kClassCount] = {
    "function", "file",        "closed file", "dir",     "regex",   "struct",
    "array",    "multi-array", "table",       "lkuptbl", "uhandle", "bs_desc",
    "search",   "sort",        "fill",        "append",  "proc",    "frame"};

TableObject* AsAnyTable(ScriptRuntime& rt, Cell c) {
  if (auto* t = HandleAs<TableObject>(rt, c, kTableClass)) return t;
  return HandleAs<TableObject>(rt, c, kLookupTableClass);
}

const HandleClass* ClassById(uint32_t id) {
  return id < kClassCount ? Registry()[id] : nullptr;
}
void RegisterHandleClass(uint32_t id, const HandleClass* cls) {
  if (id < kClassCount) Registry()[id] = cls;
}

namespace {
ClassConstructor* Constructors() {
  static ClassConstructor table[kClassCount] = {};
  return table;
}
}  // namespace

void RegisterClassConstructor(uint32_t id, ClassConstructor make) {
  if (id < kClassCount) Constructors()[id] = make;
}
ClassConstructor ConstructorById(uint32_t id) {
  return id < kClassCount ? Constructors()[id] : nullptr;
}

const TypeOps kTypeOps[kTypeCount] = {
    // null
    {MarkImmediate, NotIterable, NotIterable, NoMethod, NoMember, DefaultGetAttr, DefaultGetElement,
     DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault, NoSetDefault, SameCell,
     SameCell, SameCell},
    // boolean
    {MarkImmediate, NotIterable, NotIterable, NoMethod, NoMember, DefaultGetAttr, DefaultGetElement,
     DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault, NoSetDefault, SameCell,
     SameCell, SameCell},
    // int
    {MarkImmediate, NotIterable, NotIterable, IntCallMethod, NoMember, DefaultGetAttr,
     DefaultGetElement, DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault,
     NoSetDefault, SameCell, SameCell, SameCell},
    // uint
    {MarkImmediate, NotIterable, NotIterable, IntCallMethod, NoMember, DefaultGetAttr,
     DefaultGetElement, DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault,
     NoSetDefault, SameCell, SameCell, SameCell},
    // node
    {MarkImmediate, NotIterable, NotIterable, NoMethod, NodeGetMember, NodeGetAttr, NodeGetElement,
     DefaultSetMember, NodeSetAttr, DefaultSetElement, NodeGetDefault, NoSetDefault, SameCell,
     SameCell, SameCell},
    // long
    {MarkNothing, NotIterable, NotIterable, LongCallMethod, NoMember, DefaultGetAttr,
     DefaultGetElement, DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault,
     NoSetDefault, SameCell, SameCell, SameCell},
    // ulong
    {MarkNothing, NotIterable, NotIterable, LongCallMethod, NoMember, DefaultGetAttr,
     DefaultGetElement, DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault,
     NoSetDefault, SameCell, SameCell, SameCell},
    // double
    {MarkNothing, NotIterable, NotIterable, NoMethod, NoMember, DefaultGetAttr, DefaultGetElement,
     DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault, NoSetDefault, SameCell,
     SameCell, SameCell},
    // hex
    {MarkNothing, NotIterable, NotIterable, NoMethod, NoMember, DefaultGetAttr, DefaultGetElement,
     DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault, NoSetDefault, SameCell,
     SameCell, SameCell},
    // string
    {MarkNothing, StringIterateValues, StringIteratePairs, StringCallMethod, NoMember,
     StringGetAttr, StringGetElement, DefaultSetMember, DefaultSetAttr, DefaultSetElement,
     NoDefault, NoSetDefault, StringCopy, StringCopy, StringConstCopy},
    // proc
    {MarkNothing, NotIterable, NotIterable, NoMethod, NoMember, ProcGetAttr, DefaultGetElement,
     DefaultSetMember, DefaultSetAttr, DefaultSetElement, NoDefault, NoSetDefault, SameCell,
     SameCell, SameCell},
    // handle
    {MarkHandle, HandleIterate, HandleIteratePairs, HandleCallMethod, HandleGetMember,
     HandleGetAttr, HandleGetElement, HandleSetMember, DefaultSetAttr, HandleSetElement,
     HandleGetDefault, HandleSetDefault, HandleDeepCopy, HandleCopy, HandleConstCopy},
};

Cell NewArray(ScriptRuntime& rt, size_t count) {
  if (count > pool::kMaxRequest / sizeof(Cell)) RaiseText("Cannot allocate more than 32 MB.");
  auto* a = static_cast<ArrayObject*>(rt.AllocateObject(sizeof(ArrayObject), kHandle, kHandleKind));
  Cell c{kHandle, a->id};
  new (&a->items) CellVector();
  a->cls = &kArrayClass;
  rt.Charge(count * sizeof(Cell));
  a->items.resize(count, kNullCell);
  return c;
}

Cell NewTable(ScriptRuntime& rt, const HandleClass* cls) {
  auto* t = static_cast<TableObject*>(rt.AllocateObject(sizeof(TableObject), kHandle, kHandleKind));
  new (&t->keys) CellVector();
  new (&t->values) CellVector();
  new (&t->index) std::unordered_multimap<uint32_t, uint32_t>();
  t->cls = cls;
  return Cell{kHandle, t->id};
}

Cell NewStruct(ScriptRuntime& rt, const StructDecl* decl) {
  auto* s =
      static_cast<StructObject*>(rt.AllocateObject(sizeof(StructObject), kHandle, kHandleKind));
  new (&s->fields) CellVector();
  s->cls = &kStructClass;
  s->decl = decl;
  rt.Charge(decl->fields.size() * sizeof(Cell));
  s->fields.resize(decl->fields.size(), kNullCell);
  return Cell{kHandle, s->id};
}

Cell NewMultiArray(ScriptRun& run, const std::vector<uint32_t>& dims) {
  uint64_t total = 1;
  for (uint32_t d : dims) {
    total *= d;
    if (total > pool::kMaxRequest / sizeof(Cell)) RaiseText("Cannot allocate more than 32 MB.");
  }
  auto* m = static_cast<MultiArrayObject*>(
      run.rt.AllocateObject(sizeof(MultiArrayObject), kHandle, kHandleKind));
  new (&m->dims) std::vector<uint32_t, PoolAllocator<uint32_t>>();
  new (&m->items) CellVector();
  m->cls = &kMultiArrayClass;
  m->dims.assign(dims.begin(), dims.end());
  run.rt.Charge(static_cast<size_t>(total) * sizeof(Cell));
  m->items.resize(static_cast<size_t>(total), kNullCell);
  return Cell{kHandle, m->id};
}

// What one entry of a table holds: its key and value cells and its index
// node.
constexpr size_t kTableEntryBytes = 2 * sizeof(Cell) + 32;

// Keys are found by value: 1, 1u and 1L are one key, "1" another.
bool TableGet(ScriptRun& run, TableObject* t, Cell key, Cell* value) {
  auto range = t->index.equal_range(HashValue(run.rt, key));
  for (auto it = range.first; it != range.second; ++it) {
    if (ValuesEqual(run, t->keys[it->second], key)) {
      *value = t->values[it->second];
      return true;
    }
  }
  return false;
}

void TableSet(ScriptRun& run, TableObject* t, Cell key, Cell value) {
  uint32_t h = HashValue(run.rt, key);
  auto range = t->index.equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    if (ValuesEqual(run, t->keys[it->second], key)) {
      t->values[it->second] = value;
      return;
    }
  }
  run.rt.Charge(kTableEntryBytes);
  t->keys.push_back(key);
  t->values.push_back(value);
  t->index.emplace(h, static_cast<uint32_t>(t->keys.size() - 1));
}

size_t ContentBytes(const HandleObject* h) {
  if (h->cls == &kArrayClass) {
    return static_cast<const ArrayObject*>(h)->items.capacity() * sizeof(Cell);
  }
  if (h->cls == &kMultiArrayClass) {
    return static_cast<const MultiArrayObject*>(h)->items.capacity() * sizeof(Cell);
  }
  if (h->cls == &kTableClass || h->cls == &kLookupTableClass) {
    return static_cast<const TableObject*>(h)->keys.size() * kTableEntryBytes;
  }
  if (h->cls == &kStructClass) {
    return static_cast<const StructObject*>(h)->fields.capacity() * sizeof(Cell);
  }
  return 0;
}

bool IteratorNext(ScriptRun& run, Cell iterator, Cell* key, Cell* value) {
  auto* it = static_cast<IteratorObject*>(run.rt.handle(iterator));
  Cell src = it->source;
  uint64_t i = it->position;
  if (src.type == kString) {
    StringObject* s = run.rt.string(src);
    if (i >= s->length) return false;
    *key = Cell::Int(static_cast<int32_t>(i));
    *value = Cell::Uint(static_cast<unsigned char>(s->data()[i]));
  } else if (auto* a = HandleAs<ArrayObject>(run.rt, src, kArrayClass)) {
    if (i >= a->items.size()) return false;
    *key = Cell::Int(static_cast<int32_t>(i));
    *value = a->items[static_cast<size_t>(i)];
  } else if (auto* t = AsAnyTable(run.rt, src)) {
    if (i >= t->keys.size()) return false;
    *key = t->keys[static_cast<size_t>(i)];
    *value = t->values[static_cast<size_t>(i)];
  } else {
    return false;
  }
  it->position = i + 1;
  return true;
}

}  // namespace bl::script
