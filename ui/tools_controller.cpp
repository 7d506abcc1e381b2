#include "ui/tools_controller.h"

#include <QScrollBar>
#include <chrono>
#include <mutex>

#include "app/commands.h"
#include "app/record_id.h"
#include "base/error.h"
#include "bytestore/change.h"
#include "bytestore/storage.h"
#include "hexview/qt/byte_grid.h"
#include "tools/checksum/checksum_job.h"
#include "tools/split/split.h"
#include "ui/compare_panel.h"
#include "ui/file_tool_dialogs.h"
#include "ui/mdi_child.h"
#include "ui/output_dock.h"
#include "ui/ui_text.h"
#include "ui/window_host.h"

namespace bl::ui {
namespace {

// The custom CRC settings (32 bytes) in the record store.
constexpr RecordId kCustomCrcRecord = RecordIdFromGuid("8e3b0c75-c4f6-4a9d-b15e-6f7a8b9cadb4");
// The dialogs' histories (list store) and their settings (record store).
constexpr RecordId kToolHistories = RecordIdFromGuid("9f4c1d86-d5a7-4bae-a26f-7a8b9cadbec5");
constexpr uint32_t kFirstNames = 0, kSecondNames = 1, kSplitFolders = 2, kSplitSizes = 3;
constexpr RecordId kToolSettingsRecord = RecordIdFromGuid("a05d2e97-e6b8-4cbf-b370-8b9cadbecfd6");
struct StoredToolSettings {
  uint32_t byte_by_byte = 0;
  uint32_t buffer = 4096;
  uint32_t min_match = 4;
  uint32_t split_unit = 0;
};
constexpr size_t kNameHistory = 16;
constexpr size_t kFolderHistory = 9;
constexpr size_t kSizeHistory = 16;

QString NameOf(MdiChild* child) {
  return child->untitled() ? child->name() : QString::fromStdString(child->path());
}

}  // namespace

// Byte by byte: marks every byte the view draws that differs from the
// partner's byte at the same offset (kind 1 where the partner has none).
class ToolsController::DifferenceMarker : public hexview::AttributeDecorator {
 public:
  DifferenceMarker(const compare::ComparePair& pair, Document& self) : pair_(pair), self_(self) {}
  void Decorate(uint64_t position, uint32_t count, uint8_t* attrs) override {
    Document* partner = pair_.ByteByBytePartner(self_);
    if (!partner || count == 0) return;
    std::vector<uint8_t> data(count), marks(count);
    std::string ignored;
    if (!Guard(
            [&] {
              self_.Read(position, data.data(), nullptr, count);
              compare::MarkByteDifferences(*partner, position, data.data(), count, marks.data());
            },
            &ignored)) {
      return;
    }
    const uint64_t end = partner->GetSize();
    for (uint32_t i = 0; i < count; ++i) {
      if (marks[i]) attrs[i] |= position + i >= end ? ByteAttr::kMark1 : ByteAttr::kMark0;
    }
  }

 private:
  const compare::ComparePair& pair_;
  Document& self_;
};

ToolsController::ToolsController(WindowHost& main) : QObject(main.window_widget()), main_(main) {
  // The window docks them (Docks()) at the bottom.
  panel_ = new ComparePanel(main.window_widget());
  output_ = new OutputDock(main.window_widget());
  panel_->on_record = [this](const compare::CompareRecord& r) { ShowRecord(r); };
  panel_->on_step = [this](ComparePanel::Step step) { StepDifference(static_cast<int>(step)); };
  panel_->on_compare_again = [this] { CompareAgain(); };
  panel_->on_compare_files = [this] { CompareFiles(); };
  pair_.SetChangeListener([this] { PairChanged(); });
  LoadCustom();
}

ToolsController::~ToolsController() {
  pair_.SetChangeListener(nullptr);
  DetachMarkers();
}

std::vector<QDockWidget*> ToolsController::Docks() const {
  return {panel_, output_};
}

bool ToolsController::IsChecked(uint16_t command) const {
  if (command == kCmdComparePanel) return panel_->isVisible();
  if (command == kCmdOutputPanel) return output_->isVisible();
  if (command == kCmdSynchronizedScroll) return sync_scroll_;
  return false;
}

QStringList ToolsController::History(uint32_t list) const {
  QStringList out;
  for (const std::string& text : main_.state().lists.GetList(kToolHistories, list).Texts8()) {
    out.append(QString::fromStdString(text));
  }
  return out;
}

void ToolsController::Remember(uint32_t list, const QString& entry) {
  if (entry.isEmpty()) return;
  const size_t limit = list == kSplitFolders ? kFolderHistory
                       : list == kSplitSizes ? kSizeHistory
                                             : kNameHistory;
  main_.state().lists.GetList(kToolHistories, list).AddMostRecent(entry.toStdString(), 0, limit);
}

void ToolsController::StoreSettings() {
  StoredToolSettings stored{settings_.byte_by_byte ? 1u : 0u, settings_.buffer, settings_.min_match,
                            static_cast<uint32_t>(split_unit_)};
  main_.state().records.Set(kToolSettingsRecord, 0, &stored, sizeof stored);
}

MdiChild* ToolsController::ChildOf(const Document* document) const {
  for (MdiChild* child : main_.Children()) {
    if (&child->document() == document) return child;
  }
  return nullptr;
}

// --- the comparison

void ToolsController::CompareFiles() {
  QStringList names;
  MdiChild* active = main_.ActiveChild();
  if (active) names.append(NameOf(active));
  for (MdiChild* child : main_.Children()) {
    if (child != active) names.append(NameOf(child));
  }
  QStringList history = History(kFirstNames);
  for (const QString& name : History(kSecondNames)) {
    if (!history.contains(name)) history.append(name);
  }
  CompareDialog dialog(&main_, names, history, settings_);
  if (dialog.exec() != QDialog::Accepted) return;
  settings_ = dialog.settings();
  StoreSettings();
  MdiChild* chosen[2] = {};
  const QString picked[2] = {dialog.first(), dialog.second()};
  for (int i = 0; i < 2; ++i) {
    for (MdiChild* child : main_.Children()) {
      if (NameOf(child) == picked[i] || child->name() == picked[i]) chosen[i] = child;
    }
    if (!chosen[i]) chosen[i] = main_.ShowDocument(picked[i].toStdString(), true);
    if (!chosen[i]) return;
    Remember(i == 0 ? kFirstNames : kSecondNames, picked[i]);
  }
  Compare(chosen[0], chosen[1], settings_);
}

bool ToolsController::Compare(MdiChild* first, MdiChild* second,
                              const compare::CompareSettings& settings) {
  if (&first->document() == &second->document()) {
    main_.Message(UiText("msg_2_files_are_same"));
    return false;
  }
  settings_ = settings;
  pair_.Begin(first->document(), second->document(), settings);
  panel_->Begin();
  if (settings.byte_by_byte) {
    AttachMarkers();
  } else {
    AttachMarkers();  // synchronised scrolling; the marks come from the records
    RunBlocks();
    panel_->show();
  }
  for (MdiChild* child : {first, second}) child->grid()->RepaintAll();
  main_.ChildChanged(first);
  return true;
}

void ToolsController::CompareAgain() {
  if (!pair_.active()) {
    CompareFiles();
    return;
  }
  MdiChild* first = ChildOf(pair_.first());
  MdiChild* second = ChildOf(pair_.second());
  if (first && second) Compare(first, second, pair_.settings());
}

void ToolsController::RunBlocks() {
  Document* a = pair_.first();
  Document* b = pair_.second();
  DocumentRef copy_a = a->MakeWorkingCopy();
  DocumentRef copy_b = b->MakeWorkingCopy();
  copy_a->set_options(copy_a->options() | Document::kProgressRead);
  // Records reach the panel in batches: at most every 100 ms or 512 records.
  std::mutex mutex;
  std::vector<compare::CompareRecord> pending;
  auto last = std::chrono::steady_clock::now();
  auto deliver = [this](const std::vector<compare::CompareRecord>& batch) {
    for (const auto& r : batch) pair_.AddRecord(r);
    panel_->AddRecords(batch);
  };
  auto flush = [&] {
    std::vector<compare::CompareRecord> batch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      batch.swap(pending);
    }
    if (!batch.empty()) main_.RequestOnUiThread([&] { deliver(batch); });
    last = std::chrono::steady_clock::now();
  };
  auto sink = [&](const compare::CompareRecord& r) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending.push_back(r);
    }
    if (pending.size() >= 512 ||
        std::chrono::steady_clock::now() - last > std::chrono::milliseconds(100)) {
      flush();
    }
  };
  std::string message;
  const compare::CompareSettings settings = pair_.settings();
  bool ok = main_.RunLong(
      [&] {
        compare::CompareBlocks(*copy_a, *copy_b, settings, sink);
        flush();
      },
      a, &message);
  deliver(pending);  // what a failed run left
  pending.clear();
  copy_a = {};
  copy_b = {};
  Report(ok, message);
}

void ToolsController::PairChanged() {
  if (!pair_.active()) DetachMarkers();
}

void ToolsController::AttachMarkers() {
  DetachMarkers();
  for (Document* d : {pair_.first(), pair_.second()}) {
    MdiChild* child = ChildOf(d);
    if (!child) continue;
    auto marker = std::make_unique<DifferenceMarker>(pair_, *d);
    ByteGrid* grid = child->grid();
    grid->model().AddDecorator(marker.get());
    sync_links_.push_back(connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
                                  [this, grid] { SyncFrom(grid); }));
    markers_.emplace_back(grid, std::move(marker));
  }
}

void ToolsController::DetachMarkers() {
  for (auto& link : sync_links_) disconnect(link);
  sync_links_.clear();
  for (auto& [grid, marker] : markers_) {
    if (ByteGrid* g = grid.data()) {
      g->model().RemoveDecorator(marker.get());
      g->RepaintAll();
    }
  }
  markers_.clear();
}

void ToolsController::SyncFrom(ByteGrid* grid) {
  if (!sync_scroll_ || syncing_) return;
  syncing_ = true;
  for (auto& [other, marker] : markers_) {
    ByteGrid* view = other.data();
    if (view && view != grid) view->model().ScrollToRow(grid->model().first_row());
  }
  syncing_ = false;
}

void ToolsController::ToggleSyncScroll() {
  sync_scroll_ = !sync_scroll_;
  if (sync_scroll_ && !markers_.empty() && markers_.front().first) {
    SyncFrom(markers_.front().first);
  }
}

void ToolsController::ChildChanged(MdiChild* child) {
  if (!child || !pair_.byte_by_byte()) return;
  Document* partner = pair_.ByteByBytePartner(child->document());
  if (MdiChild* other = partner ? ChildOf(partner) : nullptr) other->grid()->RepaintAll();
}

void ToolsController::ShowRecord(const compare::CompareRecord& record) {
  const std::pair<Document*, std::pair<uint64_t, uint64_t>> sides[] = {
      {pair_.first(), {record.a_start, record.a_end}},
      {pair_.second(), {record.b_start, record.b_end}}};
  for (const auto& [document, range] : sides) {
    MdiChild* child = document ? ChildOf(document) : nullptr;
    if (!child) continue;
    hexview::HexViewModel& model = child->grid()->model();
    const uint64_t size = document->GetSize();
    const uint64_t start = std::min(range.first, size), end = std::min(range.second, size);
    if (end > start) {
      model.Select(start * 8, end * 8);
    } else {
      model.SetCaret(start * 8);
    }
    model.ScrollToRow(model.RowOfBit(start * 8));
  }
}

void ToolsController::StepDifference(int step) {
  if (!pair_.byte_by_byte()) return;
  Document* a = pair_.first();
  Document* b = pair_.second();
  MdiChild* child = main_.ActiveChild();
  if (!child || (&child->document() != a && &child->document() != b)) child = ChildOf(a);
  // Steps go from the start of the selection (the difference shown last,
  // also where one view could not show it past its end).
  uint64_t caret = 0;
  if (child) {
    const hexview::HexViewModel& model = child->grid()->model();
    caret = model.has_selection() ? model.selected_first_byte() : model.caret() / 8;
    if (last_step_ != compare::kNoDifference &&
        caret == std::min(last_step_, child->document().GetSize())) {
      caret = last_step_;
    }
  }
  uint64_t found = compare::kNoDifference;
  std::string message;
  bool ok = main_.RunLong(
      [&] {
        switch (static_cast<ComparePanel::Step>(step)) {
          case ComparePanel::Step::kFirst:
            found = compare::NextDifference(*a, *b, 0);
            break;
          case ComparePanel::Step::kNext:
            found = compare::NextDifference(*a, *b, caret + 1);
            break;
          case ComparePanel::Step::kPrevious:
            found = compare::PreviousDifference(*a, *b, caret);
            break;
          case ComparePanel::Step::kLast:
            found = compare::PreviousDifference(*a, *b, std::max(a->GetSize(), b->GetSize()));
            break;
        }
      },
      a, &message);
  if (!ok) {
    Report(ok, message);
    return;
  }
  if (found == compare::kNoDifference) {
    main_.Message(UiText("msg_No_Differences"));
    return;
  }
  last_step_ = found;
  ShowRecord({found, found + 1, found, found + 1, false});
}

// --- panels

void ToolsController::ToggleComparePanel() {
  panel_->setVisible(!panel_->isVisible());
}

void ToolsController::ToggleOutputPanel() {
  output_->setVisible(!output_->isVisible());
}

void ToolsController::ClearOutput() {
  output_->Clear();
}

void ToolsController::Report(bool ok, const std::string& message) {
  if (!ok && !message.empty() && message != "Cancelled by user.") {
    main_.Message(QString::fromStdString(message));
  }
}

// --- checksums

void ToolsController::LoadCustom() {
  if (auto record = main_.state().records.Find(kCustomCrcRecord, 0)) {
    custom_ = checksum::CustomCrcSettings::FromRecord(*record);
  }
  if (auto* stored = static_cast<StoredToolSettings*>(
          main_.state().records.Find(kToolSettingsRecord, 0, sizeof(StoredToolSettings)))) {
    // Values out of range (a damaged file) fall back to the defaults.
    if (!compare::SettingsProblem(stored->buffer, stored->min_match)) {
      settings_ = {stored->byte_by_byte != 0, stored->buffer, stored->min_match};
    }
    split_unit_ = static_cast<int>(std::min<uint32_t>(stored->split_unit, split::kUnitCount - 1));
  }
}

void ToolsController::StoreCustom() {
  uint8_t record[checksum::CustomCrcSettings::kRecordSize];
  custom_.ToRecord(record);
  main_.state().records.Set(kCustomCrcRecord, 0, record, sizeof record);
}

void ToolsController::CalculateChecksum() {
  MdiChild* child = main_.ActiveChild();
  ChecksumDialog dialog(&main_, child != nullptr, child && child->has_selection(), custom_,
                        checked_);
  if (dialog.exec() != QDialog::Accepted) return;
  custom_ = dialog.custom();
  StoreCustom();
  checked_ = dialog.checked_names();
  DocumentRef source;
  uint64_t start = 0, length = 0;
  std::string name;
  std::string message;
  bool ok = Guard(
      [&] {
        if (dialog.input() == ChecksumDialog::Input::kFile || !child) {
          name = dialog.file();
          source = CreateDocument(OpenFileStorage(name, false));
          length = source->GetSize();
          return;
        }
        name = NameOf(child).toStdString();
        source = child->document().MakeWorkingCopy();
        length = source->GetSize();
        if (dialog.input() == ChecksumDialog::Input::kSelection) {
          const hexview::HexViewModel& model = child->grid()->model();
          start = std::min(model.selected_first_byte(), length);
          length = std::min(model.selected_end_byte(), length) - start;
        }
      },
      &message);
  if (!ok) {
    Report(false, message);
    return;
  }
  source->set_options(source->options() | Document::kProgressRead);
  std::vector<checksum::ChecksumResult> results;
  const std::vector<checksum::Chosen> chosen = dialog.chosen();
  ok = main_.RunLong([&] { results = checksum::ComputeChecksums(*source, start, length, chosen); },
                     source.get(), &message);
  source = {};
  if (!ok) {
    Report(false, message);
    return;
  }
  const checksum::ChecksumTexts texts{UiText("lbl_csum_File_name").toStdString(),
                                      UiText("msg_checksum_match").toStdString(),
                                      UiText("msg_checksum_not_match").toStdString()};
  checksum::WriteChecksumLines(*output_, texts, name, results, dialog.compare(),
                               dialog.compare_text().toStdString());
  output_->show();
}

// --- split and concatenate

void ToolsController::SplitFile() {
  MdiChild* child = main_.ActiveChild();
  const QString file =
      child && !child->untitled() ? QString::fromStdString(child->path()) : QString();
  SplitDialog dialog(&main_, file, History(kSplitFolders), History(kSplitSizes), split_unit_);
  if (dialog.exec() != QDialog::Accepted) return;
  Remember(kSplitFolders, dialog.folder());
  Remember(kSplitSizes, dialog.size_text());
  split_unit_ = dialog.unit();
  StoreSettings();
  const split::SplitPlan plan = dialog.plan();
  DocumentRef source = dialog.TakeSource();
  DocumentRef meter = CreateNullDocument();
  std::string message;
  bool ok = main_.RunLong(
      [&] {
        split::WriteParts(*source, plan, [&](uint64_t done) {
          meter->set_progress(static_cast<uint32_t>(done * 100 / plan.source_size));
        });
      },
      meter.get(), &message);
  Report(ok, message);
}

void ToolsController::ConcatenateFiles() {
  ConcatDialog dialog(&main_);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::vector<std::string> files = dialog.files();
  const std::string output = dialog.output();
  uint64_t total = 0;
  std::string message;
  Guard([&] { split::CheckConcatenate(files, output, &total); }, &message);
  DocumentRef meter = CreateNullDocument();
  bool ok = main_.RunLong(
      [&] {
        split::Concatenate(files, output, [&](uint64_t done) {
          meter->set_progress(total ? static_cast<uint32_t>(done * 100 / total) : 100);
        });
      },
      meter.get(), &message);
  Report(ok, message);
}

}  // namespace bl::ui
