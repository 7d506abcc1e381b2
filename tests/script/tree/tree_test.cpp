#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/pool.h"
#include "bytestore/document.h"
#include "script/compiler/compilation.h"
#include "script/runtime/data_view.h"
#include "script/runtime/document_view.h"
#include "script/runtime/opcodes.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"
#include "tests/support/files.h"
#include "tests/support/zero_data_view.h"

namespace bl::script {
namespace {

class CaptureOutput : public ScriptOutput {
 public:
  void Write(std::string_view text, OutputColour) override { text_ += text; }
  std::string text_;
};

struct Parsed {
  std::unique_ptr<CompiledScript> script;
  std::unique_ptr<NodeTree> tree;
  std::string output;
  std::string error;
};

// Compiles a structure script and runs it over the view.
Parsed Parse(ScriptRuntime& rt, const std::string& source, DataView& view, uint64_t size) {
  Parsed p;
  p.script = CompileScriptText(rt, source, "test.ds", CompileOptions{});
  p.tree = std::make_unique<NodeTree>();
  p.tree->SetScript(p.script->unit.get());
  p.tree->SetData(&view);
  CaptureOutput out;
  ScriptRun run(rt);
  run.output = &out;
  try {
    RunScript(run, p.tree.get(), *p.script->unit, &view, 0, size, RunTarget{},
              kRunInit | kRunRoot | kRunFinal);
  } catch (const Error& e) {
    p.error = run.error.message;
  }
  p.output = out.text_;
  return p;
}

std::vector<uint32_t> Children(const NodeTree& t, uint32_t id) {
  std::vector<uint32_t> out;
  for (uint32_t c = t.node(id).first; c; c = t.node(c).next) out.push_back(c);
  return out;
}

// An independent PNG reader: the chunks' types and lengths.
std::vector<std::pair<std::string, uint32_t>> ReadPngChunks(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<std::string, uint32_t>> chunks;
  size_t p = 8;
  while (p + 12 <= bytes.size()) {
    uint32_t length = (uint32_t{bytes[p]} << 24) | (uint32_t{bytes[p + 1]} << 16) |
                      (uint32_t{bytes[p + 2]} << 8) | bytes[p + 3];
    chunks.emplace_back(std::string(bytes.begin() + static_cast<long>(p) + 4,
                                    bytes.begin() + static_cast<long>(p) + 8),
                        length);
    p += 12 + uint64_t{length};
  }
  return chunks;
}

std::string ReadFile(const std::string& path) {
  return bl::test::ReadFileText(path);
}

TEST(NodeTree, PngScriptMatchesAnIndependentReader) {
  const std::string script = ReadFile(std::string(BYTELOOM_SOURCE_DIR) + "/scripts/png.ds");
  ASSERT_FALSE(script.empty());
  std::vector<std::string> files;
  for (const char* dir : {"/usr/share/icons", "/usr/share/pixmaps", "/usr/share"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator() && files.size() < 12;
         it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->path().extension() == ".png") files.push_back(it->path());
    }
    if (files.size() >= 12) break;
  }
  if (files.empty()) GTEST_SKIP() << "no PNG files on this machine";
  ScriptRuntime rt;
  int checked = 0;
  for (const std::string& path : files) {
    std::string content = ReadFile(path);
    std::vector<uint8_t> bytes(content.begin(), content.end());
    if (bytes.size() < 8 || bytes[0] != 0x89 || bytes[1] != 'P') continue;
    auto expected = ReadPngChunks(bytes);
    DocumentRef doc = CreateDocument(OpenFileStorage(path, false));
    DocumentDataView view(doc);
    Parsed p = Parse(rt, script, view, doc->GetSize());
    EXPECT_EQ(p.error, "") << path;
    const NodeTree& t = *p.tree;
    auto top = Children(t, NodeTree::kRootId);
    ASSERT_GE(top.size(), 1u) << path;
    EXPECT_EQ(t.Name(top[0]), "signature");
    EXPECT_EQ(t.node(top[0]).size_bits, 64u);
    ASSERT_EQ(top.size() - 1, expected.size()) << path;
    for (size_t i = 0; i < expected.size(); ++i) {
      auto fields = Children(t, top[i + 1]);
      ASSERT_EQ(fields.size(), 4u);
      EXPECT_EQ(t.Name(top[i + 1]), "chunk");
      std::string type(4, '\0');
      view.ReadBytes(t.node(fields[1]).pos_bits / 8, type.data(), 4);
      EXPECT_EQ(type, expected[i].first) << path;
      EXPECT_EQ(t.node(fields[2]).size_bits / 8, expected[i].second) << path;
      EXPECT_EQ(t.node(top[i + 1]).size_bits / 8, 12u + expected[i].second);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(NodeTree, PlacementSizesAndAttributes) {
  ScriptRuntime rt;
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  MemoryDataView view(bytes);
  Parsed p = Parse(rt, R"(
    root: le r {
      struct s {
        byte a; byte b; byte c;
        print @pos, " ", @pos_bits, " ", @fpos;
        uint d;
      }
      struct fixed {
        @size = 2;
        uint x;
      }
      ushort after;
      uint[4] values;
      print values[2], " ", values@count;
      print s.d;
      bits 3 low;
      bits 5 high;
    }
  )",
                   view, bytes.size());
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.output, "3 24 3\n370480147 4\n100992003\n");
  const NodeTree& t = *p.tree;
  auto top = Children(t, NodeTree::kRootId);
  ASSERT_EQ(top.size(), 6u);
  EXPECT_EQ(t.node(top[0]).size_bits, 56u);            // grows to cover d
  EXPECT_EQ(t.node(top[1]).size_bits, 16u);            // a fixed size stays
  EXPECT_EQ(t.node(top[2]).pos_bits, (7u + 2u) * 8u);  // after the fixed struct
  EXPECT_EQ(t.node(top[3]).size_bits, 128u);
  EXPECT_EQ(t.ElementCount(t.node(top[3])), 4u);
}

TEST(NodeTree, SizedStructsKeepTheirSize) {
  ScriptRuntime rt;
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  MemoryDataView view(bytes);
  Parsed p = Parse(rt, R"(
    root: be r {
      byte skip;
      struct [size = 6] outer {
        ushort a;
        struct [size = 1] inner { uint wide; }   // the uint passes both ends
        byte b;
      }
      struct [size = skip + 2] none;             // computed, no fields: 2 bytes
      stream [size = 1] s { bits 3 x; bits 9 y; }
      ushort tail;
    }
  )",
                   view, bytes.size());
  EXPECT_EQ(p.error, "");
  const NodeTree& t = *p.tree;
  auto top = Children(t, NodeTree::kRootId);
  ASSERT_EQ(top.size(), 5u);
  const Node& outer = t.node(top[1]);
  EXPECT_EQ(outer.pos_bits, 8u);
  EXPECT_EQ(outer.size_bits, 48u);
  EXPECT_TRUE(outer.flags & kFixedSizeNodeFlag);
  auto fields = Children(t, top[1]);
  ASSERT_EQ(fields.size(), 3u);
  const Node& inner = t.node(fields[1]);
  EXPECT_EQ(inner.pos_bits, 24u);
  EXPECT_EQ(inner.size_bits, 8u);
  EXPECT_EQ(t.node(Children(t, fields[1])[0]).size_bits, 32u);
  EXPECT_EQ(t.node(fields[2]).pos_bits, 32u);  // b follows inner's end
  EXPECT_EQ(t.node(top[2]).pos_bits, 56u);     // after outer's 6 bytes
  EXPECT_EQ(t.node(top[2]).size_bits, 16u);
  EXPECT_EQ(t.node(top[3]).pos_bits, 72u);
  EXPECT_EQ(t.node(top[3]).size_bits, 8u);  // y runs past the stream
  EXPECT_EQ(t.node(top[4]).pos_bits, 80u);
  EXPECT_EQ(t.node(NodeTree::kRootId).size_bits, 96u);
  EXPECT_EQ(Parse(rt, "root r { var d = 1.5; struct [size = d] s; }", view, 64).error,
            "size cannot be type 'double'");
  // A size too large for any position ends at the last one instead of wrapping.
  Parsed huge = Parse(rt, "root r { byte a; struct [size = 0x7FFFFFFFFFFFFFFFL] s; }", view, 64);
  EXPECT_EQ(huge.error, "");
  const Node& s = huge.tree->node(Children(*huge.tree, NodeTree::kRootId)[1]);
  EXPECT_EQ(s.pos_bits, 8u);
  EXPECT_LE(s.size_bits, UINT64_MAX - s.pos_bits);
  EXPECT_GT(s.size_bits, UINT64_MAX - 64);
  // So does a size set with @size; a negative one is none.
  Parsed negative =
      Parse(rt, "root r { byte a; struct s { @size = -1; } print s@size, \" \", @pos; }", view, 64);
  EXPECT_EQ(negative.output, "0 1\n");
  Parsed set = Parse(rt, "root r { byte a; struct s { @size = 0x7FFFFFFFFFFFFFFFL; } }", view, 64);
  EXPECT_EQ(set.error, "");
  const Node& big = set.tree->node(Children(*set.tree, NodeTree::kRootId)[1]);
  EXPECT_LE(big.size_bits, UINT64_MAX - big.pos_bits);
  EXPECT_GT(big.size_bits, UINT64_MAX - 64);
}

// An empty node is a kind that no container may hold: NODE_EMPTY is refused
// wherever it stands, and nothing is added to the tree.
TEST(NodeTree, EmptyNodesAreRefusedEverywhere) {
  ScriptRuntime rt;
  MemoryDataView view(std::vector<uint8_t>(16));
  Parsed p = Parse(rt, "root r { byte b; }", view, 16);
  ASSERT_EQ(p.error, "");
  ScriptRun run(rt);
  run.unit = p.script->unit.get();
  uint32_t words[9] = {kEmptyNode | (1u << 16), 1, 0, 0, ~0u, ~0u, kNoFieldInfo, 0, 0};
  const NodeDecl decl{words, 9};
  NodeTree& t = *p.tree;
  const uint32_t before = t.node_count();
  std::string message;
  EXPECT_FALSE(Guard([&] { t.CreateNode(run, OP_NODE_EMPTY, decl, nullptr); }, &message));
  EXPECT_EQ(message, "root_node 'r' cannot have child of type 'empty_node'");
  EXPECT_EQ(t.node_count(), before);
}

TEST(NodeTree, Refusals) {
  ScriptRuntime rt;
  MemoryDataView view(std::vector<uint8_t>(256));
  EXPECT_EQ(Parse(rt, "stream s { byte b; }", view, 256).error,
            "stream_node 's' cannot have child of type 'byte_node'");
  EXPECT_EQ(Parse(rt, "root r { uint a; a@size = 3; }", view, 256).error,
            "Cannot set size for node 'a', type 'uint_node'");
  EXPECT_EQ(Parse(rt, "root r { property total = 3; property@last@size = 2; }", view, 256).error,
            "Cannot set size for node 'total', type 'property_node'");
  EXPECT_EQ(Parse(rt, "root r { property p { @size = 2; } }", view, 256).error, "");
  // Containers opened by a recursive structure type.
  const std::string nest = "proc S(n) { if (n > 0) S(n - 1) inner; } root r { S(%d) top; }";
  char text[128];
  std::snprintf(text, sizeof text, nest.c_str(), 30);
  EXPECT_EQ(Parse(rt, text, view, 256).error, "");
  std::snprintf(text, sizeof text, nest.c_str(), 31);
  EXPECT_EQ(Parse(rt, text, view, 256).error, "tree stack overflow");
}

TEST(NodeTree, BitsProcGivesWidthAndValue) {
  ScriptRuntime rt;
  // 0xE5 = 1110 0101, 0x6C = 0110 1100.
  std::vector<uint8_t> bytes = {0xE5, 0x6C, 0x00, 0x00};
  MemoryDataView view(bytes);
  Parsed p = Parse(rt, R"(
    // A run of one bits ended by a zero: the value is the run's length.
    proc Ones() {
      var at = @fpos_bits;
      var n = 0;
      while (bits[at + n, 1] == 1) n += 1;
      return {n + 1, n};
    }
    proc Five() = 5;
    proc Minus() = {2, -7};
    root: be r {
      bits : Ones run [0 = "none", 3 = "three"];
      bits : Five rest;
      stream s { bits : Ones inner; bits : Minus neg; }
      bits 2 pad;
      ushort w { bits : Minus top; }
    }
  )",
                   view, bytes.size());
  EXPECT_EQ(p.error, "");
  NodeTree& t = *p.tree;
  auto top = Children(t, NodeTree::kRootId);
  ASSERT_EQ(top.size(), 5u);
  struct Row {
    uint32_t id;
    uint64_t pos_bits, size_bits;
    const char* text;
  };
  auto s = Children(t, top[2]);
  auto w = Children(t, top[4]);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(w.size(), 1u);
  const Row rows[] = {
      {top[0], 0, 4, "3 (three)"},  // 1110: three ones and the zero
      {top[1], 4, 5, "10"},         // the width alone: 01010 read from the data
      {s[0], 9, 3, "2"},            // 110: two ones
      {s[1], 12, 2, "-7"},          // the data there is 11
      {w[0], 16, 2, "-7"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(t.node(r.id).pos_bits, r.pos_bits) << t.Name(r.id);
    EXPECT_EQ(t.node(r.id).size_bits, r.size_bits) << t.Name(r.id);
    EXPECT_EQ(t.ValueText(rt, r.id), r.text) << t.Name(r.id);
  }
  EXPECT_EQ(t.node(top[2]).size_bits, 5u);  // the stream covers its two fields

  // What a bits proc may answer.
  const struct {
    const char* result;
    const char* error;
  } refusals[] = {
      {"\"x\"", "'int' type needed, got 'string'"},
      {"{1, 2, 3}", "'int' type needed, got 'array'"},
      {"{4, \"x\"}", "value of bits cannot be type 'string'"},
      {"{51, 0}", "size 51 > 50 bits"},
      {"{1L, 0}", "'int' type needed, got 'long'"},
  };
  for (const auto& r : refusals) {
    std::string text = std::string("proc P() = ") + r.result + "; root r { bits : P x; }";
    EXPECT_EQ(Parse(rt, text, view, bytes.size()).error, r.error) << r.result;
  }
}

TEST(NodeTree, HugeFixedArrayIsOneNode) {
  ScriptRuntime rt;
  ZeroDataView view(200000000);
  Parsed p = Parse(rt, "root r { uint[50000000] values; print values@count; }", view, 200000000);
  EXPECT_EQ(p.output, "50000000\n");
  EXPECT_EQ(p.tree->node_count(), 4u);  // the two anchors, the array (and id 0)
  EXPECT_LT(p.tree->memory_bytes(), 2u << 20);
  // Visiting many elements keeps the memory bounded.
  MemoryDataView big(std::vector<uint8_t>(400000));
  Parsed q = Parse(
      rt, "root r { uint[100000] v; var s = 0; foreach i < 100000 s += v[i]@offset; print s; }",
      big, 400000);
  EXPECT_EQ(q.error, "");
  EXPECT_EQ(q.output, "19999800000\n");
  EXPECT_LT(q.tree->node_count(), 5000u);
}

// Element nodes are recycled through a ring: an element keeps what a script
// set on it, that never shows on another element, and indexes past 2^32 are
// elements of their own.
TEST(NodeTree, ArrayElementsKeepTheirOwnTextsAndIndexes) {
  ScriptRuntime rt;
  ZeroDataView view(9000);
  Parsed p = Parse(rt,
                   "root r { byte[9000] a; a[1]@text = \"one\"; "
                   "foreach i < 8000 { var t = a[i + 2]@value; } "
                   "print a[1]@text; print a[4097]@text; print a[8193]@text; }",
                   view, 9000);
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.output, "one\n0\n0\n");
  ZeroDataView huge(uint64_t{5} << 30);
  Parsed q = Parse(rt, "root r { byte[@remain] a; }", huge, uint64_t{5} << 30);
  ASSERT_EQ(q.error, "");
  const uint32_t a = Children(*q.tree, NodeTree::kRootId)[0];
  ASSERT_EQ(q.tree->Name(a), "a");
  const uint32_t low = q.tree->Element(a, 1);
  const uint32_t high = q.tree->Element(a, (uint64_t{1} << 32) + 1);
  EXPECT_NE(low, high);
  EXPECT_EQ(q.tree->node(low).pos_bits, 8u);
  EXPECT_EQ(q.tree->node(high).pos_bits, ((uint64_t{1} << 32) + 1) * 8);
}

// The pool's cap bounds a tree: past it the parse ends with the pool's
// message and the nodes made before; a larger cap (the MiB form of the
// setting, which may pass 1 GiB) lets the same parse finish.
TEST(NodeTree, TheMemoryCapBoundsATreeAndALargerCapLiftsIt) {
  constexpr uint32_t kRecords = 100000;
  std::vector<uint8_t> bytes(kRecords * 8);
  for (uint32_t i = 0; i < kRecords; ++i) bytes[i * 8] = static_cast<uint8_t>(i);
  MemoryDataView view(bytes);
  const char* source =
      "root: le r { while (!eof()) struct rec { uint id; ushort kind; byte a; byte b; } }";
  ScriptRuntime rt;
  const uint64_t base = pool::TotalAllocated();
  {
    pool::CapScope cap(base + (4u << 20));
    Parsed p = Parse(rt, source, view, bytes.size());
    EXPECT_EQ(p.error, "Too much memory allocated.");
    EXPECT_GT(p.tree->node_count(), 1000u);
    EXPECT_LT(p.tree->node_count(), kRecords * 5);
  }
  {
    const uint32_t mib = static_cast<uint32_t>(base >> 20) + 256;
    pool::CapScope cap(pool::CapFromSetting(mib, false, 0));
    Parsed p = Parse(rt, source, view, bytes.size());
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.tree->node_count(), kRecords * 5 + 3);  // the root, the two anchors (and id 0)
    // A number field takes 32 bytes; a record's container 24 more.
    EXPECT_LE(p.tree->memory_bytes(), kRecords * (5 * 32 + 2 * 24) + (1u << 20));
    // The fields are what an independent reading of the bytes gives.
    uint32_t seen = 0;
    for (uint32_t rec : Children(*p.tree, NodeTree::kRootId)) {
      const std::vector<uint32_t> fields = Children(*p.tree, rec);
      ASSERT_EQ(fields.size(), 4u);
      const Node id = p.tree->node(fields[0]);
      ASSERT_EQ(id.pos_bits, uint64_t{seen} * 64);
      ASSERT_EQ(id.size_bits, 32u);
      ASSERT_EQ(p.tree->ValueText(rt, fields[0]), std::to_string(bytes[seen * 8]));
      ASSERT_EQ(p.tree->node(rec).size_bits, 64u);
      ++seen;
    }
    EXPECT_EQ(seen, kRecords);
  }
}

// Trees reuse the blocks of freed trees without clearing them: a tree built
// after trees of another shape must still hold exactly its own nodes.
TEST(NodeTree, TreesBuiltOnReusedBlocksMatchTheirLayout) {
  ScriptRuntime rt;
  const uint32_t records = 20000;  // 60000 nodes, several blocks
  MemoryDataView view(std::vector<uint8_t>(records * 8, 0x5A));
  const std::string rec =
      "root r { while (!eof()) { struct rec { uint a; ushort b; ushort c; } } }";
  const std::string other =
      "root r { struct s { while (!eof()) { byte x; struct t { byte y; } } } }";
  for (int round = 0; round < 3; ++round) {
    { Parsed dirty = Parse(rt, round == 1 ? rec : other, view, records * 8); }
    Parsed p = Parse(rt, rec, view, records * 8);
    ASSERT_EQ(p.error, "");
    const NodeTree& t = *p.tree;
    ASSERT_EQ(t.node_count(), 3 + records * 4);
    const std::vector<uint32_t> structs = Children(t, NodeTree::kRootId);
    ASSERT_EQ(structs.size(), records);
    EXPECT_EQ(t.node(NodeTree::kRootId).size_bits, uint64_t{records} * 64);
    const uint16_t kinds[3] = {13, 9, 9};
    const uint64_t offsets[3] = {0, 32, 48}, sizes[3] = {32, 16, 16};
    for (uint32_t i = 0; i < records; ++i) {
      const Node& s = t.node(structs[i]);
      ASSERT_EQ(s.kind, kStructNode);
      ASSERT_EQ(s.pos_bits, uint64_t{i} * 64);
      ASSERT_EQ(s.size_bits, 64u);
      ASSERT_EQ(s.count, 3u);
      ASSERT_EQ(s.element_kind, 0u);
      ASSERT_EQ(s.prev, i ? structs[i - 1] : 0u);
      const std::vector<uint32_t> fields = Children(t, structs[i]);
      ASSERT_EQ(fields.size(), 3u);
      ASSERT_EQ(s.last, fields[2]);
      for (int f = 0; f < 3; ++f) {
        const Node& n = t.node(fields[f]);
        ASSERT_EQ(n.kind, kinds[f]);
        ASSERT_EQ(n.parent, structs[i]);
        ASSERT_EQ(n.first | n.last | n.count | n.element_kind, 0u);
        ASSERT_EQ(n.prev, f ? fields[f - 1] : 0u);
        ASSERT_EQ(n.pos_bits, uint64_t{i} * 64 + offsets[f]);
        ASSERT_EQ(n.size_bits, sizes[f]);
        ASSERT_EQ(t.Name(fields[f]), std::string(1, static_cast<char>('a' + f)));
      }
    }
  }
}

}  // namespace
}  // namespace bl::script
namespace bl::script {
namespace {

// The elements of an array of fixed-size elements know their index and their
// neighbours (the array itself has no linked children: foreach reads values).
TEST(NodeTree, FixedArrayElementsAreChildren) {
  ScriptRuntime rt;
  std::vector<uint8_t> bytes(64);
  MemoryDataView view(bytes);
  struct Row {
    const char* expression;
    const char* printed;
  };
  const Row rows[] = {
      {"v[2]@index", "2"},      {"v[2]@offset", "8"},  {"v[1]@next@index", "2"},
      {"v[1]@prev@index", "0"}, {"v[3]@next", "null"}, {"v[0]@prev", "null"},
  };
  for (const Row& row : rows) {
    const std::string source =
        std::string("root r { byte pad; uint[4] v; print ") + row.expression + "; }";
    Parsed p = Parse(rt, source, view, bytes.size());
    EXPECT_EQ(p.error, "") << row.expression;
    EXPECT_EQ(p.output, std::string(row.printed) + "\n") << row.expression;
  }
}

// Value texts are those of printf's "%g", "%lld" and "%llu", for numbers
// of every kind: special values, bounds and random bit patterns.
TEST(NodeTree, ValueTextsMatchPrintf) {
  ScriptRuntime rt;
  std::vector<double> doubles = {0.0,
                                 -0.0,
                                 1.0,
                                 0.1,
                                 1e-5,
                                 1e-4,
                                 123456.0,
                                 999999.5,
                                 1e6,
                                 1e16,
                                 5e-324,
                                 2.2250738585072014e-308,
                                 1.7976931348623157e308,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN()};
  std::vector<uint64_t> words = {0, 1, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, UINT64_MAX};
  uint64_t seed = 0x9E3779B97F4A7C15;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 6364136223846793005 + 1442695040888963407;
    doubles.push_back(std::bit_cast<double>(seed));
    words.push_back(seed >> (i % 64));
  }
  std::vector<uint8_t> bytes;
  auto put = [&](const auto& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
  };
  for (double v : doubles) put(v);
  for (double v : doubles) put(static_cast<float>(v));
  for (uint64_t w : words) put(w);
  for (uint64_t w : words) put(w);
  MemoryDataView view(bytes);
  const std::string source = "root: le r { double[" + std::to_string(doubles.size()) +
                             "] d; float[" + std::to_string(doubles.size()) + "] f; long[" +
                             std::to_string(words.size()) + "] l; ulong[" +
                             std::to_string(words.size()) + "] u; }";
  Parsed p = Parse(rt, source, view, bytes.size());
  ASSERT_EQ(p.error, "");
  const std::vector<uint32_t> arrays = Children(*p.tree, NodeTree::kRootId);
  ASSERT_EQ(arrays.size(), 4u);
  char expected[64];
  for (size_t i = 0; i < doubles.size(); ++i) {
    std::snprintf(expected, sizeof expected, "%g", doubles[i]);
    EXPECT_EQ(p.tree->ValueText(rt, p.tree->Element(arrays[0], i)), expected) << i;
    std::snprintf(expected, sizeof expected, "%g",
                  static_cast<double>(static_cast<float>(doubles[i])));
    EXPECT_EQ(p.tree->ValueText(rt, p.tree->Element(arrays[1], i)), expected) << i;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(words[i]));
    EXPECT_EQ(p.tree->ValueText(rt, p.tree->Element(arrays[2], i)), expected) << i;
    std::snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(words[i]));
    EXPECT_EQ(p.tree->ValueText(rt, p.tree->Element(arrays[3], i)), expected) << i;
  }
}

// The set operations check the type of the value they are given.
TEST(NodeTree, AttributeSetsCheckTheValueType) {
  ScriptRuntime rt;
  MemoryDataView view(std::vector<uint8_t>(16));
  struct Row {
    const char* statement;
    const char* error;
  };
  const Row rows[] = {
      {"@name = 1;", "'string' type needed, got 'int'"},
      {"@note = 2L;", "'string' type needed, got 'long'"},
      {"@text = 1.5;", "'string' type needed, got 'double'"},
      {"@color = \"x\";", "'int' type needed, got 'string'"},
      {"@bold = 1.5;", "'int' type needed, got 'double'"},
      {"@le = \"x\";", "'int' type needed, got 'string'"},
      {"@be = 1.5;", "'int' type needed, got 'double'"},
      {"@fpos = \"x\";", "'abs_pos' type needed, got 'string'"},
      {"@fpos_bits = 0.5;", "'abs_pos' type needed, got 'double'"},
      {"@pos = \"x\";", "'int' type needed, got 'string'"},
      {"@le = 1; @be = 1L; @tag = 3u; @valid = 0UL;", ""},
  };
  for (const Row& row : rows) {
    const std::string source = std::string("root r { struct s { ") + row.statement + " } }";
    EXPECT_EQ(Parse(rt, source, view, 16).error, row.error) << row.statement;
  }
}

// A position set before the start of the container is its start (it never
// wraps around to the start of the document).
TEST(NodeTree, PositionsSetBeforeTheContainerStopAtItsStart) {
  ScriptRuntime rt;
  MemoryDataView view(std::vector<uint8_t>(16));
  struct Row {
    const char* statement;
    const char* printed;
  };
  const Row rows[] = {
      {"@pos = -1;", "1 0"},      {"@pos_bits = -8;", "1 0"}, {"@fpos = -1;", "1 0"},
      {"@fpos_bits = 0;", "1 0"}, {"@pos = 2;", "3 2"},
  };
  for (const Row& row : rows) {
    const std::string source = std::string("root r { byte a; struct s { ") + row.statement +
                               " byte z; } print s.z@abs_offset, \" \", s.z@offset; }";
    Parsed p = Parse(rt, source, view, 16);
    EXPECT_EQ(p.error, "") << row.statement;
    EXPECT_EQ(p.output, std::string(row.printed) + "\n") << row.statement;
  }
}

}  // namespace
}  // namespace bl::script
