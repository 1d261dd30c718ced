// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/cli.h"

#include <glib.h>

#include <memory>
#include <vector>

#include "app/version.h"
#include "web/text.h"

namespace app {

namespace {

// Turns the argument vector into one of three outcomes: exit at once, run the check, or the
// default result when neither is asked for. ParseCommandLine lets GLib fill a Parsed through the
// pointers in its option table and through onCheck, then judges the operands GLib left over and
// the combination of options itself. Bad input of any kind ends in usageError, which writes to err
// and sets exit status 2. The flags GLib stores directly are gboolean, since it writes a whole int
// through the pointer.
struct Parsed {
  gboolean help = FALSE;
  gboolean version = FALSE;
  gboolean json = FALSE;
  bool check = false;
  std::string checkTitle;  // bytes as given
};

// GLib calls this for each --check, with a null value when no title came with it. The check is
// noted either way; when titles are repeated, the last one stays.
gboolean onCheck(const gchar*, const gchar* value, gpointer data, GError**) {
  auto* parsed = static_cast<Parsed*>(data);
  parsed->check = true;
  if (value != nullptr) parsed->checkTitle = value;
  return TRUE;
}

// A title typed in a terminal is in the locale's encoding, which is UTF-8 nearly always.
bool toUtf8(const std::string& bytes, std::string& utf8) {
  // Valid UTF-8 is taken as it stands, whatever the locale says. Only other bytes go through the
  // locale's conversion, and the result is false if that fails too.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    utf8 = bytes;
    return true;
  }
  gchar* converted =
      g_locale_to_utf8(bytes.data(), static_cast<gssize>(bytes.size()), nullptr, nullptr, nullptr);
  if (converted == nullptr) return false;
  utf8 = converted;
  g_free(converted);
  return true;
}

// Status 2 keeps a mistyped command apart from a check that failed, which gives 1.
CommandLine usageError(std::ostream& err, const std::string& what) {
  err << "talvenor: " << what << "\n"
      << "Try 'talvenor --help' for more information.\n";
  CommandLine result;
  result.action = CommandLine::Action::Exit;
  result.exitStatus = 2;
  return result;
}

}  // namespace

// GLib's generated help is switched off, so nothing ties this text to the option table: a new
// option has to be added in both places.
std::string UsageText() {
  return R"(Usage: talvenor [OPTION]...
Find the web sites that carry a Chinese web novel and read its catalogue.

With no option, open the window: type part of a book title or pick one of the
hot titles, search with the SoShu or the SoDu engine, double-click a title to
list the sites that carry the book, and double-click a site to read its
catalogue in the reading pane.

Options:
  -h, --help           display this help and exit
      --version        output version information and exit
      --check[=TITLE]  without a window, check that every step of both engines
                       still works with the configured sites (hot list, title
                       search for TITLE, carrying sites, catalogue address) and
                       print one line per step; TITLE defaults to the first
                       hot title
      --json           with --check, print the result as one JSON object

Files:
  The settings file is $XDG_CONFIG_HOME/talvenor/talvenor.conf (by default
  ~/.config/talvenor/talvenor.conf); when it does not exist, the first
  talvenor/talvenor.conf found in $XDG_CONFIG_DIRS (by default /etc/xdg).
  It is read at start, and written only when you press Save in the settings
  window (Ctrl+,). Groups and keys:
  [Endpoints] SoShuBase, SoDuSearchBase, SoDuCatalogueLinkPrefix, HotListBase
  (http or https addresses), [Network] UserAgent, [Reading] ContentBlocking,
  NightMode (true or false), MemoryLimitMiB (the most memory a page may take,
  in MiB), Script (original, traditional, taiwan or hongkong: the reader
  view's characters), [Search] FoldToSimplified (true or false: search a
  Traditional title in Simplified characters). A commented example is installed as
  share/doc/talvenor/talvenor.conf.example.

Environment:
  TALVENOR_SOSHU_BASE                  overrides [Endpoints] SoShuBase
  TALVENOR_SODU_SEARCH_BASE            overrides [Endpoints] SoDuSearchBase
  TALVENOR_SODU_CATALOGUE_LINK_PREFIX  overrides [Endpoints] SoDuCatalogueLinkPrefix
  TALVENOR_HOTLIST_BASE                overrides [Endpoints] HotListBase
  TALVENOR_USER_AGENT                  overrides [Network] UserAgent
  XDG_CONFIG_HOME, XDG_CONFIG_DIRS     where the settings file is looked for
)";
}

// Help is looked at first, then version, then the operands and the check. An option GLib does not
// know is an error before any of that, even next to --help.
CommandLine ParseCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  Parsed parsed;
  // The table holds the addresses of fields in parsed, which must therefore stay in place until
  // parsing is done.
  GOptionEntry entries[] = {
      {"help", 'h', G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &parsed.help, nullptr, nullptr},
      {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &parsed.version, nullptr, nullptr},
      // Raw bytes (FILENAME), so a title that is not in the locale's encoding is no parse error.
      {"check", 0, G_OPTION_FLAG_OPTIONAL_ARG | G_OPTION_FLAG_FILENAME, G_OPTION_ARG_CALLBACK,
       reinterpret_cast<gpointer>(&onCheck), nullptr, "TITLE"},
      {"json", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &parsed.json, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  // The deleter frees the context on every return below, and the option group with it once the
  // group has been handed over.
  std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
      g_option_context_new(nullptr), &g_option_context_free);
  // The help is our own text, in the GNU form; GLib would print and exit by itself.
  g_option_context_set_help_enabled(context.get(), FALSE);
  // The address of parsed given here is what onCheck receives as its data argument.
  GOptionGroup* group = g_option_group_new("talvenor", "", "", &parsed, nullptr);
  g_option_group_add_entries(group, entries);
  g_option_context_set_main_group(context.get(), group);

  std::vector<std::string> storage;
  // GLib rearranges the vector it parses, so it gets copies and the caller's argv stays as it was.
  for (int i = 0; i < argc; ++i) storage.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // argc may be 0, but the parser and the loop over the operands both expect a program name at
  // index 0.
  if (storage.empty()) storage.emplace_back("talvenor");
  std::vector<char*> args;
  // Pointers are taken only when storage is complete: growing it could move the strings, and short
  // ones keep their characters inside the object.
  for (auto& s : storage) args.push_back(s.data());
  // An argument vector ends in a null pointer, which count does not include.
  args.push_back(nullptr);
  int count = static_cast<int>(storage.size());
  char** vector = args.data();

  GError* error = nullptr;
  // On success count and vector describe only what GLib did not consume, so both are passed by
  // address and read again below.
  if (!g_option_context_parse(context.get(), &count, &vector, &error)) {
    const std::string what = error != nullptr ? error->message : "bad command line";
    g_clear_error(&error);
    return usageError(err, what);
  }

  CommandLine result;
  if (parsed.help) {
    out << UsageText();
    result.action = CommandLine::Action::Exit;
    return result;
  }
  if (parsed.version) {
    out << "talvenor " << kVersion << "\n";
    result.action = CommandLine::Action::Exit;
    return result;
  }
  // What is left: the program, then the operands. Only --check takes one, its title.
  std::vector<std::string> operands;
  for (int i = 1; i < count; ++i) {
    const std::string arg = vector[i];
    // GLib can leave the -- in place when an operand after it begins with a dash. With "--check --
    // -x" it is dropped here and "-x" becomes the title; after a first operand it is kept as one.
    if (arg == "--" && operands.empty()) continue;
    operands.push_back(arg);
  }
  // Takes a title that stands apart from its option, as in "--check --json TITLE". With a title
  // already given, or with two operands, they stay in the list and the next test reports the
  // first.
  if (parsed.check && parsed.checkTitle.empty() && operands.size() == 1) {
    parsed.checkTitle = operands.front();
    operands.clear();
  }
  if (!operands.empty()) return usageError(err, "unexpected argument '" + operands.front() + "'");
  if (parsed.json && !parsed.check) return usageError(err, "--json goes with --check");
  // Without --check the result goes back untouched, with the action CommandLine starts with.
  if (!parsed.check) return result;

  std::string title;
  // The title was kept as raw bytes until now, so unreadable text is reported in our own words
  // rather than as a GLib parse error. An empty title passes and leaves the choice to the check.
  if (!toUtf8(parsed.checkTitle, title)) {
    return usageError(err, "the title given to --check is not readable text");
  }
  result.action = CommandLine::Action::Check;
  result.checkTitle = ModPub::FromUtf8(title);
  result.json = parsed.json;
  return result;
}

}  // namespace app
