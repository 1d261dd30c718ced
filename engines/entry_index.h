#pragma once

// The duplicate test of a site lookup asks whether a name occurs anywhere in the entries
// already listed (label, TAB and link alike, letter case ignored). Asking each entry in turn
// costs the product of names and entries; this index answers in the length of the name.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engines/window_ops.h"

namespace engines {

// Every text that occurs inside one of the entries added, with letter case folded exactly as
// ModPub's text comparison folds it. Built as a suffix automaton over all the entries, so an
// occurrence never runs from one entry into the next.
class EntryIndex {
 public:
  EntryIndex();
  // The entries of list, in order.
  static EntryIndex Of(const ListTarget& list);

  void add(std::u16string_view entry);
  // True when text occurs in an entry added: what ModPub::Contains(entry, text) says for at
  // least one of them. The empty text occurs once any entry was added.
  bool occurs(std::u16string_view text) const;
  std::size_t entries() const { return entries_; }

 private:
  struct State {
    std::int32_t length;     // longest text that ends in this state
    std::int32_t link;       // suffix link; -1 for the root
    std::int32_t firstEdge;  // head of this state's edge list; -1 for none
  };
  struct Edge {
    char16_t unit;
    std::int32_t from;
    std::int32_t to;
    std::int32_t next;  // next edge of the same state
  };

  std::int32_t extend(std::int32_t last, char16_t unit);
  std::int32_t newState(std::int32_t length, std::int32_t link);
  std::int32_t cloneState(std::int32_t of, std::int32_t length);
  std::int32_t findEdge(std::int32_t from, char16_t unit) const;  // edge index or -1
  void addEdge(std::int32_t from, char16_t unit, std::int32_t to);
  void grow();

  std::vector<State> states_;
  std::vector<Edge> edges_;
  // Open addressing from (state, unit) to edge index; -1 marks a free slot.
  std::vector<std::int32_t> slots_;
  std::size_t mask_ = 0;
  std::size_t entries_ = 0;
};

}  // namespace engines
