#include "ui/structure_view.h"

#include "app/qt/qt_fonts.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include "app/known_records.h"
#include "app/record_store.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

// The groups of the context menus.
enum Group { kIndexGroup, kOriginGroup, kOffsetBaseGroup, kSizeBaseGroup, kNavigationGroup };

QColor FromColorRef(uint32_t v) {
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

uint32_t ToColorRef(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | static_cast<uint32_t>(c.green()) << 8 |
         static_cast<uint32_t>(c.blue()) << 16;
}

}  // namespace

StructureLook StructureLook::Load(RecordStore& store) {
  StructureLook look;
  if (const FontSettings* f = GetFontSettings(store, kFontStructureView)) look.font = QFontOf(*f);
  const StructureColors colors = *GetStructureColors(store);
  look.text = FromColorRef(colors.text);
  look.back = FromColorRef(colors.back);
  look.alternate = FromColorRef(colors.alternate);
  look.selection = FromColorRef(colors.selection);
  return look;
}

void StructureLook::Store(RecordStore& store) const {
  if (FontSettings* f = GetFontSettings(store, kFontStructureView)) *f = FontSettingsOf(font);
  *GetStructureColors(store) = {ToColorRef(text), ToColorRef(back), ToColorRef(alternate),
                                ToColorRef(selection)};
}

StructureView::StructureView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("StructureView"));
  setUniformRowHeights(true);  // rows are made only when shown
  setAlternatingRowColors(true);
  setSelectionBehavior(SelectRows);
  setSelectionMode(SingleSelection);
  setAllColumnsShowFocus(true);
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  header()->setSectionsMovable(true);
  connect(header(), &QHeaderView::customContextMenuRequested, this, &StructureView::ShowHeaderMenu);
  connect(this, &QTreeView::activated, this, [this](const QModelIndex& index) {
    if (!model_) return;
    const StructureModel::Span span = model_->SpanOf(index);
    emit GoToSource(span.start_bits, span.size_bits);
  });
}

StructureView::~StructureView() = default;

void StructureView::SetTree(script::NodeTree* tree, script::ScriptRuntime* rt,
                            std::function<uint32_t(uint64_t, uint8_t*, uint32_t)> read) {
  QByteArray columns = model_ ? header()->saveState() : QByteArray();
  setModel(nullptr);
  model_.reset();
  if (!tree || !rt) return;
  model_ = std::make_unique<StructureModel>(*tree, *rt, std::move(read), nullptr);
  model_->SetOptions(options_);
  setModel(model_.get());
  expand(model_->RootIndex());
  if (!columns.isEmpty()) {
    header()->restoreState(columns);
  } else {
    // A first tree: the names (the first level's) set the name column's width.
    resizeColumnToContents(StructureModel::kName);
  }
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (following_ || !model_ || !current.isValid()) return;
            const StructureModel::Span span = model_->SpanOf(current);
            // The hex view's selection follows; its caret must not bring
            // the tree back to the innermost node of a chosen container.
            choosing_ = true;
            emit NodeChosen(span.start_bits, span.size_bits);
            choosing_ = false;
          });
}

void StructureView::SetOptions(const StructureOptions& options) {
  options_ = options;
  if (model_) model_->SetOptions(options);
  viewport()->update();
}

void StructureView::ApplyDisplayArgument(uint16_t argument) {
  StructureOptions o = options_;
  switch (argument) {
    case 0:
      o.show_index = !o.show_index;
      break;
    case 1:
    case 2:
      o.absolute_offsets = argument == 2;
      break;
    case 3:
    case 4:
      o.hex_offsets = argument == 4;
      break;
    case 5:
    case 6:
      o.hex_sizes = argument == 6;
      break;
    default:
      return;
  }
  SetOptions(o);
  emit OptionsChanged(o);
}

void StructureView::FollowCaret(uint64_t position) {
  if (!model_ || choosing_) return;
  const QModelIndex index = model_->IndexAt(position);
  if (!index.isValid() || index == currentIndex()) return;
  following_ = true;
  setCurrentIndex(index);
  scrollTo(index);
  following_ = false;
}

void StructureView::SetLook(const StructureLook& look) {
  setFont(look.font);
  QPalette p = palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Text, look.text);
    p.setColor(group, QPalette::Base, look.back);
    p.setColor(group, QPalette::AlternateBase, look.alternate);
    p.setColor(group, QPalette::Highlight, look.selection);
    // The selected row's text stays readable on any selection colour.
    p.setColor(group, QPalette::HighlightedText,
               look.selection.lightness() < 128 ? Qt::white : Qt::black);
  }
  setPalette(p);
  viewport()->update();
}

void StructureView::SetLookOfAll(const StructureLook& look) {
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* view = qobject_cast<StructureView*>(w)) view->SetLook(look);
  }
}

StructureModel::Span StructureView::SelectedSpan() const {
  return model_ ? model_->SpanOf(currentIndex()) : StructureModel::Span{};
}

void StructureView::ExpandList() {
  if (!model_) return;
  // Expanding a huge tree row by row would take the window for minutes: past
  // a limit only the first levels open.
  if (model_->node_count() <= kExpandAllLimit) {
    expandAll();
  } else {
    expandToDepth(1);
  }
}

void StructureView::CollapseList() {
  collapseAll();
  if (model_) expand(model_->RootIndex());
}

void StructureView::AddOptionItems(QMenu& menu, int group) {
  auto check = [this, &menu](const char* key, bool on, uint16_t argument, QActionGroup* radio) {
    QAction* a =
        menu.addAction(UiText(key), this, [this, argument] { ApplyDisplayArgument(argument); });
    a->setCheckable(true);
    a->setChecked(on);
    if (radio) radio->addAction(a);
  };
  auto* radio = new QActionGroup(&menu);
  switch (group) {
    case kIndexGroup:
      check("mitem_Display_Index", options_.show_index, 0, nullptr);
      break;
    case kOriginGroup:
      check("mitem_Show_Relative_Offset", !options_.absolute_offsets, 1, radio);
      check("mitem_Show_Absolute_Offset", options_.absolute_offsets, 2, radio);
      break;
    case kOffsetBaseGroup:
      check("mitem_Display_Decimal_Offset", !options_.hex_offsets, 3, radio);
      check("mitem_Display_Hex_Offset", options_.hex_offsets, 4, radio);
      break;
    case kSizeBaseGroup:
      check("mitem_Display_Decimal_Size", !options_.hex_sizes, 5, radio);
      check("mitem_Display_Hex_Size", options_.hex_sizes, 6, radio);
      break;
    case kNavigationGroup:
      menu.addAction(UiText("mitem_Goto_Source"), this, [this] {
        const StructureModel::Span span = SelectedSpan();
        if (currentIndex().isValid()) emit GoToSource(span.start_bits, span.size_bits);
      });
      menu.addAction(UiText("mitem_Expand_List"), this, &StructureView::ExpandList);
      menu.addAction(UiText("mitem_Collapse_List"), this, &StructureView::CollapseList);
      break;
  }
}

void StructureView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  for (int group :
       {kIndexGroup, kOriginGroup, kOffsetBaseGroup, kSizeBaseGroup, kNavigationGroup}) {
    if (group != kIndexGroup) menu.addSeparator();
    AddOptionItems(menu, group);
  }
  menu.addSeparator();
  menu.addAction(UiText("title_find_node"), this, [this] { emit FindNodeRequested(); });
  menu.addAction(UiText("mitem_Goto_Node"), this, [this] { emit GoToNodeRequested(); });
  menu.addSeparator();
  menu.addAction(UiText("mitem_Structure_Preferences"), this,
                 [this] { emit PreferencesRequested(); });
  menu.exec(e->globalPos());
}

// Over the name column the index item with expand and collapse; over the
// offset column the offset groups; over the size column the size group.
void StructureView::ShowHeaderMenu(const QPoint& pos) {
  const int column = header()->logicalIndexAt(pos);
  QMenu menu(this);
  if (column == StructureModel::kName) {
    AddOptionItems(menu, kIndexGroup);
    menu.addAction(UiText("mitem_Expand_List"), this, &StructureView::ExpandList);
    menu.addAction(UiText("mitem_Collapse_List"), this, &StructureView::CollapseList);
  } else if (column == StructureModel::kOffset) {
    AddOptionItems(menu, kOriginGroup);
    menu.addSeparator();
    AddOptionItems(menu, kOffsetBaseGroup);
  } else if (column == StructureModel::kSize) {
    AddOptionItems(menu, kSizeBaseGroup);
  } else {
    return;
  }
  menu.exec(header()->mapToGlobal(pos));
}

}  // namespace bl::ui
