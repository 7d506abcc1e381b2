// What a parse asks of the window's views once it has ended: the
// HighlightPattern bytes become the document's highlight, the SetMarker
// nodes are marked in the hex view, and the SelectNode node is selected in
// the structure view.
#include <QFileInfo>
#include <algorithm>

#include "hexview/colors.h"
#include "hexview/qt/byte_grid.h"
#include "hexview/range_marker.h"
#include "script/runtime/vm.h"
#include "script/tree/node_tree.h"
#include "tools/search/highlight.h"
#include "ui/inspector_panel.h"
#include "ui/mdi_child.h"
#include "ui/side_panels.h"
#include "ui/structure_view.h"

namespace bl::ui {

void MdiChild::ApplyRunRequests() {
  if (!parse_) return;
  const script::ViewRequests& requests = parse_->run().requests;
  hexview::HexViewModel& m = grid_->model();
  if (!requests.highlights.empty()) {
    // The document has one highlight: the last pattern asked for.
    const std::string& bytes = requests.highlights.back();
    search::SearchPattern pattern;
    pattern.type = search::SearchType::kHex;
    pattern.match_case = true;
    pattern.length =
        static_cast<uint32_t>(std::min<size_t>(bytes.size(), search::SearchPattern::kCapacity));
    std::copy_n(bytes.begin(), pattern.length, pattern.bytes);
    Guard([&] { search::SetHighlight(*document_, pattern); });
  }
  if (!parse_markers_) {
    parse_markers_ = std::make_unique<hexview::RangeMarker>(hexview::kLayerHighlight);
    m.AddDecorator(parse_markers_.get());
  }
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  script::NodeTree& tree = parse_->tree();
  for (uint32_t id : requests.markers) {
    if (id == 0 || id >= tree.node_count()) continue;
    const script::Node n = tree.node(id);
    const uint64_t start = n.pos_bits / 8,
                   end = (n.pos_bits + std::max<uint64_t>(n.size_bits, 1) + 7) / 8;
    ranges.emplace_back(start, end);
  }
  parse_markers_->SetRanges(std::move(ranges));
  if (requests.selected && structure_) {
    const QModelIndex index = structure_->structure_model()->IndexOfNode(*requests.selected);
    if (index.isValid()) {
      structure_->setCurrentIndex(index);
      structure_->scrollTo(index);
    }
  }
  grid_->RepaintAll();
}

}  // namespace bl::ui

namespace bl::ui {

void SidePanels::ShowNodeFace(MdiChild& child) {
  StructureView* view = child.structure();
  if (view && view->isVisible() && view->currentIndex().isValid()) {
    const QString script = QFileInfo(QString::fromStdString(child.parser_script())).fileName();
    inspector()->ShowNode(
        InspectorNodeFace{view->structure_model()->NodeFace(view->currentIndex(), script)});
  } else {
    inspector()->ShowNode(std::nullopt);
  }
}

}  // namespace bl::ui
