// The commands the windows carry out: one table, one row per command, with
// its owner (the main window or the active document window), the test that
// enables its menu item and what it runs.  A command without a row stays
// disabled until its feature adds one.
#pragma once

#include <cstdint>
#include <span>

namespace bl::ui {

class MainWindow;
class MdiChild;

enum class CommandOwner : uint8_t { kMain, kDocument };

// What a command acts on; child is the active document window (never null
// for a document command).
struct CommandScope {
  MainWindow& main;
  MdiChild* child;
};

struct WindowCommand {
  uint16_t number;
  CommandOwner owner;
  bool (*enabled)(CommandScope& scope);
  void (*run)(CommandScope& scope, uint32_t code);
};

std::span<const WindowCommand> WindowCommands();
// The row of a command number, or null.
const WindowCommand* FindWindowCommand(uint16_t number);
// Whether the command can run now: a document command needs a document
// window.
bool CanRunCommand(const WindowCommand& command, CommandScope& scope);

}  // namespace bl::ui
