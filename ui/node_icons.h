// The structure view's node icons, chosen by a node's icon number.  When the
// program folder holds the image strips "NodeImage.bmp" and
// "CustomImage.bmp" (16x16 cells side by side; pure magenta is transparent),
// icon 1 is the first cell of NodeImage.bmp and the cells of CustomImage.bmp
// follow its last; without either file a small drawn set stands in.  Icon 0
// and numbers past the last cell keep the node's type icon.
#pragma once

#include <QIcon>
#include <cstdint>
#include <string>
#include <vector>

namespace bl::ui {

class NodeIcons {
 public:
  static constexpr int kCell = 16;
  NodeIcons() = default;
  // Reads the strips of a folder (a file that is missing or no image adds
  // no cells).
  static NodeIcons FromFolder(const std::string& folder);
  // The icon of a number; a null icon when it selects none.
  QIcon Icon(uint32_t number) const;
  size_t count() const { return icons_.size(); }
  bool from_files() const { return from_files_; }

 private:
  std::vector<QIcon> icons_;
  bool from_files_ = false;
};

}  // namespace bl::ui
