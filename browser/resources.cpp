// SPDX-License-Identifier: GPL-3.0-or-later

#include "browser/resources.h"

#include <gio/gio.h>

#include <iostream>

namespace browser {

// Fetches bundled files by path, as raw bytes or as text. The text form copies the bytes and
// releases them, so a missing file and an empty one both give "".
GBytes* resourceBytes(const char* path) {
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (bytes == nullptr) {
    std::cerr << "talvenor: resource " << path << " missing: " << error->message << '\n';
    g_clear_error(&error);
  }
  return bytes;
}

std::string resourceText(const char* path) {
  GBytes* bytes = resourceBytes(path);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The explicit size keeps any zero bytes inside the data.
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

}  // namespace browser
