// The numbers of the program's commands, shared by the shell's menus and
// key bindings, the windows and the hex view's own context menu.
//
// A command code is 32 bits: the command number in the high 16 bits and an
// argument in the low 16 (0 for menu items and default bindings).
#pragma once

#include <cstdint>

namespace bl {

// Command numbers: X(name, number).
// clang-format off
#define BL_COMMANDS(X)            \
  X(Undo, 1)                      \
  X(Redo, 2)                      \
  X(Cut, 3)                       \
  X(Copy, 4)                      \
  X(Paste, 5)                     \
  X(Delete, 6)                    \
  X(SelectAll, 7)                 \
  X(Close, 8)                     \
  X(CloseOtherFiles, 9)           \
  X(CloseAll, 10)                 \
  X(SaveAll, 11)                  \
  X(Save, 12)                     \
  X(SaveAs, 13)                   \
  X(SaveACopy, 14)                \
  X(ReparseFile, 15)              \
  X(ParseFileByScript, 16)        \
  X(RunScriptFile, 17)            \
  X(Print, 18)                    \
  X(CopyAsText, 19)               \
  X(PasteUnicodeText, 20)         \
  X(BeginEndSelect, 23)           \
  X(SelectRange, 24)              \
  X(SaveSelectionToFile, 25)      \
  X(FillPattern, 26)              \
  X(InsertOverwritePattern, 27)   \
  X(InsertOverwriteFile, 28)      \
  X(Find, 29)                     \
  X(FindPrevious, 30)             \
  X(FindNext, 31)                 \
  X(FindBackwardForSelection, 32) \
  X(FindForwardForSelection, 33)  \
  X(FindInFiles, 35)              \
  X(CompareFiles, 36)             \
  X(Goto, 37)                     \
  X(Replace, 38)                  \
  X(FindStrings, 39)              \
  X(HighlightPattern, 40)         \
  X(PreviousHighlight, 41)        \
  X(NextHighlight, 42)            \
  X(ToggleBookmark, 43)           \
  X(PreviousBookmark, 44)         \
  X(NextBookmark, 45)             \
  X(GoBack, 46)                   \
  X(GoForward, 47)                \
  X(EditMode, 48)                 \
  X(HexView, 49)                  \
  X(StructureView, 50)            \
  X(ViewHexOnly, 51)              \
  X(ViewStructureOnly, 52)        \
  X(ViewBoth, 53)                 \
  X(CascadeWindows, 60)           \
  X(TileHorizontal, 61)           \
  X(TileVertical, 62)             \
  X(SynchronizedScroll, 63)       \
  X(WindowList, 64)               \
  X(New, 66)                      \
  X(OpenFile, 67)                 \
  X(OpenDisk, 68)                 \
  X(OpenProcess, 69)              \
  X(RecentFiles, 71)              \
  X(Exit, 72)                     \
  X(Toolbars, 73)                 \
  X(StatusBar, 74)                \
  X(ExplorerPanel, 75)            \
  X(FileInfoPanel, 77)            \
  X(BookmarksPanel, 78)           \
  X(FileToolsPanel, 79)           \
  X(InspectorPanel, 80)           \
  X(TypeConverter, 81)            \
  X(OutputPanel, 82)              \
  X(ComparePanel, 83)             \
  X(FindPanel, 84)                \
  X(ClearOutput, 85)              \
  X(Preferences, 86)              \
  X(ConcatenateFiles, 87)         \
  X(SplitAFile, 88)               \
  X(CalculateChecksum, 89)        \
  X(Calculator, 90)               \
  X(HelpContent, 91)              \
  X(HelpHome, 92)                 \
  X(HelpOnlineScripts, 93)        \
  X(HelpAbout, 96)
// clang-format on

enum Command : uint16_t {
#define BL_COMMAND_ENUM(name, number) kCmd##name = number,
  BL_COMMANDS(BL_COMMAND_ENUM)
#undef BL_COMMAND_ENUM
};

constexpr uint32_t MakeCommandCode(uint16_t number, uint16_t argument = 0) {
  return uint32_t{number} << 16 | argument;
}
constexpr uint16_t CommandNumber(uint32_t code) {
  return static_cast<uint16_t>(code >> 16);
}
constexpr uint16_t CommandArgument(uint32_t code) {
  return static_cast<uint16_t>(code);
}

// The numbering's own split: 16 and from 66 upward are commands of the
// program, the others below 66 commands of a document (the window command
// table, ui/window_commands.cpp, says which window runs each).
constexpr bool IsMainWindowCommand(uint16_t number) {
  return number == 16 || number >= 66;
}

}  // namespace bl
