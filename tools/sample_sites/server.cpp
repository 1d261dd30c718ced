// SPDX-License-Identifier: GPL-3.0-or-later

#include "sample_sites/server.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <stdexcept>

#include "sample_sites/breaks.h"
#include "sample_sites/pages.h"
#include "sample_sites/sample_sites.h"
#include "web/text.h"

namespace sample {

// Runs two loopback HTTP servers on one main context, one for the sites and one for their ads, and
// decides per request whether the answer goes out at once, late, or when a hold is lifted. A
// request enters through onRequest or onAdRequest, which log it, render its page and ask
// RequestRules::decide. A site request that must wait becomes a Pending with a paused message,
// until onDelayOver or answerReleased sends its page. SampleSites changes the rules, breaks and
// flags that later requests read. Nothing here locks, so calls belong on the thread that
// dispatches the context.
void RequestRules::setDelay(std::string prefix, std::chrono::milliseconds delay) {
  if (delay.count() <= 0) {
    delays_.erase(prefix);
  } else {
    delays_[std::move(prefix)] = delay;
  }
}

// A prefix is stored once however often it is held, so a single lift ends the hold. Lifting a
// prefix that was not held changes nothing.
void RequestRules::setHold(std::string prefix, bool hold) {
  const auto it = std::find(holds_.begin(), holds_.end(), prefix);
  if (hold && it == holds_.end()) holds_.push_back(std::move(prefix));
  if (!hold && it != holds_.end()) holds_.erase(it);
}

RequestRules::Decision RequestRules::decide(std::string_view target) const {
  Decision d;
  for (const std::string& prefix : holds_) {
    if (target.starts_with(prefix)) d.hold = true;
  }
  std::size_t longest = 0;
  for (const auto& [prefix, delay] : delays_) {
    // With 100 ms on "/sodu" and 500 ms on "/sodu/go", a request for "/sodu/go/7" takes 500 ms and
    // one for "/sodu/x" 100 ms. The >= lets an empty prefix, of size 0, serve as a default for
    // every target.
    if (target.starts_with(prefix) && prefix.size() >= longest) {
      longest = prefix.size();
      d.delay = delay;
    }
  }
  return d;
}

void RequestRules::record(std::string target) {
  log_.push_back(std::move(target));
  times_.push_back(std::chrono::steady_clock::now());
}

int RequestRules::count(std::string_view prefix) const {
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [prefix](const std::string& t) {
    return std::string_view(t).starts_with(prefix);
  }));
}

namespace {

// Fills in the response without sending it: libsoup sends once the handler returns, or after the
// unpause if the message is paused. SOUP_MEMORY_COPY makes libsoup take its own copy of the body,
// so page may be destroyed right afterwards.
void respond(SoupServerMessage* msg, const Page& page) {
  soup_server_message_set_status(msg, static_cast<guint>(page.status), nullptr);
  if (!page.location.empty()) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                 page.location.c_str());
  }
  soup_server_message_set_response(msg, page.contentType.c_str(), SOUP_MEMORY_COPY,
                                   page.body.data(), page.body.size());
}

}  // namespace

struct SampleSites::Impl {
  // A request answered late or never: its message stays paused, with a reference of ours.
  struct Pending {
    Impl* owner = nullptr;
    SoupServerMessage* msg = nullptr;
    GSource* timer = nullptr;  // null for a hold
    gulong disconnectHandler = 0;
    bool gone = false;  // the client went away meanwhile
    std::string target;
    // Rendered when the request arrived, so a break or ad setting changed during the wait does not
    // alter it.
    Page page;
  };

  GMainContext* context = nullptr;
  SoupServer* server = nullptr;
  int port = 0;
  std::string base;
  RequestRules rules;
  BreakSet breaks;
  // Held through pointers because signal handlers and timers keep the raw address of each Pending.
  std::list<std::unique_ptr<Pending>> pending;

  // The ad host: another port, with its own log and delays.
  SoupServer* adServer = nullptr;
  int adPort = 0;
  std::string adBase;
  RequestRules adRules;
  std::list<SoupServerMessage*> adPending;
  std::list<GSource*> adTimers;
  bool namedAds = false;

  struct AdDelay {
    Impl* owner;
    SoupServerMessage* msg;
    GSource* timer;
  };

  static gboolean onAdDelayOver(gpointer data) {
    auto* d = static_cast<AdDelay*>(data);
    soup_server_message_unpause(d->msg);
    // Message and timer leave the lists before their references are dropped; otherwise the
    // destructor would release them a second time.
    d->owner->adPending.remove(d->msg);
    d->owner->adTimers.remove(d->timer);
    g_source_unref(d->timer);
    g_object_unref(d->msg);
    delete d;
    return G_SOURCE_REMOVE;
  }

  // Ads are answered at once or after the delay set for them; none is ever held.
  static void onAdRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                          gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GUri* uri = soup_server_message_get_uri(msg);
    const char* path = g_uri_get_path(uri);
    std::string target = (path != nullptr && *path != '\0') ? path : "/";
    const std::string pathOnly = target;
    if (const char* query = g_uri_get_query(uri)) target += std::string("?") + query;
    // A request in a proxy's form names its own host: one of the named ad hosts.
    const char* host = g_uri_get_host(uri);
    if (host != nullptr && std::strcmp(host, "127.0.0.1") != 0) {
      self->adRules.record("//" + std::string(host) + target);
      respond(msg, renderNamedAd(host, pathOnly));
    } else {
      self->adRules.record(target);
      respond(msg, renderAd(self->adBase, pathOnly));
    }
    // Looked up by path and query without the host, so the "/" rule of setAdDelay also covers the
    // named hosts.
    const RequestRules::Decision decision = self->adRules.decide(target);
    if (decision.delay.count() <= 0) return;
    soup_server_message_pause(msg);
    auto* d = new AdDelay{self, SOUP_SERVER_MESSAGE(g_object_ref(msg)),
                          g_timeout_source_new(static_cast<guint>(decision.delay.count()))};
    self->adPending.push_back(d->msg);
    self->adTimers.push_back(d->timer);
    g_source_set_callback(d->timer, &Impl::onAdDelayOver, d, nullptr);
    g_source_attach(d->timer, self->context);
  }

  // Timers go and signal handlers are disconnected before the server closes its connections, so no
  // callback can reach a Pending during the shutdown. Our references to those messages are dropped
  // only after that. The null checks matter because a constructor that throws halfway also ends up
  // here.
  ~Impl() {
    for (const auto& p : pending) {
      if (p->timer != nullptr) {
        g_source_destroy(p->timer);
        g_source_unref(p->timer);
      }
      g_signal_handler_disconnect(p->msg, p->disconnectHandler);
    }
    if (server != nullptr) soup_server_disconnect(server);
    for (const auto& p : pending) g_object_unref(p->msg);
    pending.clear();
    if (server != nullptr) g_object_unref(server);
    for (GSource* t : adTimers) {
      g_source_destroy(t);
      g_source_unref(t);
    }
    if (adServer != nullptr) soup_server_disconnect(adServer);
    for (SoupServerMessage* m : adPending) g_object_unref(m);
    if (adServer != nullptr) g_object_unref(adServer);
    if (context != nullptr) g_main_context_unref(context);
  }

  // Drops the timer and message references and erases p from pending, which destroys it; p must
  // not be used afterwards.
  void release(Pending* p) {
    if (p->timer != nullptr) g_source_unref(p->timer);
    g_signal_handler_disconnect(p->msg, p->disconnectHandler);
    g_object_unref(p->msg);
    pending.remove_if([p](const std::unique_ptr<Pending>& q) { return q.get() == p; });
  }

  // Answers the held requests that no hold covers any more.
  void answerReleased() {
    // Collected first because release erases from pending, which would invalidate the loop walking
    // it.
    std::vector<Pending*> released;
    for (const auto& p : pending) {
      // A null timer marks a held request; delayed ones answer themselves. With holds on "/sodu"
      // and "/sodu/go", lifting only the second leaves "/sodu/go/7" waiting under the first.
      if (p->timer == nullptr && !rules.decide(p->target).hold) released.push_back(p.get());
    }
    for (Pending* p : released) {
      if (!p->gone) {
        respond(p->msg, p->page);
        soup_server_message_unpause(p->msg);
      }
      release(p);
    }
  }

  // Only sets the flag. The entry stays in pending until its timer fires or its hold is lifted,
  // and is then released without a response.
  static void onDisconnected(SoupServerMessage*, gpointer data) {
    static_cast<Pending*>(data)->gone = true;
  }

  static gboolean onDelayOver(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    if (!p->gone) {
      respond(p->msg, p->page);
      soup_server_message_unpause(p->msg);
    }
    p->owner->release(p);
    return G_SOURCE_REMOVE;
  }

  static void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                        gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GUri* uri = soup_server_message_get_uri(msg);
    const char* path = g_uri_get_path(uri);
    const char* query = g_uri_get_query(uri);
    std::string target = (path != nullptr && *path != '\0') ? path : "/";
    const std::string pathOnly = target;
    if (query != nullptr) {
      target += '?';
      target += query;
    }
    // Logged before the method check and before any wait, so refused, delayed and held requests
    // count as well.
    self->rules.record(target);

    const char* method = soup_server_message_get_method(msg);
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
      soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
      return;
    }
    Page page;
    // An exception must not travel up through libsoup's C frames, so its text becomes the body of
    // a 500 response.
    try {
      page = render(self->base, breakRequestPath(self->breaks, pathOnly),
                    query != nullptr ? query : "", self->adBase, self->namedAds);
      applyBreaks(self->breaks, pathOnly, page);
    } catch (const std::exception& e) {
      page.status = SOUP_STATUS_INTERNAL_SERVER_ERROR;
      page.contentType = "text/plain; charset=utf-8";
      page.charset = "UTF-8";
      page.body = e.what();
    }

    // Decided once, on arrival: a delay set later does not touch a waiting request. When a hold is
    // lifted, the request is answered at once, even if a delay also matches its target.
    const RequestRules::Decision decision = self->rules.decide(target);
    if (!decision.hold && decision.delay.count() <= 0) {
      respond(msg, page);
      return;
    }
    auto p = std::make_unique<Pending>();
    p->owner = self;
    p->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    p->target = std::move(target);
    p->page = std::move(page);
    p->disconnectHandler =
        g_signal_connect(msg, "disconnected", G_CALLBACK(&Impl::onDisconnected), p.get());
    soup_server_message_pause(msg);
    if (!decision.hold) {
      p->timer = g_timeout_source_new(static_cast<guint>(decision.delay.count()));
      g_source_set_callback(p->timer, &Impl::onDelayOver, p.get(), nullptr);
      g_source_attach(p->timer, self->context);
    }
    // Moving the unique_ptr leaves the Pending at its address, so the pointers given to the signal
    // and the timer stay valid.
    self->pending.push_back(std::move(p));
  }
};

// Sets up both servers and learns their ports. On a throw, the already built impl_ is destroyed
// and its destructor cleans up what exists by then. The handlers get impl_.get() and are
// registered with a null path, so they take every path.
SampleSites::SampleSites(int port) : impl_(std::make_unique<Impl>()) {
  if (port < 0 || port > 65535) {
    throw std::runtime_error("port " + std::to_string(port) + " out of range");
  }
  impl_->context = g_main_context_ref_thread_default();
  impl_->server = soup_server_new("server-header", "talvenor-sample-sites ", nullptr);
  soup_server_add_handler(impl_->server, nullptr, &Impl::onRequest, impl_.get(), nullptr);

  GError* error = nullptr;
  if (!soup_server_listen_local(impl_->server, static_cast<guint>(port),
                                SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string what = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                       (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    throw std::runtime_error(what);
  }
  GSList* uris = soup_server_get_uris(impl_->server);
  impl_->port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  impl_->base = "http://127.0.0.1:" + std::to_string(impl_->port);

  impl_->adServer = soup_server_new("server-header", "talvenor-sample-ads ", nullptr);
  soup_server_add_handler(impl_->adServer, nullptr, &Impl::onAdRequest, impl_.get(), nullptr);
  if (!soup_server_listen_local(impl_->adServer, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string what = std::string("cannot listen for the ad host: ") +
                       (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    throw std::runtime_error(what);
  }
  uris = soup_server_get_uris(impl_->adServer);
  impl_->adPort = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  impl_->adBase = "http://127.0.0.1:" + std::to_string(impl_->adPort);
}

SampleSites::~SampleSites() = default;

int SampleSites::port() const { return impl_->port; }

std::string SampleSites::baseUrl() const { return impl_->base; }

Endpoints SampleSites::endpoints() const {
  const std::u16string base = ModPub::FromUtf8(impl_->base);
  return Endpoints{
      .SoShuBase = base + u"/soshu/",
      .SoDuSearchBase = base + u"/sodu",
      .SoDuCatalogueLinkPrefix = base + u"/sodu/go/",
      .HotListBase = base + u"/portal",
  };
}

void SampleSites::setDelay(std::string pathPrefix, std::chrono::milliseconds delay) {
  impl_->rules.setDelay(std::move(pathPrefix), delay);
}

void SampleSites::setBreak(std::string name, bool broken) {
  if (!isLayoutBreak(name)) throw std::invalid_argument("no such break: " + name);
  if (broken) {
    impl_->breaks.insert(std::move(name));
  } else {
    impl_->breaks.erase(name);
  }
}

void SampleSites::setHold(std::string pathPrefix, bool hold) {
  // The rule changes first, because answerReleased asks the rules which requests are still held.
  impl_->rules.setHold(std::move(pathPrefix), hold);
  if (!hold) impl_->answerReleased();
}

int SampleSites::requestCount(std::string_view pathPrefix) const {
  return impl_->rules.count(pathPrefix);
}

std::vector<std::string> SampleSites::requests() const { return impl_->rules.log(); }

std::vector<std::chrono::steady_clock::time_point> SampleSites::requestTimes() const {
  return impl_->rules.times();
}

void SampleSites::clearRequests() { impl_->rules.clearLog(); }

std::string SampleSites::adBaseUrl() const { return impl_->adBase; }

std::vector<std::string> SampleSites::adRequests() const { return impl_->adRules.log(); }

void SampleSites::clearAdRequests() { impl_->adRules.clearLog(); }

void SampleSites::setAdDelay(std::chrono::milliseconds delay) {
  // Each ad target begins with "/", so this one rule matches them all; zero removes it.
  impl_->adRules.setDelay("/", delay);
}

void SampleSites::setNamedAdHosts(bool on) { impl_->namedAds = on; }

std::string SampleSites::proxyUrl() const { return impl_->adBase; }

std::vector<std::string> SampleSites::slotScriptRequests() const {
  std::vector<std::string> out;
  for (const std::string& t : impl_->rules.log()) {
    for (std::string_view slot : kSlotScripts) {
      // Matched as a prefix, so a query after the script's path still counts. Neither slot path is
      // a prefix of the other, so a request is added at most once.
      if (std::string_view(t).starts_with(slot)) out.push_back(t);
    }
  }
  return out;
}

}  // namespace sample
