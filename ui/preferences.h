// The preferences dialog: the key preferences page ("title_key_pref_dlg")
// and the colours and fonts of the hex view ("title_hex_pref_dlg").  Every
// change is applied and stored at once.
#pragma once

#include <QDialog>
#include <QFontDialog>
#include <QLineEdit>

#include "app/commands.h"
#include "hexview/colors.h"

namespace bl {
class Registry;
}

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

namespace bl::ui {

class WindowHost;

// The key-capture field: shows the key typed, as a stored key code.
class KeyCaptureEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;
  uint32_t key() const { return key_; }
  void SetKey(uint32_t key);

 signals:
  void KeyCaptured(uint32_t key);

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  uint32_t key_ = 0;
};

class KeyPrefPage : public QWidget {
  Q_OBJECT

 public:
  explicit KeyPrefPage(WindowHost* main);
  // The page's actions (tests call them as the buttons do).
  void SelectCommand(uint32_t command);
  uint32_t selected_command() const { return command_; }
  void SetCapturedKey(uint32_t key);
  void Assign();
  void RemoveKey(int slot);
  void Reset();
  const BindingTree& tree() const { return tree_; }
  QString used_text() const;

 private:
  void Store();
  void FillCommands();
  void ShowKeys();

  WindowHost* main_;
  BindingTree tree_;
  uint32_t command_ = 0;
  QTreeWidget* commands_;
  QListWidget* keys_;
  KeyCaptureEdit* capture_;
  QLabel* used_;
};

// Runs the font dialog over font; true (and font changed) when the user
// chose another font.
bool PickFont(QWidget* parent, QFont& font, QFontDialog::FontDialogOptions options);

class HexPrefPage : public QWidget {
  Q_OBJECT

 public:
  explicit HexPrefPage(WindowHost* main);
  void SetColor(int slot, hexview::Rgb color);
  void ResetColors();  // every colour back to its default
  void SetHexFont(const QFont& font);
  void SetTextFont(const QFont& font);

 private:
  void ShowColors();

  WindowHost* main_;
  std::vector<QPushButton*> swatches_;
};

class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PreferencesDialog(WindowHost* main);
  KeyPrefPage* keys() { return keys_; }
  HexPrefPage* hex() { return hex_; }

 private:
  KeyPrefPage* keys_;
  HexPrefPage* hex_;
};

// The hex view's fonts in the registry values.
void LoadFonts(Registry& registry);
void SaveFonts(Registry& registry);

}  // namespace bl::ui
