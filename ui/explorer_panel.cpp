#include "ui/explorer_panel.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/list_store.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

// The favourites list holds at most this many folders.
constexpr size_t kFavouriteLimit = 64;

}  // namespace

ExplorerPanel::ExplorerPanel(QWidget* parent, StringList* favourites,
                             std::function<void(const std::string& path)> open)
    : QDockWidget(UiText("panel_Explorer"), parent),
      favourites_(favourites),
      open_(std::move(open)) {
  setObjectName(QStringLiteral("panel_Explorer"));
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  places_ = new QComboBox(body);
  places_->setEditable(true);
  places_->setInsertPolicy(QComboBox::NoInsert);
  places_->setToolTip(UiText("hint_Explorer_Folder"));
  row->addWidget(places_, 1);
  auto* add = new QToolButton(body);
  add->setIcon(QIcon::fromTheme(QStringLiteral("bookmark-new")));
  add->setText(QStringLiteral("+"));
  add->setToolTip(UiText("mitem_Add_Favourite"));
  row->addWidget(add);
  layout->addLayout(row);
  model_ = new QFileSystemModel(this);
  model_->setRootPath(QDir::rootPath());
  model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System);
  tree_ = new QTreeView(body);
  tree_->setModel(model_);
  tree_->setUniformRowHeights(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  for (int column = 1; column < model_->columnCount(); ++column) {
    tree_->setColumnHidden(column, column != 1);  // name and size
  }
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  layout->addWidget(tree_);
  setWidget(body);
  FillFavourites();
  ShowFolder(QDir::homePath());
  connect(tree_, &QTreeView::activated, this, &ExplorerPanel::OpenIndex);
  connect(tree_, &QTreeView::customContextMenuRequested, this, &ExplorerPanel::ShowMenu);
  connect(places_, &QComboBox::textActivated, this, &ExplorerPanel::ShowFolder);
  connect(add, &QToolButton::clicked, this, [this] { AddFavourite(folder()); });
}

void ExplorerPanel::ShowFolder(const QString& folder) {
  const QString path = QDir::cleanPath(QDir(folder).absolutePath());
  if (!QDir(path).exists()) return;
  tree_->setRootIndex(model_->index(path));
  places_->setEditText(QDir::toNativeSeparators(path));
}

QString ExplorerPanel::folder() const {
  return model_->filePath(tree_->rootIndex());
}

QStringList ExplorerPanel::Favourites() const {
  QStringList out;
  if (!favourites_) return out;
  for (const std::string& text : favourites_->Texts8()) out << QString::fromStdString(text);
  return out;
}

void ExplorerPanel::AddFavourite(const QString& folder) {
  if (!favourites_ || folder.isEmpty()) return;
  const std::string text = QDir::cleanPath(folder).toStdString();
  favourites_->AddMostRecent(std::string_view(text), 0, kFavouriteLimit);
  FillFavourites();
  ShowFolder(QString::fromStdString(text));
}

void ExplorerPanel::RemoveFavourite(const QString& folder) {
  if (!favourites_) return;
  const std::vector<std::string> texts = favourites_->Texts8();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (QString::fromStdString(texts[i]) == folder) {
      favourites_->Remove(i);
      break;
    }
  }
  FillFavourites();
}

void ExplorerPanel::FillFavourites() {
  const QString text = places_->currentText();
  places_->clear();
  places_->addItem(QIcon::fromTheme(QStringLiteral("user-home")), QDir::homePath());
  places_->addItem(QIcon::fromTheme(QStringLiteral("drive-harddisk")), QDir::rootPath());
  for (const QString& f : Favourites()) {
    places_->addItem(QIcon::fromTheme(QStringLiteral("folder-bookmark")), f);
  }
  places_->setEditText(text);
}

void ExplorerPanel::OpenIndex(const QModelIndex& index) {
  if (!index.isValid()) return;
  if (model_->isDir(index)) {
    tree_->setExpanded(index, !tree_->isExpanded(index));
    return;
  }
  if (open_) open_(model_->filePath(index).toStdString());
}

void ExplorerPanel::ShowMenu(const QPoint& pos) {
  const QModelIndex index = tree_->indexAt(pos);
  QMenu menu(this);
  const QString path = index.isValid() ? model_->filePath(index) : folder();
  const bool dir = !index.isValid() || model_->isDir(index);
  if (!dir) {
    menu.addAction(UiText("mitem_Explorer_Open"), this, [this, index] { OpenIndex(index); });
  } else {
    menu.addAction(UiText("mitem_Explorer_Show_Folder"), this, [this, path] { ShowFolder(path); });
    if (Favourites().contains(path)) {
      menu.addAction(UiText("mitem_Remove_Favourite"), this,
                     [this, path] { RemoveFavourite(path); });
    } else {
      menu.addAction(UiText("mitem_Add_Favourite"), this, [this, path] { AddFavourite(path); });
    }
  }
  menu.addAction(UiText("mitem_Explorer_Up"), this, [this] {
    QDir up(folder());
    if (up.cdUp()) ShowFolder(up.absolutePath());
  });
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

}  // namespace bl::ui
