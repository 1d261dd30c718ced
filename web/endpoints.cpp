// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/endpoints.h"

#include <string>

#include "web/sample_port.h"
#include "web/text.h"

namespace ModPub {
namespace {

// Builds the loopback defaults, holds the one set of endpoints that endpoints() and setEndpoints()
// share, and ties each setting key to its field and ending.
std::u16string sampleBase() {
  return u"http://127.0.0.1:" + ModPub::FromUtf8(std::to_string(kSampleSitesDefaultPort));
}

Endpoints& current() {
  // The built-in values until the settings are applied at start.
  static Endpoints values = defaultEndpoints();
  return values;
}

}  // namespace

// These values do not pass through withEnding(), so each literal must already end as
// endpointSettings() demands.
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
      {"SoShuBase", &Endpoints::SoShuBase, E::Slash},
      {"SoDuSearchBase", &Endpoints::SoDuSearchBase, E::NoSlash},
      {"SoDuCatalogueLinkPrefix", &Endpoints::SoDuCatalogueLinkPrefix, E::AsGiven},
      {"HotListBase", &Endpoints::HotListBase, E::NoSlash},
  };
  return table;
}

std::u16string withEnding(std::u16string value, EndpointSetting::Ending ending) {
  switch (ending) {
    case EndpointSetting::Ending::AsGiven:
      break;
    case EndpointSetting::Ending::Slash:
      // An empty value becomes "/"; several trailing slashes are left as they are.
      if (value.empty() || value.back() != u'/') value += u'/';
      break;
    case EndpointSetting::Ending::NoSlash:
      while (!value.empty() && value.back() == u'/') value.pop_back();
      break;
  }
  return value;
}

const Endpoints& endpoints() { return current(); }

// Assigns in place, so a reference taken earlier from endpoints() shows the new values, while
// views into the old strings may dangle.
void setEndpoints(Endpoints values) { current() = std::move(values); }

}  // namespace ModPub
