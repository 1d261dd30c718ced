// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Where the remote services live. Built-in values point at the bundled sample sites on
// loopback; each can be set in the settings file or the environment, both read by
// web/settings.h, which hands the result to setEndpoints().

#include <string>
#include <vector>

namespace ModPub {

struct Endpoints {
  std::u16string SoShuBase;                // scheme, host and a trailing "/"
  std::u16string SoDuSearchBase;           // scheme and host, no trailing "/"
  std::u16string SoDuCatalogueLinkPrefix;  // marks a catalogue link on a SoDu book page
  std::u16string HotListBase;              // scheme and host, no trailing "/"
};

const Endpoints& endpoints();
void setEndpoints(Endpoints values);

// The built-in values, before the settings are read.
Endpoints defaultEndpoints();

// One endpoint setting: its key in the settings file's [Endpoints] group (web/settings.h
// checks it and names its variable), the field it fills and how its value ends.
struct EndpointSetting {
  enum class Ending { AsGiven, Slash, NoSlash };
  const char* key;
  std::u16string Endpoints::*field;
  Ending ending;
};
const std::vector<EndpointSetting>& endpointSettings();
// The value as the joins of its setting expect it: a trailing "/" added or removed.
std::u16string withEnding(std::u16string value, EndpointSetting::Ending ending);

}  // namespace ModPub

// The names other code has always used, kept at their old place.
using ModPub::defaultEndpoints;
using ModPub::Endpoints;
using ModPub::endpoints;
using ModPub::setEndpoints;
