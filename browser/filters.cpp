// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/filters.h"

#include <webkit/webkit.h>

#include <chrono>
#include <iostream>
#include <vector>

#include "browser/resources.h"
#include "browser/session.h"
#include "web/private_folder.h"

namespace browser {
namespace {

struct Filters {
  WebKitUserContentFilterStore* store = nullptr;
  // Filters compiled by the current start, kept so blocking can be switched off and on.
  std::vector<WebKitUserContentFilter*> compiled;
  int pending = 0;                              // rule lists of the current start still compiling
  int shippedPending = 0;                       // the shipped ones among them
  std::chrono::steady_clock::time_point begun;  // of the current start
  unsigned start = 0;  // bumped by each start; late answers of an earlier one are dropped
  bool started = false;
  bool blocking = true;
  double shippedMs = -1;
};

Filters& filters() {
  static Filters f;
  return f;
}

// One rule list of the given start has been compiled or rejected.
void settleOne(unsigned start) {
  Filters& f = filters();
  if (start == f.start) --f.pending;
}

struct Compile {
  unsigned start;
  std::string origin;  // file name, for the message
  std::string identifier;
  GBytes* rules;
  bool shipped;
};

void useFilter(WebKitUserContentFilter* filter) {
  Filters& f = filters();
  f.compiled.push_back(filter);
  if (f.blocking) webkit_user_content_manager_add_filter(contentManager(), filter);
}

// Ends one compile or load: notes how long the shipped list took, uses the filter if no
// later start has replaced this one, and frees the request.
void settle(Compile* c, WebKitUserContentFilter* filter) {
  const bool current = c->start == filters().start;
  if (c->shipped && current && --filters().shippedPending == 0) {
    filters().shippedMs = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - filters().begun)
                              .count();
  }
  if (filter != nullptr) {
    if (current) {
      useFilter(filter);
    } else {
      webkit_user_content_filter_unref(filter);
    }
  }
  const unsigned start = c->start;
  g_bytes_unref(c->rules);
  delete c;
  settleOne(start);
}

void saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Compile*>(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (filter == nullptr) {
    std::cerr << "talvenor: content-blocking rules in " << c->origin
              << " not used: " << (error != nullptr ? error->message : "unknown error") << '\n';
    g_clear_error(&error);
  }
  settle(c, filter);
}

void loaded(GObject* store, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Compile*>(data);
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr);
  if (filter == nullptr) {
    // Never compiled from these very rules: compile them now.
    webkit_user_content_filter_store_save(WEBKIT_USER_CONTENT_FILTER_STORE(store),
                                          c->identifier.c_str(), c->rules, nullptr, &saved, c);
    return;
  }
  settle(c, filter);
}

// Rules are kept under a name made of their checksum, so an unchanged list is loaded, not
// compiled again, and an edited one never meets its old compiled form.
void compile(std::string origin, GBytes* rules, bool shipped) {
  Filters& f = filters();
  gchar* sum = g_compute_checksum_for_bytes(G_CHECKSUM_SHA256, rules);
  auto* c = new Compile{f.start, std::move(origin),
                        std::string(shipped ? "shipped-" : "user-") + std::string(sum, 16), rules,
                        shipped};
  g_free(sum);
  ++f.pending;
  if (shipped) ++f.shippedPending;
  webkit_user_content_filter_store_load(f.store, c->identifier.c_str(), nullptr, &loaded, c);
}

}  // namespace

void setContentBlocking(bool on) {
  Filters& f = filters();
  if (f.blocking == on) return;
  f.blocking = on;
  WebKitUserContentManager* m = contentManager();
  if (on && !f.started) {
    startContentFilters();
    return;
  }
  for (WebKitUserContentFilter* filter : f.compiled) {
    if (on) {
      webkit_user_content_manager_add_filter(m, filter);
    } else {
      webkit_user_content_manager_remove_filter(m, filter);
    }
  }
}

bool contentBlocking() { return filters().blocking; }

std::string defaultUserRulesPath() {
  return std::string(g_get_user_config_dir()) + "/talvenor/blocklist.json";
}

std::string filterStorePath() {
  // A stored list is loaded as it is, so it is kept only where no other user can put one.
  return ModPub::privateSubfolder(ModPub::privateFolder(), "filters");
}

std::vector<std::string> shippedRuleLists() {
  return {kOwnRules, "/app/talvenor/filters/chinese.json", "/app/talvenor/filters/base-hosts.json",
          "/app/talvenor/filters/tracking-hosts.json"};
}

void startContentFilters(const std::string& userRulesPath,
                         const std::vector<std::string>& shipped) {
  Filters& f = filters();
  f.started = true;
  ++f.start;
  f.pending = 0;
  f.shippedPending = 0;
  f.begun = std::chrono::steady_clock::now();
  WebKitUserContentManager* m = contentManager();
  for (WebKitUserContentFilter* filter : f.compiled) {
    webkit_user_content_manager_remove_filter(m, filter);
    webkit_user_content_filter_unref(filter);
  }
  f.compiled.clear();
  ++f.pending;  // held until every list is under way, so none settles the start alone
  const unsigned start = f.start;
  if (f.store == nullptr) {
    const std::string path = filterStorePath();
    if (path.empty()) {
      std::cerr << "talvenor: no folder of this user's own for the compiled content filters; "
                   "pages are shown without ad blocking\n";
      settleOne(start);
      return;
    }
    f.store = webkit_user_content_filter_store_new(path.c_str());
  }
  for (const std::string& path : shipped) {
    if (GBytes* rules = resourceBytes(path.c_str())) {
      compile("resource://" + path, rules, true);
    }
  }
  gchar* text = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (g_file_get_contents(userRulesPath.c_str(), &text, &length, &error)) {
    compile(userRulesPath, g_bytes_new_take(text, length), false);
  } else {
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
      std::cerr << "talvenor: content-blocking rules in " << userRulesPath
                << " not used: " << error->message << '\n';
    }
    g_clear_error(&error);
  }
  settleOne(start);
}

void startContentFiltersSoon() {
  static bool scheduled = false;
  if (scheduled || filters().started || !filters().blocking) return;
  scheduled = true;
  // Low priority: the windows are drawn and shown first; pages may open unfiltered meanwhile.
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        if (!filters().started && filters().blocking) startContentFilters();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

bool contentFiltersSettled() { return filters().started && filters().pending == 0; }

int contentFiltersActive() {
  return filters().blocking ? static_cast<int>(filters().compiled.size()) : 0;
}

double shippedRulesCompileMs() { return filters().shippedMs; }

}  // namespace browser
