// The pattern options shared by byteloom-cli find, replace and find-in-files.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "base/error.h"
#include "tools/search/matcher.h"
#include "tools/search/pattern.h"

namespace bl::cli {

struct PatternOptions {
  std::string type = "hex";
  bool unicode = false;
  bool match_case = false;
  bool little_endian = false;

  void Add(CLI::App* command) {
    command->add_option("--type", type,
                        "text, hex, regex, int8, int16, int32, int64, float or double (hex)");
    command->add_flag("--unicode", unicode, "text as UTF-16");
    command->add_flag("--match-case", match_case, "letters must match in case");
    command->add_flag("--little-endian", little_endian, "numbers and UTF-16 little-endian");
  }

  search::SearchSettings Settings(const std::string& type_name) const {
    const auto t = search::TypeByName(type_name);
    if (!t) Raise("Unknown type: '%s'", type_name.c_str());
    search::SearchSettings s;
    s.type = *t;
    s.unicode = unicode;
    s.match_case = match_case;
    s.little_endian = little_endian;
    return s;
  }

  // The pattern of text; raises when it cannot be searched for.
  search::SearchPattern Build(const std::string& text, const std::string& type_name,
                              bool allow_empty = false) const {
    const search::SearchPattern p = search::BuildPattern(text, Settings(type_name));
    if (p.error || (p.length == 0 && !allow_empty)) Raise("Invalid pattern: '%s'", text.c_str());
    return p;
  }
};

}  // namespace bl::cli
