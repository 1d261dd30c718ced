#include "web/endpoints.h"

#include <cstdlib>
#include <string>

#include "web/text.h"

namespace {

std::u16string sampleBase() {
  return u"http://127.0.0.1:" + ModPub::FromUtf8(std::to_string(kSampleSitesDefaultPort));
}

void overrideFromEnvironment(std::u16string& value, const char* name) {
  if (const char* text = std::getenv(name); text != nullptr && *text != '\0') {
    value = ModPub::FromUtf8(text);
  }
}

Endpoints initialEndpoints() {
  Endpoints e = defaultEndpoints();
  overrideFromEnvironment(e.SoShuBase, "TALVENOR_SOSHU_BASE");
  overrideFromEnvironment(e.SoDuSearchBase, "TALVENOR_SODU_SEARCH_BASE");
  overrideFromEnvironment(e.SoDuCatalogueLinkPrefix, "TALVENOR_SODU_CATALOGUE_LINK_PREFIX");
  overrideFromEnvironment(e.HotListBase, "TALVENOR_HOTLIST_BASE");
  return e;
}

Endpoints& current() {
  // Read once, at first use, which is at start.
  static Endpoints values = initialEndpoints();
  return values;
}

}  // namespace

Endpoints defaultEndpoints() {
  const std::u16string base = sampleBase();
  return Endpoints{
      .SoShuBase = base + u"/soshu/",
      .SoDuSearchBase = base + u"/sodu",
      .SoDuCatalogueLinkPrefix = base + u"/sodu/go/",
      .HotListBase = base + u"/portal",
  };
}

const Endpoints& endpoints() { return current(); }

void setEndpoints(Endpoints values) { current() = std::move(values); }
