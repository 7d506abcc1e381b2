// byteloom-cli parse [SCRIPT] FILE [--json] [--scripts DIR]: runs a
// structure script over a file and prints the node tree (name, type, offset,
// size, value), as indented text or as JSON.  Without SCRIPT the parser
// choice names the script, as opening the file does.
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/parser_choice.h"
#include "app/script_runner.h"
#include "apps/byteloom-cli/command.h"
#include "apps/byteloom-cli/script_limits.h"
#include "apps/byteloom-cli/script_run.h"
#include "base/error.h"
#include "base/format.h"

namespace bl::cli {
namespace {

struct ParseOptions {
  std::string script;
  std::string file;
  std::string scripts;
  bool json = false;
  ScriptRunOptions run;  // the limits
};

constexpr uint64_t kShownElements = 16;

std::string TypeOf(const script::NodeTree& tree, const script::Node& n) {
  std::string kind = script::kNodeKindNames[n.kind];
  kind = kind.substr(0, kind.size() - 5);  // without "_node"
  if (n.kind == script::kArrayNode && n.element_kind >= script::kByteNode &&
      n.element_kind <= script::kDoubleNode) {
    std::string e = script::kNodeKindNames[n.element_kind];
    return e.substr(0, e.size() - 5) +
           Format("[%I64u]", static_cast<unsigned long long>(tree.ElementCount(n)));
  }
  return kind;
}

std::string Position(uint64_t bits) {
  if (bits % 8 == 0) return Format("%I64u", static_cast<unsigned long long>(bits / 8));
  return Format("%I64u.%u", static_cast<unsigned long long>(bits / 8),
                static_cast<unsigned>(bits % 8));
}

// The values of the first elements of an array of fixed-size elements.
std::string ElementsText(script::ScriptRuntime& rt, script::NodeTree& tree, uint32_t id) {
  const script::Node n = tree.node(id);
  uint64_t count = tree.ElementCount(n);
  std::string out = "[";
  for (uint64_t i = 0; i < count && i < kShownElements; ++i) {
    if (i) out += ", ";
    out += tree.ValueText(rt, tree.Element(id, i));
  }
  if (count > kShownElements) out += ", ...";
  return out + "]";
}

void PrintText(script::ScriptRuntime& rt, script::NodeTree& tree, uint32_t id, int depth,
               std::string* out) {
  const script::Node n = tree.node(id);
  std::string value = n.kind == script::kArrayNode && n.element_kind >= script::kByteNode &&
                              n.element_kind <= script::kDoubleNode
                          ? ElementsText(rt, tree, id)
                          : tree.ValueText(rt, id);
  *out += std::string(static_cast<size_t>(depth) * 2, ' ');
  *out += Format("%s %s @%s size %s", tree.Name(id).c_str(), TypeOf(tree, n).c_str(),
                 Position(n.pos_bits).c_str(), Position(n.size_bits).c_str());
  if (!value.empty()) *out += " = " + value;
  *out += "\n";
  if (out->size() > (1u << 20)) {
    std::fwrite(out->data(), 1, out->size(), stdout);
    out->clear();
  }
  for (uint32_t c = n.first; c; c = tree.node(c).next) PrintText(rt, tree, c, depth + 1, out);
}

nlohmann::json ToJson(script::ScriptRuntime& rt, script::NodeTree& tree, uint32_t id) {
  const script::Node n = tree.node(id);
  nlohmann::json j;
  j["name"] = tree.Name(id);
  j["type"] = TypeOf(tree, n);
  j["offset"] = n.pos_bits / 8;
  j["size"] = n.size_bits / 8;
  if (n.pos_bits % 8 || n.size_bits % 8) {
    j["offset_bits"] = n.pos_bits;
    j["size_bits"] = n.size_bits;
  }
  if (n.kind == script::kArrayNode && n.element_kind >= script::kByteNode &&
      n.element_kind <= script::kDoubleNode) {
    nlohmann::json values = nlohmann::json::array();
    uint64_t count = tree.ElementCount(n);
    for (uint64_t i = 0; i < count && i < kShownElements; ++i) {
      values.push_back(tree.ValueText(rt, tree.Element(id, i)));
    }
    j["count"] = count;
    j["values"] = values;
  } else {
    std::string value = tree.ValueText(rt, id);
    if (!value.empty()) j["value"] = value;
  }
  if (n.first) {
    nlohmann::json children = nlohmann::json::array();
    for (uint32_t c = n.first; c; c = tree.node(c).next) children.push_back(ToJson(rt, tree, c));
    j["children"] = std::move(children);
  }
  return j;
}

// The script that opening the file would parse it with; empty for none.
std::string ChosenScript(const ParseOptions& options) {
  ParserChooser chooser(AppChoiceSettings(options.scripts));
  std::string report;
  const ParserChoice choice = chooser.Choose(options.file, &report);
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  if (choice.script.empty()) return {};
  std::string path = chooser.FindScript(choice.script);
  if (path.empty()) Raise("'%s' not found", choice.script.c_str());
  return path;
}

void RunParse(ParseOptions options) {
  ApplyScriptMemoryCap();
  if (options.file.empty()) std::swap(options.script, options.file);
  if (options.file.empty()) Raise("FILE is required");
  if (options.script.empty()) {
    options.script = ChosenScript(options);
    if (options.script.empty()) {
      std::fprintf(stderr, "no parser script fits \"%s\"\n", options.file.c_str());
      SetExitStatus(1);
      return;
    }
  }
  CliScriptRun script(options.run, options.script, options.run.program);
  // A failed run has printed its report; the nodes made so far are shown.
  const bool failed = !script.Run(options.file);
  script::ScriptRuntime& rt = script.runner().runtime();
  script::NodeTree& tree = script.runner().tree();
  if (options.json) {
    nlohmann::json j = ToJson(rt, tree, script::NodeTree::kRootId);
    if (tree.node(script::NodeTree::kPropertiesId).first) {
      j["properties"] = ToJson(rt, tree, script::NodeTree::kPropertiesId)["children"];
    }
    std::string text = j.dump(1);
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    std::string text;
    PrintText(rt, tree, script::NodeTree::kRootId, 0, &text);
    if (tree.node(script::NodeTree::kPropertiesId).first) {
      PrintText(rt, tree, script::NodeTree::kPropertiesId, 0, &text);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  std::fflush(stdout);
  if (failed) SetExitStatus(1);
}

Registrar registrar("parse", [](CLI::App& app) {
  auto options = std::make_shared<ParseOptions>();
  CLI::App* command = app.add_subcommand(
      "parse", "Parse a file with a structure script (without one: the parser choice's)");
  command->add_option("SCRIPT", options->script, "the .ds structure script");
  command->add_option("FILE", options->file, "the file to parse");
  command->add_flag("--json", options->json, "print the tree as JSON");
  AddScriptLimits(command, options->run);
  command->add_option("--scripts", options->scripts,
                      "the scripts folder of the parser choice (its sub-folders hold the scripts)");
  command->callback([options] { RunParse(*options); });
});

}  // namespace
}  // namespace bl::cli
