// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/guards.h"

#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <iostream>

namespace browser {
namespace {

// Past this many dialogs of one page, the rest are answered without a line each, so a
// page that asks in a loop cannot flood the terminal.
constexpr int kDialogsSaid = 5;
constexpr char kDialogCount[] = "talvenor-dialogs";

constexpr char kShownAddress[] = "talvenor-shown-address";

// The address of the page the view shows: while another page loads, the view's own address
// is already that one.
const char* uriOf(WebKitWebView* view) {
  const auto* shown = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kShownAddress));
  if (shown != nullptr && webkit_web_view_is_loading(view)) return shown;
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

void say(const std::string& line) { std::cerr << "talvenor: " << line << '\n'; }

gboolean downloadDestination(WebKitDownload*, char*, gpointer) {
  // Handled, and no destination given: nothing is ever written.
  return TRUE;
}

void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  say(printableAddress(request != nullptr ? webkit_uri_request_get_uri(request) : "") +
      ": download refused; nothing saved");
  g_signal_connect(download, "decide-destination", G_CALLBACK(&downloadDestination), nullptr);
  webkit_download_cancel(download);
}

bool isAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  char* disposition = nullptr;
  GHashTable* params = nullptr;
  bool attachment = false;
  if (soup_message_headers_get_content_disposition(headers, &disposition, &params)) {
    attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  } else if (const char* raw = soup_message_headers_get_one(headers, "Content-Disposition")) {
    // A header that does not parse still reads as an attachment to the engine.
    while (*raw == ' ' || *raw == '\t') ++raw;
    attachment = g_ascii_strncasecmp(raw, "attachment", 10) == 0;
  }
  g_free(disposition);
  if (params != nullptr) g_hash_table_destroy(params);
  return attachment;
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
  if (!isAttachment(response) && webkit_response_policy_decision_is_mime_type_supported(answer)) {
    return FALSE;
  }
  // What the view cannot show the engine would save into the home folder.
  say(printableAddress(webkit_uri_response_get_uri(response)) + ": not a page (" +
      printableAddress(webkit_uri_response_get_mime_type(response)) + "); download refused");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const char* what = "alert dismissed";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      what = "confirm cancelled";
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // No text set: the page gets the answer of a cancelled prompt.
      what = "prompt cancelled";
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // The page is left, as the reader asked.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      what = "leave-page question answered: leave";
      break;
    default:
      break;
  }
  const int n = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kDialogCount)) + 1;
  g_object_set_data(G_OBJECT(view), kDialogCount, GINT_TO_POINTER(n));
  if (n <= kDialogsSaid) {
    say(printableAddress(uriOf(view)) + ": script-dialog: " + what + " without showing it");
  }
  if (n == kDialogsSaid) {
    say(printableAddress(uriOf(view)) + ": further dialogs of this page answered silently");
  }
  return TRUE;
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  g_object_set_data(G_OBJECT(view), kDialogCount, nullptr);
  const char* uri = webkit_web_view_get_uri(view);
  g_object_set_data_full(G_OBJECT(view), kShownAddress, g_strdup(uri != nullptr ? uri : ""),
                         g_free);
}

gboolean print(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  say(printableAddress(uriOf(view)) + ": print refused");
  return TRUE;
}

gboolean authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer) {
  // The engine's own password form would sit over the page; the reader never asked for it.
  // Named by the address being loaded: the page asked for, or the one whose part asks.
  const char* uri = webkit_web_view_get_uri(view);
  say(printableAddress(uri) + ": " +
      (webkit_authentication_request_is_for_proxy(request) ? "proxy " : "") + "sign-in to " +
      printableAddress(webkit_authentication_request_get_host(request)) + " refused");
  // Going on without a name shows the site's own answer, as a browser does when the form is
  // dismissed; cancelling would leave the pane on the page before without a word.
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

gboolean fileChooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  // No file of the reader's goes to a page.
  say(printableAddress(uriOf(view)) + ": file chooser refused");
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean enterFullscreen(WebKitWebView* view, gpointer) {
  say(printableAddress(uriOf(view)) + ": full screen refused");
  return TRUE;
}

gboolean permissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  say(printableAddress(uriOf(view)) + ": " + G_OBJECT_TYPE_NAME(request) + " refused");
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean queryPermission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
  webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
  return TRUE;
}

struct Memory {
  std::uint32_t wanted = 0;  // 0: the default
  std::uint32_t made = 0;    // limit of context
  WebKitWebContext* context = nullptr;
};

Memory& memory() {
  static Memory m;
  return m;
}

}  // namespace

std::string printableAddress(const char* uri) {
  std::string out;
  for (const char* p = uri != nullptr ? uri : ""; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += *p;
    }
  }
  return out;
}

void refuseDownloads(WebKitNetworkSession* session) {
  static constexpr char kGuarded[] = "talvenor-downloads-refused";
  if (g_object_get_data(G_OBJECT(session), kGuarded) != nullptr) return;
  g_object_set_data(G_OBJECT(session), kGuarded, GINT_TO_POINTER(1));
  g_signal_connect(session, "download-started", G_CALLBACK(&downloadStarted), nullptr);
}

void guardView(WebKitWebView* view) {
  // A page's element in full screen would cover the pane, even when the window stays.
  webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view), FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&decidePolicy), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(&scriptDialog), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(&loadChanged), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(&print), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(&enterFullscreen), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(&authenticate), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(&fileChooser), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(&permissionRequest), nullptr);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(&queryPermission), nullptr);
}

std::uint32_t defaultMemoryLimitMiB() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kMaxDefaultMemoryLimitMiB;
  const auto machineMiB = static_cast<unsigned long long>(pages) *
                          static_cast<unsigned long long>(pageSize) / (1024ull * 1024ull);
  return static_cast<std::uint32_t>(std::clamp<unsigned long long>(
      machineMiB / 4, kMinMemoryLimitMiB, kMaxDefaultMemoryLimitMiB));
}

void setMemoryLimitMiB(std::uint32_t mib) {
  memory().wanted = mib == 0 ? 0 : std::max(mib, kMinMemoryLimitMiB);
}

std::uint32_t memoryLimitMiB() {
  return memory().wanted != 0 ? memory().wanted : defaultMemoryLimitMiB();
}

WebKitWebContext* webContext() {
  Memory& m = memory();
  const std::uint32_t limit = memoryLimitMiB();
  if (m.context != nullptr && m.made == limit) return m.context;
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit);
  // Stopped once past the limit itself; the engine tries to give memory back well before.
  webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
  // Checked every second, not every half minute: a page allocating in a loop gains
  // hundreds of MiB a second.
  webkit_memory_pressure_settings_set_poll_interval(settings, 1.0);
  // Panes made before keep the context they were made with; it lives on with them.
  m.context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr));
  webkit_memory_pressure_settings_free(settings);
  m.made = limit;
  return m.context;
}

}  // namespace browser
