#include "ui/structure_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/known_records.h"
#include "app/record_store.h"
#include "ui/structure_model.h"
#include "ui/ui_text.h"

namespace bl::ui {
namespace {

// The look's colours in the dialog's order, with their labels.
constexpr const char* kColourKeys[4] = {"lbl_spref_Text", "lbl_spref_Background",
                                        "lbl_spref_Alternate", "lbl_spref_Selection"};
QColor StructureLook::*const kColourFields[4] = {&StructureLook::text, &StructureLook::back,
                                                 &StructureLook::alternate,
                                                 &StructureLook::selection};

}  // namespace

StructurePrefsDialog::StructurePrefsDialog(const StructureLook& look, QWidget* parent)
    : QDialog(parent), look_(look) {
  setObjectName(QStringLiteral("StructurePrefsDialog"));
  setWindowTitle(UiText("title_struct_pref_dlg"));
  auto* form = new QFormLayout;
  font_ = new QPushButton(this);
  connect(font_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, look_.font, this);
    if (ok) {
      look_.font = font;
      ShowLook();
    }
  });
  form->addRow(UiText("lbl_spref_Font"), font_);
  for (int i = 0; i < 4; ++i) {
    colours_[i] = new QPushButton(this);
    connect(colours_[i], &QPushButton::clicked, this, [this, i] {
      const QColor c = QColorDialog::getColor(look_.*kColourFields[i], this,
                                              UiText(kColourKeys[i]).remove(QLatin1Char('&')));
      if (c.isValid()) {
        look_.*kColourFields[i] = c;
        ShowLook();
      }
    });
    form->addRow(UiText(kColourKeys[i]), colours_[i]);
  }
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(UiText("btn_OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText("btn_Cancel"), QDialogButtonBox::RejectRole);
  QPushButton* reset =
      buttons->addButton(UiText("btn_spref_Defaults"), QDialogButtonBox::ResetRole);
  connect(reset, &QPushButton::clicked, this, [this] {
    RecordStore defaults;
    SetLook(StructureLook::Load(defaults));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  ShowLook();
}

void StructurePrefsDialog::SetLook(const StructureLook& look) {
  look_ = look;
  ShowLook();
}

void StructurePrefsDialog::ShowLook() {
  font_->setText(QStringLiteral("%1, %2").arg(look_.font.family()).arg(look_.font.pointSize()));
  font_->setFont(look_.font);
  for (int i = 0; i < 4; ++i) {
    const QColor c = look_.*kColourFields[i];
    colours_[i]->setText(c.name(QColor::HexRgb).toUpper());
    colours_[i]->setStyleSheet(QStringLiteral("background-color: %1; color: %2")
                                   .arg(c.name(), c.lightness() < 128 ? QStringLiteral("white")
                                                                      : QStringLiteral("black")));
  }
}

void RunStructurePrefsDialog(RecordStore& store, QWidget* parent) {
  StructurePrefsDialog dialog(StructureLook::Load(store), parent);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.look().Store(store);
  StructureView::SetLookOfAll(dialog.look());
}

FindNodeDialog::FindNodeDialog(QTreeView* view, QWidget* parent) : QDialog(parent), view_(view) {
  setWindowTitle(UiText("title_find_node"));
  text_ = new QLineEdit(this);
  auto* find_label = new QLabel(UiText("lbl_fis_Find"), this);
  find_label->setBuddy(text_);
  auto* look_at = new QGroupBox(UiText("btn_fis_Look_At"), this);
  names_ = new QCheckBox(UiText("btn_fis_Name"), look_at);
  values_ = new QCheckBox(UiText("btn_fis_Value"), look_at);
  names_->setChecked(true);
  auto* look_layout = new QHBoxLayout(look_at);
  look_layout->addWidget(names_);
  look_layout->addWidget(values_);
  case_ = new QCheckBox(UiText("btn_fis_Match_Case"), this);
  word_ = new QCheckBox(UiText("btn_fis_Match_Whole_Word"), this);
  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  QPushButton* next = buttons->addButton(UiText("btn_fis_Find_Next"), QDialogButtonBox::ActionRole);
  QPushButton* previous =
      buttons->addButton(UiText("btn_fis_Find_Previous"), QDialogButtonBox::ActionRole);
  QPushButton* close = buttons->addButton(UiText("btn_fis_Close"), QDialogButtonBox::RejectRole);
  next->setDefault(true);
  connect(next, &QPushButton::clicked, this, [this] { FindNext(true); });
  connect(previous, &QPushButton::clicked, this, [this] { FindNext(false); });
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  auto* fields = new QVBoxLayout;
  auto* row = new QHBoxLayout;
  row->addWidget(find_label);
  row->addWidget(text_, 1);
  fields->addLayout(row);
  fields->addWidget(look_at);
  fields->addWidget(case_);
  fields->addWidget(word_);
  fields->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields, 1);
  layout->addWidget(buttons);
}

bool FindNodeDialog::FindNext(bool forward) {
  auto* model = qobject_cast<StructureModel*>(view_->model());
  if (!model) return false;
  StructureModel::NodeQuery query;
  query.text = text_->text();
  query.names = names_->isChecked();
  query.values = values_->isChecked();
  query.match_case = case_->isChecked();
  query.whole_word = word_->isChecked();
  const uint32_t from = model->NodeAt(view_->currentIndex());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const uint32_t found = model->FindNode(from, forward, query);
  QApplication::restoreOverrideCursor();
  const QModelIndex index = found ? model->IndexOfNode(found) : QModelIndex();
  if (!index.isValid()) {
    QApplication::beep();
    return false;
  }
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
  return true;
}

bool GoToNodeIndex(QTreeView& view, int n) {
  const QModelIndex current = view.currentIndex();
  if (!current.isValid() || !current.parent().isValid()) return false;
  const QModelIndex target = current.sibling(n, 0);
  if (!target.isValid()) return false;
  view.setCurrentIndex(target);
  view.scrollTo(target);
  return true;
}

void RunGotoNodeDialog(QTreeView& view) {
  const QModelIndex current = view.currentIndex();
  if (!current.isValid() || !current.parent().isValid()) {
    QApplication::beep();
    return;
  }
  QDialog dialog(&view);
  dialog.setWindowTitle(UiText("title_goto_node"));
  auto* index = new QSpinBox(&dialog);
  index->setRange(0, std::max(0, view.model()->rowCount(current.parent()) - 1));
  index->setValue(current.row());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow(UiText("lbl_gn_Node_index"), index);
  layout->addRow(buttons);
  if (dialog.exec() == QDialog::Accepted) GoToNodeIndex(view, index->value());
}

}  // namespace bl::ui
