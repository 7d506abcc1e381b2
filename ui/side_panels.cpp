#include "ui/side_panels.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/app_paths.h"
#include "app/commands.h"
#include "app/known_records.h"
#include "app/qt/qt_fonts.h"
#include "app/record_store.h"
#include "base/cancel.h"
#include "base/error.h"
#include "bytestore/document.h"
#include "bytestore/edit_buffer.h"
#include "hexview/colors.h"
#include "hexview/qt/byte_grid.h"
#include "hexview/range_marker.h"
#include "ui/calculator_panel.h"
#include "ui/explorer_panel.h"
#include "ui/file_info_panel.h"
#include "ui/file_tools_panel.h"
#include "ui/hex_printer.h"
#include "ui/inspector_panel.h"
#include "ui/mdi_child.h"
#include "ui/type_converter_panel.h"
#include "ui/ui_text.h"
#include "ui/window_host.h"

namespace bl::ui {

namespace {

// The panels, one row each in the order of Docks() (the stored layout names
// them by place): the command that shows or hides it and where it docks.
struct PanelRow {
  uint16_t command;
  Qt::DockWidgetArea area;
};
// clang-format off
constexpr PanelRow kPanels[] = {
    {kCmdInspectorPanel, Qt::RightDockWidgetArea},
    {kCmdTypeConverter,  Qt::RightDockWidgetArea},
    {kCmdCalculator,     Qt::BottomDockWidgetArea},
    {kCmdExplorerPanel,  Qt::LeftDockWidgetArea},
    {kCmdFileInfoPanel,  Qt::LeftDockWidgetArea},
    {kCmdFileToolsPanel, Qt::LeftDockWidgetArea},
};
// clang-format on

// The row of a panel command, or -1.
int PanelIndex(uint16_t command) {
  for (size_t i = 0; i < std::size(kPanels); ++i) {
    if (kPanels[i].command == command) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// The inspector's view of a document window: its caret and selection, reads
// through the document, overwrites as one undo step, and a mark drawn with
// the highlight layer.
class SidePanels::ChildTarget : public InspectorTarget {
 public:
  explicit ChildTarget(MdiChild* child) : child_(child), mark_(hexview::kLayerHighlight) {
    if (hexview::HexViewModel* m = Model()) m->AddDecorator(&mark_);
  }
  ~ChildTarget() override {
    if (hexview::HexViewModel* m = Model()) m->RemoveDecorator(&mark_);
  }

  const void* ViewKey() const override { return child_.data(); }
  uint64_t DataSize() override {
    MdiChild* c = child_.data();
    return c ? c->document().GetSize() : 0;
  }
  uint64_t Caret() override {
    hexview::HexViewModel* m = Model();
    return m ? m->caret() / 8 : 0;
  }
  uint64_t SelectionStart() override {
    hexview::HexViewModel* m = Model();
    return m && m->has_selection() ? m->selected_first_byte() : 0;
  }
  uint64_t SelectionSize() override {
    hexview::HexViewModel* m = Model();
    return m && m->has_selection() ? m->selected_end_byte() - m->selected_first_byte() : 0;
  }
  uint32_t Read(uint64_t offset, uint8_t* out, uint32_t n) override {
    MdiChild* c = child_.data();
    if (!c) return 0;
    Document& d = c->document();
    const uint64_t size = d.GetSize();
    if (offset >= size) return 0;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(n, size - offset));
    std::string message;
    if (!Guard([&] { d.Read(offset, out, nullptr, count); }, &message)) return 0;
    return count;
  }
  bool Overwrite(uint64_t offset, const std::vector<uint8_t>& bytes) override {
    MdiChild* c = child_.data();
    return c && c->OverwriteAt(offset, bytes);
  }
  void Mark(uint64_t start, uint64_t size) override {
    MdiChild* c = child_.data();
    if (!c) return;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (size) ranges.push_back({start, start + size});
    if (ranges == mark_.ranges()) return;
    mark_.SetRanges(std::move(ranges));
    if (ByteGrid* g = c->grid()) g->viewport()->update();
  }

 private:
  hexview::HexViewModel* Model() const {
    MdiChild* c = child_.data();
    ByteGrid* g = c ? c->grid() : nullptr;
    return g ? &g->model() : nullptr;
  }

  QPointer<MdiChild> child_;
  hexview::RangeMarker mark_;
};

SidePanels::SidePanels(QMainWindow* window, WindowHost* host)
    : QObject(window), window_(window), host_(host) {
  inspector_ = new InspectorPanel(window);
  converter_ = new TypeConverterPanel(window);
  // The calculator's evaluations run on the worker; Cancel in the progress
  // dialog sets the process-wide request, which a watcher hands to the run.
  CalculatorJobRunner runner = [host](const std::function<void()>& job,
                                      const std::function<void()>& cancel) {
    std::string message;
    return host->RunLong(
        [&] {
          std::atomic<bool> done{false};
          std::thread watch([&] {
            while (!done.load()) {
              if (CancelRequest().IsSet()) cancel();
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          });
          try {
            job();
          } catch (...) {
            done = true;
            watch.join();
            throw;
          }
          done = true;
          watch.join();
        },
        nullptr, &message);
  };
  calculator_ = new CalculatorPanel(window, ScriptFolders{AppProgramFolder(), {""}}, runner);
  // The console's font is a font record of its own.
  if (FontSettings* f = GetFontSettings(host->state().records, kFontConsole)) {
    QFont font = QFontOf(*f);
    font.setStyleHint(QFont::Monospace);
    calculator_->SetConsoleFont(font);
  }
  connect(calculator_, &CalculatorPanel::FontChosen, this, [host](const QFont& font) {
    if (FontSettings* f = GetFontSettings(host->state().records, kFontConsole)) {
      *f = FontSettingsOf(font);
    }
  });
  StringList* favourites = &host->state().lists.GetList(kFavouriteFoldersList, 0);
  explorer_ = new ExplorerPanel(
      window, favourites, [host](const std::string& path) { host->ShowDocument(path, true); });
  file_info_ = new FileInfoPanel(window);
  file_tools_ =
      new FileToolsPanel(window, [host](uint16_t command) { return host->CommandAction(command); });
  const std::vector<QDockWidget*> docks = Docks();
  for (size_t i = 0; i < docks.size(); ++i) {
    window->addDockWidget(kPanels[i].area, docks[i]);
    docks[i]->hide();
  }
  connect(inspector_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
    if (shown) inspector_->Refresh(true);
  });
  connect(file_info_, &QDockWidget::visibilityChanged, this, [this](bool shown) {
    if (shown) RefreshInfo();
  });
}

SidePanels::~SidePanels() {
  inspector_->SetTarget(nullptr);
}

std::vector<QDockWidget*> SidePanels::Docks() const {
  std::vector<QDockWidget*> docks = {inspector_, converter_, calculator_,
                                     explorer_,  file_info_, file_tools_};
  static_assert(std::size(kPanels) == 6, "one row of kPanels per dock");
  return docks;
}

bool SidePanels::IsPanelCommand(uint16_t command) {
  return PanelIndex(command) >= 0;
}

QDockWidget* SidePanels::PanelOf(uint16_t command) const {
  const int i = PanelIndex(command);
  return i < 0 ? nullptr : Docks()[static_cast<size_t>(i)];
}

void SidePanels::Toggle(uint16_t command) {
  QDockWidget* dock = PanelOf(command);
  if (!dock) return;
  const bool show = !dock->isVisible();
  dock->setVisible(show);
  if (show) {
    dock->raise();
    if (command == kCmdCalculator) calculator_->console()->setFocus();
  }
}

bool SidePanels::IsShown(uint16_t command) const {
  QDockWidget* dock = PanelOf(command);
  return dock && dock->isVisible();
}

void SidePanels::ActiveChildChanged(MdiChild* child) {
  if (child != active_.data() || (child && !target_)) {
    inspector_->SetTarget(nullptr);
    target_.reset();
    active_ = child;
    if (child) target_ = std::make_unique<ChildTarget>(child);
    inspector_->SetTarget(target_.get());
  }
  RefreshInfo();
}

void SidePanels::ChildChanged(MdiChild* child) {
  if (child != active_.data()) return;
  if (inspector_->isVisible()) inspector_->Refresh(true);
  if (inspector_->isVisible()) ShowNodeFace(*child);
  RefreshInfo();
}

void SidePanels::RefreshInfo() {
  if (!file_info_->isVisible()) return;
  if (!active_) {
    file_info_->Show({});
    return;
  }
  file_info_->Show(DescribeDocument(active_->document(), active_->path(), QString()));
}

void SidePanels::Print(MdiChild* child) {
  if (!child) return;
  Document& d = child->document();
  const hexview::HexViewModel& m = child->grid()->model();
  HexPrintJob job;
  job.start = child->has_selection() ? m.selected_first_byte() : 0;
  job.end = child->has_selection() ? m.selected_end_byte() : d.GetSize();
  job.bytes_per_row = 16;
  job.title = child->name();
  job.read = [&d](uint64_t position, uint8_t* out, uint32_t n) -> uint32_t {
    std::string message;
    return Guard([&] { d.Read(position, out, nullptr, n); }, &message) ? n : 0;
  };
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(child->name());
  {
    QPainter probe(&printer);
    const int pages = HexPrintPageCount(job, probe);
    probe.end();
    if (pages > 1000 && host_->Ask(UiText("msg_print_Many_Pages").arg(pages),
                                   QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) {
      return;
    }
  }
  QPrintPreviewDialog preview(&printer, window_);
  preview.setWindowTitle(UiText("title_Print_Preview"));
  connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&job](QPrinter* p) {
    QPainter painter(p);
    PrintHex(job, painter, *p);
  });
  preview.exec();
}

void SidePanels::OpenHelp(uint16_t command) {
  // The guides ship as Markdown in the program folder; the browser gets them
  // as HTML written to the state folder's temp/.
  const char* page = command == kCmdHelpHome            ? "README.md"
                     : command == kCmdHelpOnlineScripts ? "script-language.md"
                                                        : "user-guide.md";
  const QString docs = QString::fromStdString(AppProgramFolder()) + QStringLiteral("/docs/");
  QFile source(docs + QString::fromLatin1(page));
  if (!source.open(QIODevice::ReadOnly)) {
    host_->Message(UiText("msg_Help_Missing").arg(source.fileName()));
    return;
  }
  QTextDocument text;
  text.setMarkdown(QString::fromUtf8(source.readAll()));
  QString html = text.toHtml();
  html.replace(
      QStringLiteral("<head>"),
      QStringLiteral("<head><base href=\"%1\">").arg(QUrl::fromLocalFile(docs).toString()));
  const QString folder = QString::fromStdString(AppStateFolder()) + QStringLiteral("/temp");
  QDir().mkpath(folder);
  QFile out(folder + QStringLiteral("/") + QString::fromLatin1(page).replace(".md", ".html"));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(html.toUtf8()) < 0) {
    host_->Message(UiText("msg_Help_Missing").arg(out.fileName()));
    return;
  }
  out.close();
  QDesktopServices::openUrl(QUrl::fromLocalFile(out.fileName()));
}

QString SidePanels::AboutText(const QString& version) {
  QString text = UiText("msg_About").arg(version);
  text += QStringLiteral("\n\n") + UiText("msg_About_Libraries");
  const char* const libraries[] = {"Qt %1 (LGPL-3.0)", "QScintilla (GPL-3.0)",
                                   "OpenSSL libcrypto (Apache-2.0)", "CLI11 (BSD-3-Clause)",
                                   "nlohmann/json (MIT)"};
  for (const char* line : libraries) {
    text += QStringLiteral("\n  ") +
            QString::fromLatin1(line).replace("%1", QString::fromLatin1(qVersion()));
  }
  return text;
}

}  // namespace bl::ui
