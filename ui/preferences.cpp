#include "ui/preferences.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <set>

#include "app/qt/qt_keys.h"
#include "app/qt/qt_text.h"
#include "hexview/qt/byte_grid.h"
#include "ui/structure_dialogs.h"
#include "ui/window_host.h"

namespace bl::ui {

namespace {

QString KeyText(uint32_t key) {
  return QString::fromStdString(KeyCodeName(key));
}

QString CommandText(uint32_t command) {
  const char* key = CommandTextKey(CommandNumber(command));
  QString text = key ? QtTextOf(key) : QStringLiteral("%1").arg(CommandNumber(command));
  return text.remove(QLatin1Char('&'));
}

const char* kHexFontValue = "HexView/HexFont";
const char* kTextFontValue = "HexView/TextFont";

}  // namespace

// ---------------------------------------------------------------------------
// Key capture

void KeyCaptureEdit::SetKey(uint32_t key) {
  key_ = key;
  setText(key ? KeyText(key) : QString());
}

bool KeyCaptureEdit::event(QEvent* e) {
  // Tab and the shortcuts of the window are keys to capture here too.
  if (e->type() == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  if (e->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(e));
    return true;
  }
  return QLineEdit::event(e);
}

void KeyCaptureEdit::keyPressEvent(QKeyEvent* e) {
  uint32_t code = KeyCodeFromEvent(*e);
  if (code == 0) return;  // a lone modifier
  SetKey(EnteredKey(code));
  emit KeyCaptured(key_);
}

// ---------------------------------------------------------------------------
// Key preferences

KeyPrefPage::KeyPrefPage(WindowHost* main) : main_(main), tree_(main->state().bindings.tree()) {
  setObjectName(QStringLiteral("title_key_pref_dlg"));
  setWindowTitle(QtTextOf("title_key_pref_dlg"));
  commands_ = new QTreeWidget;
  commands_->setColumnCount(2);
  commands_->setHeaderHidden(true);
  commands_->setRootIsDecorated(false);
  keys_ = new QListWidget;
  capture_ = new KeyCaptureEdit;
  capture_->setObjectName(QStringLiteral("KeyCapture"));
  used_ = new QLabel;
  auto* assign = new QPushButton(QtTextOf("btn_key_Assign"));
  auto* remove = new QPushButton(QtTextOf("btn_key_Del_Key"));
  auto* reset = new QPushButton(QtTextOf("btn_key_Reset"));

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QtTextOf("lbl_key_Shortcut_Keys")));
  right->addWidget(keys_);
  right->addWidget(remove);
  right->addSpacing(8);
  right->addWidget(new QLabel(QtTextOf("lbl_key_Enter_New_Key")));
  right->addWidget(capture_);
  auto* prompt = new QLabel(QtTextOf("lbl_key_assign_prompt"));
  prompt->setWordWrap(true);
  right->addWidget(prompt);
  right->addWidget(new QLabel(QtTextOf("lbl_key_Used")));
  right->addWidget(used_);
  right->addWidget(assign);
  right->addStretch(1);
  right->addWidget(reset);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(commands_, 3);
  layout->addLayout(right, 2);

  connect(commands_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) {
      command_ = item->data(0, Qt::UserRole).toUInt();
      ShowKeys();
    }
  });
  connect(capture_, &KeyCaptureEdit::KeyCaptured, this, [this](uint32_t) { ShowKeys(); });
  connect(assign, &QPushButton::clicked, this, &KeyPrefPage::Assign);
  connect(remove, &QPushButton::clicked, this, [this] { RemoveKey(keys_->currentRow()); });
  connect(reset, &QPushButton::clicked, this, &KeyPrefPage::Reset);
  FillCommands();
}

void KeyPrefPage::FillCommands() {
  std::set<uint16_t> seen;
  for (const MenuItem& item : MenuItems()) {
    if (item.separator() || !seen.insert(item.command()).second) continue;
    auto* row = new QTreeWidgetItem(commands_);
    row->setData(0, Qt::UserRole, MakeCommandCode(item.command()));
  }
  if (commands_->topLevelItemCount() > 0) commands_->setCurrentItem(commands_->topLevelItem(0));
  ShowKeys();
}

void KeyPrefPage::ShowKeys() {
  for (int i = 0; i < commands_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = commands_->topLevelItem(i);
    uint32_t command = row->data(0, Qt::UserRole).toUInt();
    BindingTree::Keys keys = tree_.Find(command);
    QStringList names;
    for (int k = 0; k < keys.count; ++k) names << KeyText(keys.keys[k]);
    row->setText(0, CommandText(command));
    row->setText(1, names.join(QStringLiteral(", ")));
  }
  commands_->resizeColumnToContents(0);
  keys_->clear();
  BindingTree::Keys keys = tree_.Find(command_);
  for (int k = 0; k < keys.count; ++k) keys_->addItem(KeyText(keys.keys[k]));
  used_->setText(used_text());
}

QString KeyPrefPage::used_text() const {
  if (capture_->key() == 0) return {};
  std::optional<KeyOwner> owner = FindKeyOwner(tree_, capture_->key(), command_);
  return owner ? CommandText(owner->command) : QString();
}

void KeyPrefPage::SelectCommand(uint32_t command) {
  for (int i = 0; i < commands_->topLevelItemCount(); ++i) {
    if (commands_->topLevelItem(i)->data(0, Qt::UserRole).toUInt() == command) {
      commands_->setCurrentItem(commands_->topLevelItem(i));
      break;
    }
  }
  command_ = command;
  ShowKeys();
}

void KeyPrefPage::SetCapturedKey(uint32_t key) {
  capture_->SetKey(EnteredKey(key));
  ShowKeys();
}

void KeyPrefPage::Assign() {
  uint32_t key = capture_->key();
  if (command_ == 0 || key == 0) return;
  AddKeyDecision decision = CheckAddKey(tree_, command_, key);
  switch (decision.check) {
    case AddKeyCheck::kAlreadyHeld:
      return;
    case AddKeyCheck::kTooManyKeys:
      main_->Message(QtTextOf("msg_key_max_prompt"));
      return;
    case AddKeyCheck::kViewConflict:
      main_->Message(QtTextOf("msg_key_No_Replace"));
      return;
    case AddKeyCheck::kAskReplace:
      if (main_->Ask(QtTextOf("msg_key_Replace"), QMessageBox::Ok | QMessageBox::Cancel) !=
          QMessageBox::Ok)
        return;
      break;
    case AddKeyCheck::kOk:
      break;
  }
  if (AddKeyFirst(tree_, command_, key)) Store();
}

void KeyPrefPage::RemoveKey(int slot) {
  if (slot < 0 || command_ == 0) return;
  if (DeleteKey(tree_, command_, slot)) Store();
}

void KeyPrefPage::Reset() {
  if (main_->Ask(QtTextOf("msg_key_Reset_Prompt"), QMessageBox::Ok | QMessageBox::Cancel,
                 QtTextOf("title_key_Reset")) != QMessageBox::Ok)
    return;
  tree_ = main_->state().bindings.defaults();
  Store();
}

void KeyPrefPage::Store() {
  if (!main_->state().ReplaceBindings(tree_)) {
    main_->Message(QString::fromLatin1(kAcceleratorErrorText),
                   QString::fromLatin1(kAcceleratorErrorTitle));
  }
  tree_ = main_->state().bindings.tree();
  main_->RebuildShortcuts();
  ShowKeys();
}

// ---------------------------------------------------------------------------
// Colours and fonts

HexPrefPage::HexPrefPage(WindowHost* main) : main_(main) {
  setObjectName(QStringLiteral("title_hex_pref_dlg"));
  setWindowTitle(QtTextOf("title_hex_pref_dlg"));
  // Text colours (the value and class colours, header and address text) in
  // one group, the backgrounds and borders in the other.
  auto* text_box = new QGroupBox(QtTextOf("btn_hpref_Foreground_Colors"));
  auto* back_box = new QGroupBox(QtTextOf("btn_hpref_Background_Colors"));
  auto* text_grid = new QGridLayout(text_box);
  auto* back_grid = new QGridLayout(back_box);
  int text_row = 0, back_row = 0;
  for (int slot = 0; slot < hexview::kColorSlotCount; ++slot) {
    const hexview::ColorSlotInfo& info = hexview::kColorSlots[static_cast<size_t>(slot)];
    if (!info.label_key) continue;
    auto* swatch = new QPushButton;
    swatch->setFixedSize(48, 20);
    connect(swatch, &QPushButton::clicked, this, [this, slot] {
      hexview::Rgb c = ByteGridStyle::Shared().colors.slot(slot);
      QColor chosen = QColorDialog::getColor(QColor(c.r, c.g, c.b), this);
      if (chosen.isValid())
        SetColor(slot, {static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                        static_cast<uint8_t>(chosen.blue())});
    });
    swatches_.resize(hexview::kColorSlotCount, nullptr);
    swatches_[static_cast<size_t>(slot)] = swatch;
    bool text = slot <= hexview::kOthers || slot == hexview::kTitle || slot == hexview::kAddress;
    QGridLayout* grid = text ? text_grid : back_grid;
    int& row = text ? text_row : back_row;
    grid->addWidget(new QLabel(QtTextOf(info.label_key)), row / 2, (row % 2) * 2);
    grid->addWidget(swatch, row / 2, (row % 2) * 2 + 1);
    ++row;
  }
  auto* hex_font = new QPushButton(QtTextOf("btn_hpref_Hex_Bin_Font"));
  auto* text_font = new QPushButton(QtTextOf("btn_hpref_Text_Font"));
  connect(hex_font, &QPushButton::clicked, this, [this] {
    QFont f = ByteGridStyle::Shared().hex_font;
    if (PickFont(this, f, QFontDialog::MonospacedFonts)) SetHexFont(f);
  });
  connect(text_font, &QPushButton::clicked, this, [this] {
    QFont f = ByteGridStyle::Shared().text_font;
    if (PickFont(this, f, {})) SetTextFont(f);
  });
  auto* reset = new QPushButton(QtTextOf("btn_hpref_Reset_Colors"));
  connect(reset, &QPushButton::clicked, this, &HexPrefPage::ResetColors);
  // The structure view's font and colours have a dialog of their own.
  auto* structure = new QPushButton(QtTextOf("mitem_Structure_Preferences"));
  structure->setObjectName(QStringLiteral("mitem_Structure_Preferences"));
  connect(structure, &QPushButton::clicked, this,
          [this] { RunStructurePrefsDialog(main_->state().records, this); });
  auto* fonts = new QHBoxLayout;
  fonts->addWidget(hex_font);
  fonts->addWidget(text_font);
  fonts->addWidget(structure);
  fonts->addStretch(1);
  fonts->addWidget(reset);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fonts);
  layout->addWidget(text_box);
  layout->addWidget(back_box);
  layout->addStretch(1);
  ShowColors();
}

void HexPrefPage::ShowColors() {
  for (size_t slot = 0; slot < swatches_.size(); ++slot) {
    if (!swatches_[slot]) continue;
    hexview::Rgb c = ByteGridStyle::Shared().colors.slot(static_cast<int>(slot));
    swatches_[slot]->setStyleSheet(
        QStringLiteral("background-color: rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b));
  }
}

void HexPrefPage::SetColor(int slot, hexview::Rgb color) {
  ByteGridStyle::Shared().colors.SetSlot(slot, color);
  ShowColors();
  main_->ViewStyleChanged();
}

void HexPrefPage::ResetColors() {
  for (int slot = 0; slot < hexview::kColorSlotCount; ++slot)
    ByteGridStyle::Shared().colors.SetSlot(
        slot, hexview::kColorSlots[static_cast<size_t>(slot)].default_color);
  ShowColors();
  main_->ViewStyleChanged();
}

bool PickFont(QWidget* parent, QFont& font, QFontDialog::FontDialogOptions options) {
  // The dialog preselects the style by the font's style name; a font without
  // one (the default, a family alias such as "Monospace") lands on the first
  // style of the list, which is "Oblique" for some families. Show it the
  // family and style the font really resolves to.
  QFont shown = font;
  const QFontInfo info(font);
  shown.setFamily(info.family());
  shown.setStyleName(info.styleName());
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, shown, parent, {}, options);
  if (!ok) return false;
  // OK without a change keeps the font as it was.
  if (QFontInfo(chosen).family() == info.family() &&
      QFontInfo(chosen).styleName() == info.styleName() &&
      QFontInfo(chosen).pointSize() == info.pointSize())
    return false;
  font = chosen;
  return true;
}

void HexPrefPage::SetHexFont(const QFont& font) {
  ByteGridStyle::Shared().hex_font = font;
  main_->ViewStyleChanged();
}

void HexPrefPage::SetTextFont(const QFont& font) {
  ByteGridStyle::Shared().text_font = font;
  main_->ViewStyleChanged();
}

// ---------------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(WindowHost* main) : QDialog(main->window_widget()) {
  setWindowTitle(QtTextOf("mitem_Preferences").remove(QStringLiteral("...")));
  auto* tabs = new QTabWidget;
  keys_ = new KeyPrefPage(main);
  hex_ = new HexPrefPage(main);
  tabs->addTab(keys_, QtTextOf("title_key_pref_dlg"));
  tabs->addTab(hex_, QtTextOf("title_hex_pref_dlg"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(buttons);
  resize(760, 520);
}

void LoadFonts(Registry& registry) {
  ByteGridStyle& style = ByteGridStyle::Shared();
  QFont f;
  if (auto hex = registry.GetString(kHexFontValue);
      hex && f.fromString(QString::fromStdString(*hex)))
    style.hex_font = f;
  if (auto text = registry.GetString(kTextFontValue);
      text && f.fromString(QString::fromStdString(*text)))
    style.text_font = f;
}

void SaveFonts(Registry& registry) {
  const ByteGridStyle& style = ByteGridStyle::Shared();
  registry.SetString(kHexFontValue, style.hex_font.toString().toStdString());
  registry.SetString(kTextFontValue, style.text_font.toString().toStdString());
}

}  // namespace bl::ui
