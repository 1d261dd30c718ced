#pragma once

// Where the remote services live. Built-in values point at the bundled sample sites on
// loopback; each can be overridden by an environment variable read once at start.

#include <string>

struct Endpoints {
  std::u16string SoShuBase;                // scheme, host and a trailing "/"
  std::u16string SoDuSearchBase;           // scheme and host, no trailing "/"
  std::u16string SoDuCatalogueLinkPrefix;  // marks a catalogue link on a SoDu book page
  std::u16string HotListBase;              // scheme and host, no trailing "/"
};

const Endpoints& endpoints();
void setEndpoints(Endpoints values);

// The built-in values, before the environment is read.
Endpoints defaultEndpoints();

// Port on 127.0.0.1 where the sample sites listen when started without --port.
inline constexpr int kSampleSitesDefaultPort = 47180;
