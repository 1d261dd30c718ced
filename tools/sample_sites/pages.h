// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The sample sites' pages, rendered without a server: a request's path and query give the
// bytes to send. The layouts are the ones the tool's engines cut, marker for marker.

#include <string>
#include <string_view>

namespace sample {

struct Page {
  int status = 200;
  std::string contentType;  // the header value, charset parameter or not
  std::string charset;      // what the body is encoded in: "UTF-8" or "GBK"
  std::string body;
  std::string location;  // for redirects
};

// base: "http://127.0.0.1:PORT", put in front of every absolute link. path as received;
// query as received, still percent-encoded, without the "?". adBase: the ad host that the
// carrying sites' catalogue and chapter pages load their banners and scripts from (base
// itself when empty).
// namedAdHosts: the carrying sites' pages carry the real-shaped ads too (see
// SampleSites::setNamedAdHosts).
Page render(std::string_view base, std::string_view path, std::string_view query,
            std::string_view adBase = {}, bool namedAdHosts = false);

// What the named ad hosts answer (host as in the request, path without the query).
Page renderNamedAd(std::string_view host, std::string_view path);
// Paths of the sites' own ad-slot scripts.
inline constexpr std::string_view kSlotScripts[] = {"/js/ggtop.js", "/js/gg.js"};

// The ad host's answers: banner and pop-under scripts, images, the pop-under page.
Page renderAd(std::string_view adBase, std::string_view path);

// The body decoded from the page's charset.
std::u16string bodyText(const Page& page);

// Paths of the pages the tool reads, relative to base.
std::string soDuBookPath(int bookId, int page = 1);  // "/sodu/mulu_ID.html", "_2.html", ...
std::string siteCataloguePath(std::string_view slug, int bookId);  // "/sites/SLUG/book/ID/"

}  // namespace sample
