#include "ui/search_session.h"

#include <QApplication>

#include "app/app_state.h"
#include "app/record_id.h"
#include "hexview/colors.h"
#include "hexview/hex_view_model.h"
#include "hexview/qt/byte_grid.h"
#include "tools/search/highlight.h"
#include "ui/mdi_child.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

constexpr RecordId kToolSettingsRecord = RecordIdFromGuid("8d2f4a61-3c7b-4e95-a1d0-6b5c9e2f7a13");
constexpr RecordId kSearchHistoryList = RecordIdFromGuid("c41e7b92-5a3d-4f08-9e6c-2d7b1a4f8e50");
constexpr size_t kHistoryLimits[] = {32, 32, 16, 32, 16};
constexpr size_t kJumpLimit = 64;

}  // namespace

search::ToolSettings& ToolRecord(AppState& state) {
  return *state.records.GetOrAdd(kToolSettingsRecord, 0, search::ToolSettings{});
}

QStringList HistoryTexts(AppState& state, History history) {
  QStringList out;
  for (const std::string& t :
       state.lists.GetList(kSearchHistoryList, static_cast<uint32_t>(history)).Texts8()) {
    out << QString::fromStdString(t);
  }
  return out;
}

void AddHistory(AppState& state, History history, const QString& text) {
  if (text.isEmpty()) return;
  state.lists.GetList(kSearchHistoryList, static_cast<uint32_t>(history))
      .AddMostRecent(std::string_view(text.toStdString()), 0,
                     kHistoryLimits[static_cast<uint32_t>(history)]);
}

FindSession::FindSession(MdiChild& child) : QObject(&child), child_(child) {
  setObjectName(QStringLiteral("bl_find_session"));
  child.grid()->model().AddDecorator(this);
}

FindSession& FindSession::Of(MdiChild& child) {
  if (auto* s = child.findChild<FindSession*>(QStringLiteral("bl_find_session"),
                                              Qt::FindDirectChildrenOnly)) {
    return *s;
  }
  return *new FindSession(child);
}

bool FindSession::SetPattern(const search::SearchPattern& pattern, std::string* message) {
  if (!pattern.usable()) return false;
  std::unique_ptr<search::Matcher> matcher;
  if (!Guard([&] { matcher = std::make_unique<search::Matcher>(pattern); }, message)) return false;
  matcher_ = std::move(matcher);
  state_.last.reset();
  return true;
}

void FindSession::RecordJump(uint64_t from_bit, uint64_t to_bit) {
  if (from_bit == to_bit) return;
  back_.push_back(from_bit);
  if (back_.size() > kJumpLimit) back_.erase(back_.begin());
  forward_.clear();
}

std::optional<uint64_t> FindSession::Back(uint64_t caret_bit) {
  if (back_.empty()) return std::nullopt;
  const uint64_t to = back_.back();
  back_.pop_back();
  forward_.push_back(caret_bit);
  return to;
}

std::optional<uint64_t> FindSession::Forward(uint64_t caret_bit) {
  if (forward_.empty()) return std::nullopt;
  const uint64_t to = forward_.back();
  forward_.pop_back();
  back_.push_back(caret_bit);
  return to;
}

void FindSession::Decorate(uint64_t position, uint32_t count, uint8_t* attrs) {
  Document& d = child_.document();
  if (const search::HighlightPattern* h = search::HighlightOf(d)) {
    search::MarkHighlights(d, h->matcher(), position, count, attrs, hexview::kLayerHighlight);
  }
}

void ShowFailure(WindowHost& host, const std::string& message) {
  if (message.empty()) {
    QApplication::beep();  // another job is running
  } else {
    host.Message(QString::fromStdString(message));
  }
}

void ShowMatch(MdiChild& child, const search::Match& match) {
  hexview::HexViewModel& m = child.grid()->model();
  FindSession::Of(child).RecordJump(m.caret(), (match.offset + match.length) * 8);
  m.Select(match.offset * 8, (match.offset + match.length) * 8);
}

bool FindAgain(WindowHost& host, MdiChild& child, bool forward) {
  FindSession& session = FindSession::Of(child);
  if (!session.matcher()) return false;
  search::SearchState& state = session.state();
  hexview::HexViewModel& m = child.grid()->model();
  // The search goes on from the last match while it is still selected,
  // else from the caret.
  const bool on_last = state.last && m.has_selection() &&
                       m.selected_first_byte() == state.last->offset &&
                       m.selected_end_byte() == state.last->offset + state.last->length;
  if (!on_last) {
    state.last.reset();
    state.position = forward ? m.caret() / 8 : m.selection_start() / 8;
  }
  std::optional<search::Match> found;
  search::ScanStatus status;
  std::string message;
  Document& d = child.document();
  const bool ran = host.RunLong(
      [&] {
        found = forward ? state.FindNext(d, *session.matcher(), &status)
                        : state.FindPrevious(d, *session.matcher(), &status);
      },
      &d, &message);
  if (!ran) {
    ShowFailure(host, message);
    return false;
  }
  if (status.failed && status.error != "Cancelled by user.") {
    host.Message(QString::fromStdString(status.error));
  }
  if (!found) return false;
  ShowMatch(child, *found);
  return true;
}

}  // namespace bl::ui
