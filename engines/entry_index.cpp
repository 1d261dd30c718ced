/*
 * Builds and queries an automaton in which each path from state 0 spells a text found inside some
 * added entry. An entry goes unit by unit through fold and extend, which appends states and edges;
 * occurs folds its text by the same table and follows edges until one is missing. The edges sit in
 * one vector reached two ways: a list per state, walked to copy a state, and a hash table keyed by
 * state and unit, used for lookup.
 */
#include "engines/entry_index.h"

#include <array>
#include <string>

#include "web/text.h"

namespace engines {

namespace {

// Folding reaches only the letters near the start of the code range. The table is read off
// ModPub::positionOf itself, so the index cannot drift from the comparison it stands for.
constexpr std::size_t kFoldRange = 0x800;

const std::array<char16_t, kFoldRange>& foldTable() {
  static const std::array<char16_t, kFoldRange> table = [] {
    std::array<char16_t, kFoldRange> t{};
    std::u16string all(kFoldRange, u'\0');
    for (std::size_t c = 0; c < kFoldRange; ++c) {
      t[c] = static_cast<char16_t>(c);
      all[c] = static_cast<char16_t>(c);
    }
    // The string all holds each unit at its own index and positionOf counts from 1, so a match at
    // position at is unit at - 1. Each class takes its smallest member: if 'a' (0x61) matches 'A'
    // (0x41), t[0x61] becomes 0x41 and 'a' is skipped when its turn comes.
    for (std::size_t c = 0; c < kFoldRange; ++c) {
      if (t[c] != c) continue;  // already in the class of a smaller unit
      const std::u16string needle(1, static_cast<char16_t>(c));
      for (std::size_t at = ModPub::positionOf(all, needle); at != 0;
           at = ModPub::positionOf(all, needle, ModPub::Compare::Text, at + 1)) {
        if (at - 1 > c) t[at - 1] = static_cast<char16_t>(c);
      }
    }
    return t;
  }();
  return table;
}

inline char16_t fold(char16_t unit, const std::array<char16_t, kFoldRange>& table) {
  return unit < kFoldRange ? table[unit] : unit;
}

inline std::size_t slotOf(std::int32_t state, char16_t unit, std::size_t mask) {
  // The unit fills the low 16 bits and the state the bits above, so different pairs never share a
  // key.
  const std::uint64_t key = (static_cast<std::uint64_t>(state) << 16) | unit;
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

}  // namespace

EntryIndex::EntryIndex() {
  states_.push_back(State{0, -1, -1});
  // The slot count must stay a power of two, since & mask_ does the wrapping; grow keeps this by
  // doubling.
  slots_.assign(64, -1);
  mask_ = slots_.size() - 1;
}

EntryIndex EntryIndex::Of(const ListTarget& list) {
  EntryIndex index;
  const int n = list.count();
  for (int k = 0; k < n; ++k) index.add(list.item(k));
  return index;
}

void EntryIndex::add(std::u16string_view entry) {
  const auto& table = foldTable();
  std::int32_t last = 0;  // every entry starts again at the root
  for (const char16_t unit : entry) last = extend(last, fold(unit, table));
  ++entries_;
}

bool EntryIndex::occurs(std::u16string_view text) const {
  // Without this test the empty text would be reported as found in an index with no entries,
  // because the loop below would not run.
  if (entries_ == 0) return false;
  const auto& table = foldTable();
  std::int32_t state = 0;
  for (const char16_t unit : text) {
    const std::int32_t edge = findEdge(state, fold(unit, table));
    if (edge < 0) return false;
    state = edges_[static_cast<std::size_t>(edge)].to;
  }
  return true;
}

std::int32_t EntryIndex::newState(std::int32_t length, std::int32_t link) {
  states_.push_back(State{length, link, -1});
  return static_cast<std::int32_t>(states_.size() - 1);
}

std::int32_t EntryIndex::cloneState(std::int32_t of, std::int32_t length) {
  const std::int32_t clone = newState(length, states_[static_cast<std::size_t>(of)].link);
  for (std::int32_t e = states_[static_cast<std::size_t>(of)].firstEdge; e >= 0;
       e = edges_[static_cast<std::size_t>(e)].next) {
    // Copied, not referenced: addEdge appends to edges_, which may move its elements.
    const Edge edge = edges_[static_cast<std::size_t>(e)];
    addEdge(clone, edge.unit, edge.to);
  }
  return clone;
}

std::int32_t EntryIndex::findEdge(std::int32_t from, char16_t unit) const {
  // Linear probing ends at the first free slot. Edges are never removed, so a free slot proves the
  // pair absent, and addEdge keeps at least half the slots free, so one is always met.
  for (std::size_t s = slotOf(from, unit, mask_);; s = (s + 1) & mask_) {
    const std::int32_t e = slots_[s];
    if (e < 0) return -1;
    const Edge& edge = edges_[static_cast<std::size_t>(e)];
    if (edge.unit == unit && edge.from == from) return e;
  }
}

void EntryIndex::addEdge(std::int32_t from, char16_t unit, std::int32_t to) {
  // Grows before the slot is computed, because the mask changes. With 64 slots the 33rd edge
  // triggers it: 33 * 2 = 66 > 64.
  if ((edges_.size() + 1) * 2 > slots_.size()) grow();
  State& state = states_[static_cast<std::size_t>(from)];
  edges_.push_back(Edge{unit, from, to, state.firstEdge});
  const auto e = static_cast<std::int32_t>(edges_.size() - 1);
  state.firstEdge = e;
  std::size_t s = slotOf(from, unit, mask_);
  while (slots_[s] >= 0) s = (s + 1) & mask_;
  slots_[s] = e;
}

void EntryIndex::grow() {
  slots_.assign(slots_.size() * 2, -1);
  mask_ = slots_.size() - 1;
  for (std::size_t e = 0; e < edges_.size(); ++e) {
    std::size_t s = slotOf(edges_[e].from, edges_[e].unit, mask_);
    while (slots_[s] >= 0) s = (s + 1) & mask_;
    slots_[s] = static_cast<std::int32_t>(e);
  }
}

// One more unit of the entry whose text so far ends in state last (the generalised suffix
// automaton's online step: an entry may walk edges that earlier entries made).
std::int32_t EntryIndex::extend(std::int32_t last, char16_t unit) {
  auto len = [this](std::int32_t s) { return states_[static_cast<std::size_t>(s)].length; };
  auto link = [this](std::int32_t s) -> std::int32_t& {
    return states_[static_cast<std::size_t>(s)].link;
  };
  auto target = [this](std::int32_t edge) -> std::int32_t& {
    return edges_[static_cast<std::size_t>(edge)].to;
  };
  // Points the unit's edges that lead to q, from p along the suffix links, at clone.
  auto redirect = [&](std::int32_t p, std::int32_t q, std::int32_t clone) {
    for (; p >= 0; p = link(p)) {
      const std::int32_t e = findEdge(p, unit);
      if (e < 0 || target(e) != q) break;
      // Only the target changes; the hash key is made of from and unit, so the edge's slot stays
      // valid.
      target(e) = clone;
    }
  };

  if (const std::int32_t e = findEdge(last, unit); e >= 0) {
    const std::int32_t q = target(e);
    // q serves as it is only if its longest text is the entry's text so far. After "ab", the entry
    // "b" finds the root's edge to the state of length 2, so a clone of length 1 takes over that
    // edge.
    if (len(q) == len(last) + 1) return q;
    const std::int32_t clone = cloneState(q, len(last) + 1);
    // Set only after cloning, since the clone takes over q's old suffix link.
    link(q) = clone;
    redirect(last, q, clone);
    return clone;
  }
  const std::int32_t cur = newState(len(last) + 1, 0);
  std::int32_t p = last;
  // Gives the new edge to each suffix state that lacks one. Running past the root means no suffix
  // had the unit, and cur keeps its link to the root.
  for (; p >= 0 && findEdge(p, unit) < 0; p = link(p)) addEdge(p, unit, cur);
  if (p < 0) return cur;
  const std::int32_t q = target(findEdge(p, unit));
  if (len(p) + 1 == len(q)) {
    link(cur) = q;
    return cur;
  }
  // q also holds texts longer than the suffix shared with cur, so the shorter ones are split off.
  // In "abb" the second b finds the root's edge to the state of "ab", length 2 rather than 1; the
  // clone of length 1 becomes the suffix link of both.
  const std::int32_t clone = cloneState(q, len(p) + 1);
  redirect(p, q, clone);
  link(q) = clone;
  link(cur) = clone;
  return cur;
}

}  // namespace engines
