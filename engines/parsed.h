// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What a parser gives back: the entries a page yields, in page order, and the first failure,
// at which the parse stopped. The procedure that fetched the page adds the entries one by one
// and then raises the failure, so the entries before it stay listed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/failure.h"
#include "engines/window_ops.h"

namespace engines {

struct Parsed {
  std::vector<std::u16string> entries;
  std::optional<LayoutError> error;  // none: the page was read to its end
};

// A book page's carrying sites, or the finding that it carries none (no failure: the lookup
// shows the no-site message).
struct SitesParsed {
  bool carriesNone = false;
  Parsed sites;
};

// Runs body, which appends entries; a LayoutError it raises ends the parse as its failure.
template <class Body>
Parsed CollectEntries(Body&& body) {
  Parsed parsed;
  try {
    body(parsed.entries);
  } catch (LayoutError& e) {
    parsed.error = std::move(e);
  }
  return parsed;
}

// Hands each entry to add, in order, then raises the failure with the page's address. A throw
// from add stops the adding there.
template <class Add>
void Deliver(Parsed parsed, std::u16string_view url, Add&& add) {
  for (std::u16string& entry : parsed.entries) add(std::move(entry));
  if (parsed.error) {
    parsed.error->setUrl(std::u16string(url));
    throw std::move(*parsed.error);
  }
}

inline void AddEntries(ListTarget& list, Parsed parsed, std::u16string_view url) {
  Deliver(std::move(parsed), url,
          [&list](std::u16string entry) { list.addItem(std::move(entry)); });
}

// Runs body; a LayoutError it raises gets the address of the page read.
template <class Body>
auto WithPageUrl(std::u16string_view url, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (LayoutError& e) {
    e.setUrl(std::u16string(url));
    throw;
  }
}

}  // namespace engines
