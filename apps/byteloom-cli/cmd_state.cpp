// byteloom-cli state: what the state folder holds (the settings records, the
// remembered lists and the bookmarks), and byteloom-cli keys: the key
// bindings in effect (the defaults with the stored changes).
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "app/text_table.h"
#include "app/utf.h"
#include "apps/byteloom-cli/command.h"

namespace bl::cli {
namespace {

std::string IdText(const RecordId& id) {
  // The GUID's text form (the first three groups are stored reversed).
  const auto& b = id.bytes;
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

struct StateOptions {
  std::string folder;
};

void LoadAll(AppState& state, const std::string& folder) {
  LoadTexts(AppProgramFolder(), "");
  state.LoadState(folder.empty() ? AppStateFolder() : folder);
}

void RunState(const StateOptions& options) {
  AppState state;
  LoadAll(state, options.folder);
  std::printf("records: %s\n", state.files().config.c_str());
  state.records.ForEach([](const RecordId& id, uint32_t sub_key, uint32_t size) {
    std::printf("  %s/%u  %u bytes\n", IdText(id).c_str(), sub_key, size);
  });
  std::printf("lists: %s\n", state.files().history.c_str());
  state.lists.ForEach([](const RecordId& id, uint32_t sub_key, const StringList& list) {
    std::printf("  %s/%u  %zu entries\n", IdText(id).c_str(), sub_key, list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const StringEntry* e = list.Entry(i);
      if (e) std::printf("    %u  %s\n", e->value, Utf16ToUtf8(e->text).c_str());
    }
  });
  std::printf("bookmarks: %s\n", state.files().bookmark.c_str());
  for (const auto& group : state.bookmarks.groups()) {
    std::printf("  kind %u", group->kind);
    if (group->kind == kProcessKind) std::printf(" process %u", group->process_id);
    std::printf("  %s\n", Utf16ToUtf8(group->name.value_or(u"")).c_str());
    for (const Bookmark& b : group->bookmarks) {
      std::printf("    0x%" PRIx64 "-0x%" PRIx64 "  %s\n", b.start, b.end,
                  Utf16ToUtf8(b.name.value_or(u"")).c_str());
    }
  }
  std::fflush(stdout);
}

void RunKeys(const StateOptions& options) {
  AppState state;
  LoadAll(state, options.folder);
  for (const Binding& b : state.bindings.table().index) {
    uint16_t number = CommandNumber(b.command);
    const char* key = CommandTextKey(number);
    std::string name = key ? TextOf8(key) : "";
    std::erase(name, '&');
    std::printf("%-16s %3u", KeyCodeName(b.key).c_str(), number);
    if (CommandArgument(b.command)) std::printf(":%u", CommandArgument(b.command));
    std::printf("  %s%s\n", name.c_str(), IsViewKey(b.key) ? "  (view)" : "");
  }
  if (state.accelerator_error()) std::printf("%s\n", kAcceleratorErrorText);
  std::fflush(stdout);
}

Registrar state_registrar("state", [](CLI::App& app) {
  auto options = std::make_shared<StateOptions>();
  CLI::App* command = app.add_subcommand("state", "List the records, lists and bookmarks kept");
  command->add_option("--folder", options->folder, "state folder (default: the program's)");
  command->callback([options] { RunState(*options); });
});

Registrar keys_registrar("keys", [](CLI::App& app) {
  auto options = std::make_shared<StateOptions>();
  CLI::App* command = app.add_subcommand("keys", "List the key bindings in effect");
  command->add_option("--folder", options->folder, "state folder (default: the program's)");
  command->callback([options] { RunKeys(*options); });
});

}  // namespace
}  // namespace bl::cli
