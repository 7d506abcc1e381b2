#include "script/runtime/node_builder.h"

#include "base/error.h"
#include "script/runtime/run.h"

namespace bl::script {
namespace {
[[noreturn]] void NoTree() {
  RaiseText("Cannot create node here.");
}
}  // namespace

void NodeBuilder::Begin(ScriptRun&, uint64_t, uint64_t) {}
bool NodeBuilder::CreateNode(ScriptRun&, uint8_t, const NodeDecl&, const Cell*) {
  NoTree();
}
void NodeBuilder::CloseNode(ScriptRun&, int32_t) {}
void NodeBuilder::CutBack(ScriptRun&, uint32_t) {}
Cell NodeBuilder::RootNode(ScriptRun&) {
  NoTree();
}
Cell NodeBuilder::PropertiesNode(ScriptRun&) {
  NoTree();
}
Cell NodeBuilder::LastNode(ScriptRun&, uint32_t) {
  RaiseText("No last node");
}
Cell NodeBuilder::GetMember(ScriptRun&, uint32_t, std::string_view) {
  return kNullCell;
}
Cell NodeBuilder::GetAttr(ScriptRun& run, uint32_t, uint32_t attr) {
  if (attr == kAttrType) return run.rt.NewString("node");
  Raise("Cannot get %s.@%s", "node", attr < kAttributeCount ? kAttributeNames[attr] : "?");
}
void NodeBuilder::SetAttr(ScriptRun&, uint32_t, int32_t attr, Cell) {
  Raise("Cannot set '%s'.%s", "node",
        attr >= 0 && static_cast<uint32_t>(attr) < kAttributeCount ? kAttributeNames[attr] : "-1");
}
Cell NodeBuilder::GetElement(ScriptRun&, uint32_t, Cell) {
  return kNullCell;
}
Cell NodeBuilder::Offset(ScriptRun&, uint32_t, int64_t) {
  return kNullCell;
}
Cell NodeBuilder::Value(ScriptRun&, uint32_t) {
  return kNullCell;
}
std::string NodeBuilder::NodeName(uint32_t) const {
  return "";
}
std::string NodeBuilder::KindName(uint32_t) const {
  return "null_node";
}
Cell NodeBuilder::GetCurrentAttr(ScriptRun&, uint32_t) {
  NoTree();
}
void NodeBuilder::SetCurrentAttr(ScriptRun&, uint32_t, Cell) {
  NoTree();
}
void NodeBuilder::ListAppend(ScriptRun&, uint32_t, Cell) {}
void NodeBuilder::DeclAttach(ScriptRun&, uint32_t, uint32_t, Cell) {}
void NodeBuilder::SetValueList(ScriptRun& run, Cell node, uint32_t) {
  Raise("cannot set vlist for node '%s', type '%s'", NodeName(node.payload).c_str(),
        run.rt.NameOf(node));
}
int NodeBuilder::NextBitstreamBit(ScriptRun&) {
  return -1;
}

}  // namespace bl::script
