#include "ui/command_icons.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>
#include <string_view>

#include "base/command_numbers.h"

namespace bl::ui {
namespace {

// The drawings share a 16 x 16 grid, a dark outline, white paper and one
// blue accent, so that the set looks of one hand.
#define BL_INK "#33475b"
#define BL_BLUE "#2f80ed"
#define BL_RED "#d64545"
#define BL_GREEN "#2e9e5b"
#define BL_GOLD "#e8b33c"
#define BL_PAPER                                                \
  "<path d='M3.5 1.5h6l3 3v10h-9z' fill='#fff' stroke='" BL_INK \
  "'/>"                                                         \
  "<path d='M9.5 1.5v3h3' fill='none' stroke='" BL_INK "'/>"
#define BL_LENS                                                    \
  "<circle cx='6.5' cy='6.5' r='4' fill='#eaf2fd' stroke='" BL_INK \
  "' stroke-width='1.4'/>"                                         \
  "<path d='M9.5 9.5l4.5 4.5' stroke='" BL_INK "' stroke-width='2' stroke-linecap='round'/>"
#define BL_DISK                                                                                   \
  "<path d='M1.5 1.5h11l2 2v11h-13z' fill='" BL_BLUE "' stroke='" BL_INK                          \
  "'/>"                                                                                           \
  "<rect x='4' y='2' width='7' height='4' fill='#fff'/><rect x='4' y='9.5' width='8' height='5' " \
  "fill='#eaf2fd'/>"
#define BL_FRAME(x, y, w, h)                                                               \
  "<rect x='" #x "' y='" #y "' width='" #w "' height='" #h "' fill='#fff' stroke='" BL_INK \
  "'/>"                                                                                    \
  "<rect x='" #x "' y='" #y "' width='" #w "' height='2' fill='" BL_BLUE "'/>"
#define BL_RIBBON "<path d='M4.5 1.5h7v13l-3.5-3-3.5 3z' fill='" BL_GOLD "' stroke='" BL_INK "'/>"
#define BL_LETTER(t)                                                                 \
  "<text x='8' y='12.5' font-family='sans-serif' font-weight='bold' font-size='10' " \
  "text-anchor='middle' fill='" BL_BLUE "'>" t "</text>"
#define BL_ARROW_DOWN \
  "<path d='M12 9v6M9.5 12.5L12 15l2.5-2.5' fill='none' stroke='" BL_BLUE "' stroke-width='1.6'/>"
#define BL_ARROW_UP \
  "<path d='M12 15V9M9.5 11.5L12 9l2.5 2.5' fill='none' stroke='" BL_BLUE "' stroke-width='1.6'/>"

struct Drawing {
  uint16_t number;
  const char* svg;  // the inside of a 16 x 16 drawing
};

// clang-format off
constexpr Drawing kDrawings[] = {
  {kCmdNew,          BL_PAPER "<path d='M12 9v6M9 12h6' stroke='" BL_GREEN "' stroke-width='2'/>"},
  {kCmdOpenFile,     "<path d='M1.5 3.5h5l1 1.5h6v8.5h-12z' fill='" BL_GOLD "' stroke='" BL_INK "'/><path d='M1.5 13.5l2-6h12l-2 6z' fill='#f7d98b' stroke='" BL_INK "'/>"},
  {kCmdRecentFiles,  "<circle cx='8' cy='8' r='6.5' fill='#fff' stroke='" BL_INK "'/><path d='M8 4v4l3 2' fill='none' stroke='" BL_BLUE "' stroke-width='1.5'/>"},
  {kCmdOpenDisk,     "<rect x='1.5' y='5.5' width='13' height='6' rx='1' fill='#dfe6ee' stroke='" BL_INK "'/><circle cx='12' cy='8.5' r='1' fill='" BL_GREEN "'/><path d='M3.5 8.5h5' stroke='" BL_INK "'/>"},
  {kCmdOpenProcess,  "<rect x='3.5' y='3.5' width='9' height='9' fill='#dfe6ee' stroke='" BL_INK "'/><rect x='6' y='6' width='4' height='4' fill='" BL_BLUE "'/><path d='M5.5 1v2.5M8 1v2.5M10.5 1v2.5M5.5 12.5V15M8 12.5V15M10.5 12.5V15M1 5.5h2.5M1 8h2.5M1 10.5h2.5M12.5 5.5H15M12.5 8H15M12.5 10.5H15' stroke='" BL_INK "'/>"},
  {kCmdSave,         BL_DISK},
  {kCmdSaveAll,      "<g transform='translate(2 -1) scale(0.85)'>" BL_DISK "</g><g transform='translate(0 3) scale(0.8)'>" BL_DISK "</g>"},
  {kCmdSaveAs,       BL_DISK "<path d='M9 15l1-3 4.5-4.5 2 2L12 14z' fill='" BL_GOLD "' stroke='" BL_INK "'/>"},
  {kCmdSaveACopy,    BL_DISK "<path d='M11 11h5M13.5 8.5v5' stroke='" BL_GREEN "' stroke-width='1.8'/>"},
  {kCmdSaveSelectionToFile, BL_DISK "<rect x='3.5' y='9.5' width='7' height='4' fill='none' stroke='" BL_RED "' stroke-dasharray='1.5 1'/>"},
  {kCmdClose,        BL_PAPER "<path d='M9.5 9.5l5 5M14.5 9.5l-5 5' stroke='" BL_RED "' stroke-width='1.8'/>"},
  {kCmdCloseOtherFiles, "<g transform='translate(-2 0)'>" BL_PAPER "</g><path d='M9.5 9.5l5 5M14.5 9.5l-5 5' stroke='" BL_RED "' stroke-width='1.8'/>"},
  {kCmdCloseAll,     "<g transform='translate(1.5 -1) scale(0.85)'>" BL_PAPER "</g><g transform='translate(-1 2) scale(0.85)'>" BL_PAPER "</g><path d='M9.5 9.5l5 5M14.5 9.5l-5 5' stroke='" BL_RED "' stroke-width='1.8'/>"},
  {kCmdPrint,        "<rect x='4.5' y='1.5' width='7' height='5' fill='#fff' stroke='" BL_INK "'/><rect x='1.5' y='6.5' width='13' height='5' rx='1' fill='#dfe6ee' stroke='" BL_INK "'/><rect x='4.5' y='10.5' width='7' height='4' fill='#fff' stroke='" BL_INK "'/>"},
  {kCmdExit,         "<path d='M2.5 1.5h7v13h-7z' fill='#dfe6ee' stroke='" BL_INK "'/><path d='M7 8h8M12 5l3 3-3 3' fill='none' stroke='" BL_RED "' stroke-width='1.6'/>"},
  // Undo and Redo: a hook turning back over the line, not a browser arrow.
  {kCmdUndo,         "<path d='M4 8h6.5a3.5 3.5 0 0 1 0 7H7' fill='none' stroke='" BL_BLUE "' stroke-width='1.8'/><path d='M1 8l4-4v8z' fill='" BL_BLUE "'/>"},
  {kCmdRedo,         "<path d='M12 8H5.5a3.5 3.5 0 0 0 0 7H9' fill='none' stroke='" BL_BLUE "' stroke-width='1.8'/><path d='M15 8l-4-4v8z' fill='" BL_BLUE "'/>"},
  {kCmdCut,          "<circle cx='4.5' cy='12' r='2.5' fill='none' stroke='" BL_INK "' stroke-width='1.4'/><circle cx='11.5' cy='12' r='2.5' fill='none' stroke='" BL_INK "' stroke-width='1.4'/><path d='M6 10L12 1M10 10L4 1' stroke='" BL_BLUE "' stroke-width='1.4'/>"},
  {kCmdCopy,         "<path d='M1.5 1.5h7v9h-7z' fill='#fff' stroke='" BL_INK "'/><path d='M6.5 5.5h8v9h-8z' fill='#eaf2fd' stroke='" BL_INK "'/><path d='M8.5 8.5h4M8.5 11h4' stroke='" BL_BLUE "'/>"},
  {kCmdCopyAsText,   "<path d='M1.5 1.5h7v9h-7z' fill='#fff' stroke='" BL_INK "'/><path d='M6.5 5.5h8v9h-8z' fill='#eaf2fd' stroke='" BL_INK "'/><text x='10.5' y='13' font-family='sans-serif' font-weight='bold' font-size='7' text-anchor='middle' fill='" BL_BLUE "'>T</text>"},
  {kCmdPaste,        "<rect x='2.5' y='2.5' width='10' height='12' rx='1' fill='" BL_GOLD "' stroke='" BL_INK "'/><rect x='5.5' y='1' width='4' height='3' fill='#dfe6ee' stroke='" BL_INK "'/><path d='M7.5 6.5h7v8h-7z' fill='#fff' stroke='" BL_INK "'/>"},
  {kCmdPasteUnicodeText, "<rect x='2.5' y='2.5' width='10' height='12' rx='1' fill='" BL_GOLD "' stroke='" BL_INK "'/><rect x='5.5' y='1' width='4' height='3' fill='#dfe6ee' stroke='" BL_INK "'/><path d='M7.5 6.5h7v8h-7z' fill='#fff' stroke='" BL_INK "'/><text x='11' y='13.5' font-family='sans-serif' font-weight='bold' font-size='7' text-anchor='middle' fill='" BL_BLUE "'>U</text>"},
  {kCmdDelete,       "<path d='M3 3l10 10M13 3L3 13' stroke='" BL_RED "' stroke-width='2.4' stroke-linecap='round'/>"},
  {kCmdSelectAll,    "<rect x='1.5' y='1.5' width='13' height='13' fill='#eaf2fd' stroke='" BL_BLUE "' stroke-dasharray='2 1.5'/><path d='M4 5h8M4 8h8M4 11h8' stroke='" BL_INK "'/>"},
  {kCmdBeginEndSelect, "<path d='M2 2.5v11M14 2.5v11' stroke='" BL_INK "' stroke-width='1.6'/><rect x='4' y='5.5' width='8' height='5' fill='#eaf2fd' stroke='" BL_BLUE "' stroke-dasharray='2 1'/>"},
  {kCmdSelectRange,  "<path d='M1.5 4.5h13v7h-13z' fill='#fff' stroke='" BL_INK "'/><rect x='4' y='6' width='6' height='4' fill='" BL_BLUE "'/>"},
  {kCmdFillPattern,  "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M1.5 5.5h13M1.5 10.5h13M5.5 1.5v13M10.5 1.5v13' stroke='" BL_BLUE "'/>"},
  {kCmdInsertOverwritePattern, "<rect x='1.5' y='4.5' width='13' height='7' fill='#fff' stroke='" BL_INK "'/><path d='M5.5 4.5v7M10.5 4.5v7' stroke='" BL_BLUE "'/><path d='M8 1v4M8 15v-4' stroke='" BL_GREEN "' stroke-width='1.6'/>"},
  {kCmdInsertOverwriteFile, BL_PAPER "<path d='M6 10h5M8.5 7.5v5' stroke='" BL_GREEN "' stroke-width='1.6'/>"},
  {kCmdFind,         BL_LENS},
  {kCmdFindNext,     "<g transform='scale(0.8)'>" BL_LENS "</g>" BL_ARROW_DOWN},
  {kCmdFindPrevious, "<g transform='scale(0.8)'>" BL_LENS "</g>" BL_ARROW_UP},
  {kCmdFindForwardForSelection, "<rect x='1' y='1' width='9' height='9' fill='#eaf2fd' stroke='" BL_BLUE "' stroke-dasharray='1.5 1'/>" BL_ARROW_DOWN},
  {kCmdFindBackwardForSelection, "<rect x='1' y='1' width='9' height='9' fill='#eaf2fd' stroke='" BL_BLUE "' stroke-dasharray='1.5 1'/>" BL_ARROW_UP},
  {kCmdFindInFiles,  "<path d='M1.5 3.5h5l1 1.5h6v8.5h-12z' fill='" BL_GOLD "' stroke='" BL_INK "'/><g transform='translate(5 4) scale(0.65)'>" BL_LENS "</g>"},
  {kCmdFindPanel,    "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><rect x='1.5' y='10' width='13' height='4.5' fill='#eaf2fd' stroke='" BL_INK "'/><g transform='translate(2 1) scale(0.55)'>" BL_LENS "</g>"},
  {kCmdFindStrings,  "<g transform='scale(0.8)'>" BL_LENS "</g><text x='12' y='15' font-family='sans-serif' font-weight='bold' font-size='7' text-anchor='middle' fill='" BL_BLUE "'>ab</text>"},
  {kCmdReplace,      "<g transform='scale(0.75)'>" BL_LENS "</g><path d='M9 10.5h6M12.5 8l2.5 2.5-2.5 2.5' fill='none' stroke='" BL_GREEN "' stroke-width='1.5'/>"},
  {kCmdGoto,         "<path d='M13.5 1.5v13' stroke='" BL_INK "' stroke-width='1.6'/><path d='M1.5 8H11M7.5 4.5L11 8l-3.5 3.5' fill='none' stroke='" BL_BLUE "' stroke-width='1.8'/>"},
  {kCmdGoBack,       "<circle cx='8' cy='8' r='6.5' fill='#fff' stroke='" BL_INK "'/><path d='M9.5 4.5L6 8l3.5 3.5' fill='none' stroke='" BL_BLUE "' stroke-width='2'/>"},
  {kCmdGoForward,    "<circle cx='8' cy='8' r='6.5' fill='#fff' stroke='" BL_INK "'/><path d='M6.5 4.5L10 8l-3.5 3.5' fill='none' stroke='" BL_BLUE "' stroke-width='2'/>"},
  {kCmdHighlightPattern, "<path d='M3 13l2-5 6-6 3 3-6 6z' fill='" BL_GOLD "' stroke='" BL_INK "'/><path d='M1 15h8' stroke='" BL_GOLD "' stroke-width='2'/>"},
  {kCmdPreviousHighlight, "<path d='M2 8l2-4 5-2 1 2-5 4z' fill='" BL_GOLD "' stroke='" BL_INK "'/>" BL_ARROW_UP},
  {kCmdNextHighlight, "<path d='M2 8l2-4 5-2 1 2-5 4z' fill='" BL_GOLD "' stroke='" BL_INK "'/>" BL_ARROW_DOWN},
  {kCmdToggleBookmark, BL_RIBBON},
  {kCmdPreviousBookmark, "<g transform='scale(0.8)'>" BL_RIBBON "</g>" BL_ARROW_UP},
  {kCmdNextBookmark, "<g transform='scale(0.8)'>" BL_RIBBON "</g>" BL_ARROW_DOWN},
  {kCmdBookmarksPanel, "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M5.5 3.5h5v9l-2.5-2-2.5 2z' fill='" BL_GOLD "' stroke='" BL_INK "'/>"},
  {kCmdCascadeWindows, BL_FRAME(1.5, 1.5, 9, 7) BL_FRAME(3.5, 4.5, 9, 7) BL_FRAME(5.5, 7.5, 9, 7)},
  {kCmdTileHorizontal, BL_FRAME(1.5, 1.5, 13, 6) BL_FRAME(1.5, 8.5, 13, 6)},
  {kCmdTileVertical, BL_FRAME(1.5, 1.5, 6, 13) BL_FRAME(8.5, 1.5, 6, 13)},
  {kCmdWindowList,   BL_FRAME(1.5, 1.5, 13, 13) "<path d='M4 7h8M4 9.5h8M4 12h8' stroke='" BL_INK "'/>"},
  {kCmdSynchronizedScroll, BL_FRAME(1.5, 1.5, 6, 13) BL_FRAME(8.5, 1.5, 6, 13) "<path d='M4.5 6v6M11.5 6v6M3 10.5l1.5 1.5 1.5-1.5M10 10.5l1.5 1.5 1.5-1.5' fill='none' stroke='" BL_BLUE "'/>"},
  {kCmdToolbars,     BL_FRAME(1.5, 1.5, 13, 13) "<rect x='3' y='5' width='3' height='2' fill='" BL_INK "'/><rect x='7' y='5' width='3' height='2' fill='" BL_INK "'/>"},
  {kCmdStatusBar,    BL_FRAME(1.5, 1.5, 13, 13) "<rect x='1.5' y='11.5' width='13' height='3' fill='#dfe6ee' stroke='" BL_INK "'/>"},
  {kCmdExplorerPanel, "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M3.5 4.5h3M5 6.5v5h3M5 9h3' fill='none' stroke='" BL_INK "'/><rect x='8.5' y='7.5' width='4' height='3' fill='" BL_GOLD "'/><rect x='8.5' y='10.5' width='4' height='3' fill='" BL_GOLD "'/>"},
  {kCmdFileInfoPanel, "<circle cx='8' cy='8' r='6.5' fill='#eaf2fd' stroke='" BL_INK "'/>" BL_LETTER("i")},
  {kCmdFileToolsPanel, BL_PAPER "<path d='M5 13l5-5' stroke='" BL_INK "' stroke-width='2'/><circle cx='10.5' cy='7.5' r='2' fill='none' stroke='" BL_BLUE "' stroke-width='1.4'/>"},
  {kCmdInspectorPanel, "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M3.5 4.5h4M3.5 7.5h4M3.5 10.5h4' stroke='" BL_INK "'/><path d='M9.5 4.5h3M9.5 7.5h3M9.5 10.5h3' stroke='" BL_BLUE "' stroke-width='1.4'/>"},
  {kCmdTypeConverter, "<text x='8' y='7' font-family='monospace' font-weight='bold' font-size='6.5' text-anchor='middle' fill='" BL_INK "'>0x</text><text x='8' y='14.5' font-family='monospace' font-weight='bold' font-size='6.5' text-anchor='middle' fill='" BL_BLUE "'>10</text><path d='M1 8.5h14' stroke='" BL_INK "'/>"},
  {kCmdCalculator,   "<rect x='2.5' y='1.5' width='11' height='13' rx='1' fill='#dfe6ee' stroke='" BL_INK "'/><rect x='4' y='3' width='8' height='3' fill='#fff'/><path d='M4.5 8.5h1M7.5 8.5h1M10.5 8.5h1M4.5 11h1M7.5 11h1M10.5 11h1M4.5 13h1M7.5 13h1M10.5 13h1' stroke='" BL_INK "' stroke-width='1.4'/>"},
  {kCmdOutputPanel,  "<rect x='1.5' y='2.5' width='13' height='11' fill='" BL_INK "'/><path d='M3.5 5.5l2 2-2 2M7 10h4' fill='none' stroke='#fff'/>"},
  {kCmdClearOutput,  "<rect x='1.5' y='2.5' width='13' height='11' fill='" BL_INK "'/><path d='M5 5l6 6M11 5l-6 6' stroke='" BL_RED "' stroke-width='1.6'/>"},
  {kCmdComparePanel, "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M8 1.5v13' stroke='" BL_INK "'/><rect x='3' y='6' width='3.5' height='2' fill='" BL_RED "'/><rect x='9.5' y='6' width='3.5' height='2' fill='" BL_GREEN "'/>"},
  {kCmdCompareFiles, "<path d='M1.5 1.5h6v11h-6z' fill='#fff' stroke='" BL_INK "'/><path d='M8.5 3.5h6v11h-6z' fill='#eaf2fd' stroke='" BL_INK "'/><path d='M3 6h3M10 8h3' stroke='" BL_RED "' stroke-width='1.4'/>"},
  {kCmdCalculateChecksum, "<path d='M5.5 1.5l-2 13M11.5 1.5l-2 13M1.5 5.5h13M1 10.5h13' stroke='" BL_BLUE "' stroke-width='1.6'/>"},
  {kCmdConcatenateFiles, "<path d='M1.5 1.5h5v6h-5zM9.5 1.5h5v6h-5z' fill='#fff' stroke='" BL_INK "'/><path d='M1.5 9.5h13v5h-13z' fill='#eaf2fd' stroke='" BL_INK "'/><path d='M4 7.5v2M12 7.5v2' stroke='" BL_BLUE "'/>"},
  {kCmdSplitAFile,   BL_PAPER "<path d='M1 9h14' stroke='" BL_RED "' stroke-width='1.4' stroke-dasharray='2 1'/>"},
  {kCmdReparseFile,  "<path d='M13 8a5 5 0 1 1-1.5-3.5' fill='none' stroke='" BL_BLUE "' stroke-width='1.8'/><path d='M13.5 1v4.5H9z' fill='" BL_BLUE "'/>"},
  {kCmdParseFileByScript, BL_PAPER "<path d='M6 7.5l-1.5 2.5L6 12.5M10 7.5l1.5 2.5-1.5 2.5' fill='none' stroke='" BL_BLUE "' stroke-width='1.3'/>"},
  {kCmdRunScriptFile, BL_PAPER "<path d='M6 7v6l5-3z' fill='" BL_GREEN "'/>"},
  {kCmdEditMode,     "<path d='M2 14l1-4 8-8 3 3-8 8z' fill='" BL_GOLD "' stroke='" BL_INK "'/>"},
  {kCmdHexView,      "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><text x='8' y='11' font-family='monospace' font-weight='bold' font-size='7' text-anchor='middle' fill='" BL_BLUE "'>0F</text>"},
  {kCmdStructureView, "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M4 4.5h4M6 6.5v5.5h4M6 9h4' fill='none' stroke='" BL_BLUE "' stroke-width='1.3'/>"},
  {kCmdViewHexOnly,  "<rect x='1.5' y='1.5' width='13' height='13' fill='#eaf2fd' stroke='" BL_INK "'/><path d='M4 5h8M4 8h8M4 11h8' stroke='" BL_BLUE "' stroke-width='1.4'/>"},
  {kCmdViewStructureOnly, "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><path d='M4 4.5h4M6 6.5v5.5h4M6 9h4' fill='none' stroke='" BL_INK "' stroke-width='1.3'/>"},
  {kCmdViewBoth,     "<rect x='1.5' y='1.5' width='13' height='13' fill='#fff' stroke='" BL_INK "'/><rect x='1.5' y='1.5' width='6.5' height='13' fill='#eaf2fd' stroke='" BL_INK "'/><path d='M3 5h3.5M3 8h3.5M3 11h3.5' stroke='" BL_BLUE "'/><path d='M9.5 4.5h3M10.5 6.5v5h2' fill='none' stroke='" BL_INK "'/>"},
  {kCmdPreferences,  "<circle cx='8' cy='8' r='4.5' fill='#dfe6ee' stroke='" BL_INK "' stroke-width='1.2'/><circle cx='8' cy='8' r='1.8' fill='#fff' stroke='" BL_INK "'/><path d='M8 1v2.5M8 12.5V15M1 8h2.5M12.5 8H15M3 3l1.8 1.8M11.2 11.2L13 13M13 3l-1.8 1.8M4.8 11.2L3 13' stroke='" BL_INK "' stroke-width='1.6'/>"},
  {kCmdHelpContent,  "<circle cx='8' cy='8' r='6.5' fill='" BL_BLUE "'/><text x='8' y='12' font-family='sans-serif' font-weight='bold' font-size='10' text-anchor='middle' fill='#fff'>?</text>"},
  {kCmdHelpHome,     "<path d='M1.5 8L8 2l6.5 6' fill='none' stroke='" BL_INK "' stroke-width='1.4'/><path d='M3.5 7.5v7h9v-7' fill='#fff' stroke='" BL_INK "'/><rect x='6.5' y='10' width='3' height='4.5' fill='" BL_BLUE "'/>"},
  {kCmdHelpOnlineScripts, "<circle cx='8' cy='8' r='6.5' fill='#eaf2fd' stroke='" BL_INK "'/><path d='M1.5 8h13M8 1.5c-3 3-3 10 0 13M8 1.5c3 3 3 10 0 13' fill='none' stroke='" BL_BLUE "'/>"},
};
// clang-format on

// The program's icon: a byte grid woven on a blue tile.
constexpr const char* kAppDrawing =
    "<rect x='0.5' y='0.5' width='15' height='15' rx='3' fill='" BL_BLUE
    "'/>"
    "<path d='M3 5.5h10M3 8h10M3 10.5h10' stroke='#fff' stroke-opacity='0.45'/>"
    "<path d='M5.5 3v10M8 3v10M10.5 3v10' stroke='#fff' stroke-opacity='0.45'/>"
    "<rect x='7.2' y='7.2' width='3.3' height='3.3' fill='" BL_GOLD
    "'/>"
    "<text x='4.6' y='7' font-family='monospace' font-weight='bold' font-size='5' "
    "text-anchor='middle' fill='#fff'>B</text>";

QIcon FromDrawing(std::string_view body) {
  QByteArray svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' "
      "viewBox='0 0 16 16'>";
  svg.append(body.data(), static_cast<qsizetype>(body.size()));
  svg.append("</svg>");
  QIcon icon;
  // From 16 pixels (a menu at scale 1) to 64 (a 32-pixel toolbar at 2x):
  // each drawn at its own size, so that every scale stays crisp.
  for (int size : {16, 20, 24, 32, 40, 48, 64}) {
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

QIcon CommandIcon(uint16_t number) {
  for (const Drawing& d : kDrawings)
    if (d.number == number) return FromDrawing(d.svg);
  return {};
}

QIcon AppIcon() {
  static const QIcon icon = FromDrawing(kAppDrawing);
  return icon;
}

}  // namespace bl::ui
