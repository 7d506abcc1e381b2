// What the search tools keep per document window and per program: the
// tool settings record and the histories in the state files, the last
// pattern and the find state of each window, the jumps for Go Back and
// Go Forward, and the highlight that every view of a document draws.
#pragma once

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hexview/view_interfaces.h"
#include "tools/search/find.h"
#include "tools/search/tool_settings.h"

namespace bl {
struct AppState;
}

namespace bl::ui {

class MdiChild;
class WindowHost;

// The histories the dialogs keep, with their lengths.
enum class History : uint32_t {
  kFind = 0,         // 32
  kReplacement = 1,  // 32
  kGoto = 2,         // 16
  kPattern = 3,      // 32, insert and fill pattern
  kFolder = 4,       // 16, find in files
};

search::ToolSettings& ToolRecord(AppState& state);
QStringList HistoryTexts(AppState& state, History history);
void AddHistory(AppState& state, History history, const QString& text);

class FindSession : public QObject, public hexview::AttributeDecorator {
  Q_OBJECT

 public:
  // The window's session, made on first use.
  static FindSession& Of(MdiChild& child);

  // The pattern that find next and previous use; false (and the old one
  // kept) when it cannot be searched for, with the compiler's message for a
  // regular expression.
  bool SetPattern(const search::SearchPattern& pattern, std::string* message);
  const search::Matcher* matcher() const { return matcher_.get(); }
  search::SearchState& state() { return state_; }

  // Jumps the caret made by the tools (find, go to, results): Go Back
  // returns to where a jump started, Go Forward undoes that.
  void RecordJump(uint64_t from_bit, uint64_t to_bit);
  std::optional<uint64_t> Back(uint64_t caret_bit);
  std::optional<uint64_t> Forward(uint64_t caret_bit);
  bool CanGoBack() const { return !back_.empty(); }
  bool CanGoForward() const { return !forward_.empty(); }

  // AttributeDecorator: the document's highlight pattern.
  void Decorate(uint64_t position, uint32_t count, uint8_t* attrs) override;

 private:
  explicit FindSession(MdiChild& child);

  MdiChild& child_;
  std::unique_ptr<search::Matcher> matcher_;
  search::SearchState state_;
  std::vector<uint64_t> back_, forward_;
};

// The message of a tool job that failed; a beep when there is none (the
// worker was busy with another job).
void ShowFailure(WindowHost& host, const std::string& message);

// Selects the match in the window and scrolls it into sight; the jump is
// recorded for Go Back.
void ShowMatch(MdiChild& child, const search::Match& match);

// Find next (forward) or previous with the window's pattern, on the worker.
// Answers whether a match was found; a read error is shown once.
bool FindAgain(WindowHost& host, MdiChild& child, bool forward);

}  // namespace bl::ui
