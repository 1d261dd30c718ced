// SPDX-License-Identifier: GPL-3.0-or-later

// talvenor-filter-convert [--hosts] OUTPUT RULESET...: the declarative rulesets of maintained
// filter lists as one WebKit content-blocker file, with a report of what WebKit cannot express.
// --hosts takes only the blocks of whole hosts on every site, and the exceptions.

#include <glib.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "filters/convert.h"

int main(int argc, char** argv) {
  int first = 1;
  filters::Scope scope = filters::Scope::Whole;
  if (argc > 1 && std::string(argv[1]) == "--hosts") {
    scope = filters::Scope::HostsEverywhere;
    ++first;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: %s [--hosts] OUTPUT.json RULESET.json...\n", argv[0]);
    return 2;
  }
  std::vector<filters::Rule> all;
  try {
    for (int i = first + 1; i < argc; ++i) {
      gchar* text = nullptr;
      gsize length = 0;
      GError* error = nullptr;
      if (!g_file_get_contents(argv[i], &text, &length, &error)) {
        std::fprintf(stderr, "talvenor-filter-convert: %s\n", error->message);
        g_clear_error(&error);
        return 1;
      }
      filters::Converted c = filters::convertRuleset(std::string_view(text, length), scope);
      g_free(text);
      const std::string name = (c.title.empty() ? std::string(argv[i]) : c.title) +
                               (c.version.empty() ? "" : " " + c.version);
      std::fputs(c.report.summary(name).c_str(), stdout);
      all.insert(all.end(), std::make_move_iterator(c.rules.begin()),
                 std::make_move_iterator(c.rules.end()));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "talvenor-filter-convert: %s\n", e.what());
    return 1;
  }
  const std::string json = filters::toWebKitJson(all);
  GError* error = nullptr;
  if (!g_file_set_contents(argv[first], json.c_str(), static_cast<gssize>(json.size()), &error)) {
    std::fprintf(stderr, "talvenor-filter-convert: %s\n", error->message);
    g_clear_error(&error);
    return 1;
  }
  std::printf("talvenor-filter-convert: %zu WebKit rules written to %s\n", all.size(), argv[first]);
  return 0;
}
