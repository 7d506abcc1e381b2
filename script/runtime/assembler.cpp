#include "script/runtime/assembler.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "script/runtime/classes.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/operators.h"

namespace bl::script {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

std::vector<Token> Split(std::string_view line, int line_no) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
      ++i;
      continue;
    }
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      while (i < line.size() && line[i] != '"') {
        char d = line[i++];
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          if (e == 'n')
            d = '\n';
          else if (e == 't')
            d = '\t';
          else if (e == 'x' && i + 1 < line.size()) {
            d = static_cast<char>(std::strtol(std::string(line.substr(i, 2)).c_str(), nullptr, 16));
            i += 2;
          } else
            d = e;
        }
        t.text += d;
      }
      if (i >= line.size()) Raise("asm line %d: %s", line_no, "unterminated string");
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != ',' && line[i] != ';') {
        t.text += line[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

class Asm {
 public:
  explicit Asm(CompiledUnit& unit) : u_(unit) {}

  void Run(std::string_view text) {
    // Procs may be called before their definition: their names come first.
    first_proc_ = static_cast<uint32_t>(u_.procs.size());
    for (size_t pos = 0; pos <= text.size();) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::vector<Token> tk = Split(text.substr(pos, end - pos), 0);
      if (tk.size() >= 2 && tk[0].text == ".proc") {
        ProcInfo p;
        p.name = tk[1].text;
        u_.procs.push_back(std::move(p));
      }
      pos = end + 1;
    }
    int line_no = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      ++line_no;
      line_ = line_no;
      Line(Split(text.substr(pos, end - pos), line_no));
      pos = end + 1;
    }
    Emit0(OP_HALT, 0);
    for (const Fixup& f : fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) Fail("undefined label " + f.label, f.line);
      u_.code[f.word] = it->second;
    }
    for (const SwitchFixup& f : switch_fixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) Fail("undefined label " + f.label, f.line);
      *f.target(u_) = it->second;
    }
  }

 private:
  struct Fixup {
    size_t word;
    std::string label;
    int line;
  };
  struct SwitchFixup {
    uint32_t table;
    int kind;  // 0 case, 1 range, 2 default
    size_t bucket, index;
    std::string label;
    int line;
    uint32_t* target(CompiledUnit& u) const {
      SwitchTable& s = u.switches[table];
      if (kind == 0) return &s.buckets[bucket][index].target;
      if (kind == 1) return &s.ranges[index].target;
      return &s.default_target;
    }
  };

  [[noreturn]] void Fail(const std::string& what, int line = -1) {
    Raise("asm line %d: %s", line < 0 ? line_ : line, what.c_str());
  }

  void Emit0(uint32_t op, uint32_t b1) {
    u_.code.push_back(MakeWord0(op, b1, static_cast<uint32_t>(line_)));
  }

  int64_t Number(const Token& t) {
    if (t.quoted || t.text.empty()) Fail("number expected, got '" + t.text + "'");
    char* end = nullptr;
    const char* s = t.text.c_str();
    int64_t v =
        *s == '-' ? std::strtoll(s, &end, 0) : static_cast<int64_t>(std::strtoull(s, &end, 0));
    if (*end != '\0') Fail("number expected, got '" + t.text + "'");
    return v;
  }

  Cell Value(const Token& t) {
    ScriptRuntime& rt = u_.rt;
    if (t.quoted) return rt.NewString(t.text);
    const std::string& s = t.text;
    if (s == "null") return kNullCell;
    if (s == "true") return kTrueCell;
    if (s == "false") return kFalseCell;
    if (s.find("0x") == std::string::npos && s.find_first_of(".eE") != std::string::npos) {
      return rt.NewDouble(std::strtod(s.c_str(), nullptr));
    }
    std::string body = s;
    std::string suffix;
    while (!body.empty() &&
           (body.back() == 'u' || body.back() == 'U' || body.back() == 'L' || body.back() == 'l')) {
      suffix.insert(suffix.begin(), static_cast<char>(std::toupper(body.back())));
      body.pop_back();
    }
    int64_t v = Number(Token{body, false});
    if (suffix == "UL" || suffix == "LU") return rt.NewUlong(static_cast<uint64_t>(v));
    if (suffix == "L") return rt.NewLong(v);
    if (suffix == "U") return Cell::Uint(static_cast<uint32_t>(v));
    if (!suffix.empty()) Fail("bad value " + s);
    return Cell::Int(static_cast<int32_t>(v));
  }

  uint32_t CellRef(const Token& t) {
    if (!t.quoted) {
      auto it = cell_names_.find(t.text);
      if (it != cell_names_.end()) return it->second;
    }
    return u_.AddConstant(Value(t));
  }

  template <size_t N>
  uint32_t Lookup(const Token& t, const char* const (&names)[N], const char* what) {
    for (size_t i = 0; i < N; ++i) {
      if (t.text == names[i]) return static_cast<uint32_t>(i);
    }
    if (!t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])))) {
      return static_cast<uint32_t>(Number(t));
    }
    Fail(std::string("unknown ") + what + " '" + t.text + "'");
  }

  uint32_t UnaryRef(const Token& t) {
    static const char* const kNames[] = {"-", "!", "~", "$", "text", "*", "?", "++", "--"};
    return Lookup(t, kNames, "unary operator");
  }
  uint32_t BinaryRef(const Token& t) {
    static const char* const kNames[] = {"+",  "-", "*",  "/", "%",  "&",  "|",   "^", "==",
                                         "!=", "<", "<=", ">", ">=", ">>", ">>>", "<<"};
    return Lookup(t, kNames, "binary operator");
  }

  uint32_t ProcRef(const Token& t) {
    auto p = u_.FindProc(t.text);
    if (!p) Fail("unknown proc " + t.text);
    return *p;
  }

  void Directive(const std::vector<Token>& tk) {
    const std::string& d = tk[0].text;
    auto arg = [&](size_t i) -> const Token& {
      if (i >= tk.size()) Fail("missing operand of " + d);
      return tk[i];
    };
    if (d == ".file") {
      file_ = u_.AddName(arg(1).text);
    } else if (d == ".proc") {
      ProcInfo p;
      p.name = arg(1).text;
      p.entry = static_cast<uint32_t>(u_.code.size());
      p.file = file_;
      for (size_t i = 2; i < tk.size(); ++i) {
        const std::string& o = tk[i].text;
        size_t eq = o.find('=');
        std::string key = o.substr(0, eq);
        int64_t val = eq == std::string::npos ? 0 : Number(Token{o.substr(eq + 1), false});
        if (key == "params")
          p.params = static_cast<uint32_t>(val);
        else if (key == "locals")
          p.locals = static_cast<uint32_t>(val);
        else if (key == "depth")
          p.depth = static_cast<uint32_t>(val);
        else if (key == "variadic")
          p.variadic = true;
        else if (key == "empty")
          p.empty_body = true;
        else if (key == "init")
          p.phase = kInitProc;
        else if (key == "root")
          p.phase = kRootProc;
        else if (key == "final")
          p.phase = kFinalProc;
        else
          Fail("unknown proc option " + o);
      }
      uint32_t index = first_proc_ + defined_procs_++;
      if (p.phase == kInitProc) u_.init_procs.push_back(index);
      if (p.phase == kFinalProc) u_.final_procs.push_back(index);
      if (p.phase == kRootProc) u_.root_proc = index;
      u_.procs[index] = std::move(p);
    } else if (d == ".global" || d == ".const") {
      Cell v = tk.size() > 2 ? Value(tk[2]) : kNullCell;
      cell_names_[arg(1).text] = d == ".const" ? u_.AddConstant(v) : u_.AddCell(v);
    } else if (d == ".struct") {
      StructDecl s;
      s.name = arg(1).text;
      for (size_t i = 2; i < tk.size(); ++i) s.fields.push_back(tk[i].text);
      struct_names_[s.name] = static_cast<uint32_t>(u_.structs.size());
      u_.structs.push_back(std::move(s));
    } else if (d == ".switch") {
      SwitchTable s;
      size_t buckets = 4;
      for (size_t i = 2; i < tk.size(); ++i) {
        if (tk[i].text.rfind("buckets=", 0) == 0) {
          buckets = static_cast<size_t>(Number(Token{tk[i].text.substr(8), false}));
        }
      }
      s.buckets.resize(buckets);
      switch_names_[arg(1).text] = static_cast<uint32_t>(u_.switches.size());
      current_switch_ = static_cast<int>(u_.switches.size());
      u_.switches.push_back(std::move(s));
    } else if (d == ".end") {
      current_switch_ = -1;
    } else {
      Fail("unknown directive " + d);
    }
  }

  void SwitchLine(const std::vector<Token>& tk) {
    SwitchTable& s = u_.switches[static_cast<size_t>(current_switch_)];
    const std::string& k = tk[0].text;
    auto need = [&](size_t n) {
      if (tk.size() < n) Fail("missing operand of " + k);
    };
    SwitchFixup f{static_cast<uint32_t>(current_switch_), 0, 0, 0, "", line_};
    if (k == "case") {
      need(3);
      Cell v = Value(tk[1]);
      if (v.is_heap()) u_.rt.object(v)->is_const = 1;
      ScriptRun* none = nullptr;
      (void)none;
      size_t b = s.buckets.empty() ? 0 : HashValue(u_.rt, v) % s.buckets.size();
      if (s.buckets.empty()) s.buckets.resize(1);
      s.buckets[b].push_back({v, 0});
      f.kind = 0;
      f.bucket = b;
      f.index = s.buckets[b].size() - 1;
      f.label = tk[2].text;
    } else if (k == "range") {
      need(4);
      Cell lo = Value(tk[1]), hi = Value(tk[2]);
      s.ranges.push_back({lo, hi, 0});
      f.kind = 1;
      f.index = s.ranges.size() - 1;
      f.label = tk[3].text;
    } else if (k == "default") {
      need(2);
      f.kind = 2;
      f.label = tk[1].text;
    } else {
      Fail("case, range, default or .end expected");
    }
    switch_fixups_.push_back(f);
  }

  void Record(const std::vector<Token>& tk, size_t first, size_t words) {
    uint32_t rec[11] = {};
    const size_t count = words - 1 < 11 ? words - 1 : 11;
    rec[6] = UINT32_MAX;  // no value list
    rec[1] = static_cast<uint32_t>(line_);
    rec[2] = file_;
    static const char* const kKeys[] = {"kind", "line", "file", "flags", "inherit", "name",
                                        "list", "size", "elem", "x0",    "x1"};
    for (size_t i = first; i < tk.size(); ++i) {
      const std::string& o = tk[i].text;
      size_t eq = o.find('=');
      if (eq == std::string::npos) Fail("key=value expected in a declaration record");
      std::string key = o.substr(0, eq), val = o.substr(eq + 1);
      if (key == "leaf") {
        rec[0] |= (Number(Token{val, false}) ? 1u : 0u) << 16;
        continue;
      }
      size_t slot = SIZE_MAX;
      for (size_t k = 0; k < std::size(kKeys); ++k) {
        if (key == kKeys[k]) slot = k;
      }
      if (slot == SIZE_MAX || slot >= count) Fail("unknown record key " + key);
      uint32_t v = key == "name" || key == "file"
                       ? u_.AddName(val)
                       : static_cast<uint32_t>(Number(Token{val, false}));
      if (slot == 0) {
        rec[0] = (rec[0] & 0xFFFF0000u) | (v & 0xFFFF);
      } else {
        rec[slot] = v;
      }
    }
    for (size_t i = 0; i < count; ++i) u_.code.push_back(rec[i]);
  }

  void Instruction(const std::vector<Token>& tk) {
    const std::string& name = tk[0].text;
    uint32_t op = kOpcodeCount;
    for (uint32_t i = 0; i < kOpcodeCount; ++i) {
      if (name == kOpInfo[i].name) op = i;
    }
    if (op == kOpcodeCount) {
      if (name.rfind("OP_", 0) == 0 || std::isdigit(static_cast<unsigned char>(name[0]))) {
        // A raw word (for malformed blocks in tests): "0xNN" emits that opcode alone.
        u_.code.push_back(static_cast<uint32_t>(Number(tk[0])));
        return;
      }
      Fail("unknown instruction " + name);
    }
    const OpInfo& info = kOpInfo[op];
    const size_t start = u_.code.size();
    const size_t words = info.length / 4;
    u_.code.push_back(0);
    uint32_t b1 = 0;
    std::vector<uint32_t> w;
    bool half = false;
    size_t ti = 1;
    auto next = [&]() -> const Token& {
      if (ti >= tk.size()) Fail("missing operand of " + name);
      return tk[ti++];
    };
    auto put_word = [&](uint32_t v) {
      half = false;
      w.push_back(v);
    };
    auto put_half = [&](int64_t v) {
      uint32_t h = static_cast<uint32_t>(v) & 0xFFFF;
      if (!half) {
        w.push_back(h);
        half = true;
      } else {
        w.back() |= h << 16;
        half = false;
      }
    };
    for (const char* l = info.layout; *l; ++l) {
      switch (*l) {
        case 'b':
          b1 = static_cast<uint32_t>(Number(next()));
          break;
        case 'y': {
          const Token& t = next();
          b1 = Lookup(t, kTypeNames, "value type");
          break;
        }
        case 't':
          b1 = Lookup(next(), kStorageTypeNames, "storage type");
          break;
        case 'a':
          b1 = Lookup(next(), kAttributeNames, "attribute");
          break;
        case 'T': {
          const Token& t = next();
          fixups_.push_back({start + 1 + w.size() - (half ? 1 : 0), t.text, line_});
          put_word(0);
          break;
        }
        case 'C':
          put_word(CellRef(next()));
          break;
        case 'U':
          put_word(UnaryRef(next()));
          break;
        case 'B':
          put_word(BinaryRef(next()));
          break;
        case 'S': {
          const Token& t = next();
          auto it = switch_names_.find(t.text);
          if (it == switch_names_.end()) Fail("unknown switch " + t.text);
          put_word(it->second);
          break;
        }
        case 'P':
          put_word(ProcRef(next()));
          break;
        case 'N':
          put_word(u_.AddName(next().text));
          break;
        case 'n':
          put_half(u_.AddName(next().text));
          break;
        case 'K':
          put_word(Lookup(next(), kClassNames, "class"));
          break;
        case 'D': {
          const Token& t = next();
          auto it = struct_names_.find(t.text);
          if (it == struct_names_.end()) Fail("unknown struct " + t.text);
          put_word(it->second);
          break;
        }
        case 'I': {
          const Token& t = next();
          if (t.text == "true")
            put_word(1);
          else if (t.text == "false")
            put_word(0);
          else
            put_word(static_cast<uint32_t>(Number(t)));
          break;
        }
        case 'L':
        case 'W':
          put_word(static_cast<uint32_t>(Number(next())));
          break;
        case 'l':
        case 'v':
        case 'c':
        case 'i':
        case 'h':
          put_half(Number(next()));
          break;
        case 'R': {
          u_.code[start] = MakeWord0(op, b1, static_cast<uint32_t>(line_));
          for (uint32_t x : w) u_.code.push_back(x);
          Record(tk, ti, words);
          return;
        }
        default:
          break;
      }
    }
    if (ti < tk.size()) Fail("too many operands for " + name);
    u_.code[start] = MakeWord0(op, b1, static_cast<uint32_t>(line_));
    for (uint32_t x : w) u_.code.push_back(x);
    while (u_.code.size() < start + words) u_.code.push_back(0);
  }

  void Line(const std::vector<Token>& tk) {
    if (tk.empty()) return;
    const std::string& first = tk[0].text;
    if (!tk[0].quoted && first.size() > 1 && first.back() == ':' && tk.size() == 1) {
      labels_[first.substr(0, first.size() - 1)] = static_cast<uint32_t>(u_.code.size());
      return;
    }
    if (first[0] == '.') return Directive(tk);
    if (current_switch_ >= 0) return SwitchLine(tk);
    Instruction(tk);
  }

  CompiledUnit& u_;
  uint32_t first_proc_ = 0;
  uint32_t defined_procs_ = 0;
  int line_ = 0;
  uint32_t file_ = UINT32_MAX;
  int current_switch_ = -1;
  std::map<std::string, uint32_t> labels_, cell_names_, struct_names_, switch_names_;
  std::vector<Fixup> fixups_;
  std::vector<SwitchFixup> switch_fixups_;

 public:
  void SetDefaultFile() {
    if (file_ == UINT32_MAX) file_ = u_.AddName("test.ds");
  }
};

}  // namespace

void Assemble(CompiledUnit& unit, std::string_view text) {
  // Values made for case labels are not reachable until their table is whole.
  HoldCollector hold(unit.rt);
  Asm a(unit);
  a.SetDefaultFile();
  a.Run(text);
}

std::string DisassembleAt(const CompiledUnit& unit, uint32_t pc, uint32_t* words) {
  const std::vector<uint32_t>& code = unit.code;
  const uint32_t w0 = code[pc];
  const uint32_t op = kWordOpcode(w0);
  if (op >= kOpcodeCount || pc + kOpInfo[op].length / 4 > code.size()) {
    *words = 1;
    return Format("%04u  .word 0x%08X", pc, w0);
  }
  const OpInfo& info = kOpInfo[op];
  *words = info.length / 4;
  std::string out = Format("%04u  %-22s", pc, info.name);
  const uint32_t b1 = WordB1(w0);
  OperandReader operands(&code[pc]);
  auto word = [&] { return operands.Word(); };
  auto half_word = [&]() -> int32_t { return static_cast<int16_t>(operands.Half()); };
  auto name = [&](uint32_t i) { return Format("\"%s\"", std::string(unit.name(i)).c_str()); };
  std::vector<std::string> parts;
  for (const char* l = info.layout; *l; ++l) {
    switch (*l) {
      case 'b':
        parts.push_back(Format("%u", b1));
        break;
      case 'y':
        parts.push_back(b1 < kTypeCount ? kTypeNames[b1] : "?");
        break;
      case 't':
        parts.push_back(b1 < kStorageTypeCount ? kStorageTypeNames[b1] : "?");
        break;
      case 'a':
        parts.push_back(b1 < kAttributeCount ? std::string("@") + kAttributeNames[b1]
                                             : Format("@%u", b1));
        break;
      case 'T':
        parts.push_back(Format("->%04u", word()));
        break;
      case 'C':
        parts.push_back(Format("cell %u", word()));
        break;
      case 'U':
        parts.push_back(std::string("unary ") + UnarySymbol(word()));
        break;
      case 'B':
        parts.push_back(std::string("binary ") + BinarySymbol(word()));
        break;
      case 'S':
        parts.push_back(Format("switch %u", word()));
        break;
      case 'P': {
        uint32_t p = word();
        parts.push_back(p < unit.procs.size() ? unit.procs[p].name + "()" : Format("proc %u", p));
        break;
      }
      case 'N':
        parts.push_back(name(word()));
        break;
      case 'n':
        parts.push_back(name(static_cast<uint16_t>(half_word())));
        break;
      case 'K': {
        uint32_t k = word();
        parts.push_back(k < kClassCount ? kClassNames[k] : Format("class %u", k));
        break;
      }
      case 'D': {
        uint32_t d = word();
        parts.push_back(d < unit.structs.size() ? "struct " + unit.structs[d].name
                                                : Format("struct %u", d));
        break;
      }
      case 'L':
        parts.push_back(Format("local %d", static_cast<int32_t>(word())));
        break;
      case 'l':
        parts.push_back(Format("local %d", half_word()));
        break;
      case 'v':
        parts.push_back(Format("up %d", half_word()));
        break;
      case 'c':
        parts.push_back(Format("argc %d", half_word()));
        break;
      case 'i':
        parts.push_back(Format("builtin %d", half_word()));
        break;
      case 'h':
        parts.push_back(Format("%d", half_word()));
        break;
      case 'R': {
        std::string r =
            Format("kind=%u leaf=%u name=", code[pc + 1] & 0xFFFF, (code[pc + 1] >> 16) & 0xFF);
        r += name(code[pc + 6]);
        r += Format(" flags=0x%X size=%u", code[pc + 4], code[pc + 8]);
        parts.push_back(r);
        break;
      }
      case 's':
        break;
      default:
        parts.push_back(Format("%u", word()));
        break;
    }
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    out += i ? ", " : " ";
    out += parts[i];
  }
  return out;
}

std::string Disassemble(const CompiledUnit& unit) {
  std::map<uint32_t, std::string> entries;
  for (const ProcInfo& p : unit.procs) {
    if (!p.native) entries[p.entry] = p.name;
  }
  std::string out;
  uint32_t pc = 0;
  while (pc < unit.code.size()) {
    auto it = entries.find(pc);
    if (it != entries.end()) out += "proc " + it->second + "()\n";
    uint32_t words;
    out += DisassembleAt(unit, pc, &words);
    out += Format("  ; line %u\n", WordLine(unit.code[pc]));
    pc += words;
  }
  return out;
}

}  // namespace bl::script
