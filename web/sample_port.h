// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Port on 127.0.0.1 where the sample sites listen when started without --port; the built-in
// endpoints point there, so a fresh build talks to nothing but them.

namespace ModPub {

inline constexpr int kSampleSitesDefaultPort = 47180;

}  // namespace ModPub

using ModPub::kSampleSitesDefaultPort;
