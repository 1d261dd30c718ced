// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/endpoints.h"

#include <cstdlib>
#include <string>

#include "web/text.h"

namespace ModPub {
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
  for (const EndpointSetting& s : endpointSettings()) {
    overrideFromEnvironment(e.*s.field, s.environment);
    e.*s.field = withEnding(e.*s.field, s.ending);
  }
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

const std::vector<EndpointSetting>& endpointSettings() {
  using E = EndpointSetting::Ending;
  static const std::vector<EndpointSetting> table = {
      {"SoShuBase", "TALVENOR_SOSHU_BASE", &Endpoints::SoShuBase, E::Slash},
      {"SoDuSearchBase", "TALVENOR_SODU_SEARCH_BASE", &Endpoints::SoDuSearchBase, E::NoSlash},
      {"SoDuCatalogueLinkPrefix", "TALVENOR_SODU_CATALOGUE_LINK_PREFIX",
       &Endpoints::SoDuCatalogueLinkPrefix, E::AsGiven},
      {"HotListBase", "TALVENOR_HOTLIST_BASE", &Endpoints::HotListBase, E::NoSlash},
  };
  return table;
}

std::u16string withEnding(std::u16string value, EndpointSetting::Ending ending) {
  switch (ending) {
    case EndpointSetting::Ending::AsGiven:
      break;
    case EndpointSetting::Ending::Slash:
      if (value.empty() || value.back() != u'/') value += u'/';
      break;
    case EndpointSetting::Ending::NoSlash:
      while (!value.empty() && value.back() == u'/') value.pop_back();
      break;
  }
  return value;
}

const Endpoints& endpoints() { return current(); }

void setEndpoints(Endpoints values) { current() = std::move(values); }

}  // namespace ModPub
