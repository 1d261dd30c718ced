// SPDX-License-Identifier: GPL-3.0-or-later

#include "engines/site_dedup.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "web/text.h"

namespace engines {

namespace {

// Folding reaches only the letters near the start of the code range. The table is read off
// ModPub::positionOf itself, so the duplicate test cannot drift from the comparison.
constexpr std::size_t kFoldRange = 0x800;

const std::array<char16_t, kFoldRange>& foldTable() {
  static const std::array<char16_t, kFoldRange> table = [] {
    std::array<char16_t, kFoldRange> t{};
    std::u16string all(kFoldRange, u'\0');
    for (std::size_t c = 0; c < kFoldRange; ++c) {
      t[c] = static_cast<char16_t>(c);
      all[c] = static_cast<char16_t>(c);
    }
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

// The names looked for, as one automaton (Aho-Corasick) that reads a text once and marks
// every name occurring in it.
class NameWatch {
 public:
  // Sized for names names to start with: most names add at least one node, so the edge
  // table seldom grows while it fills.
  explicit NameWatch(std::size_t names) : fold_(foldTable()), arena_(arena()) {
    arena_.nodes.clear();
    arena_.nodes.push_back(Node{});
    std::size_t slots = 64;
    while (slots < 2 * (names + 1)) slots *= 2;
    arena_.slots.assign(slots, Slot{});
    arena_.inNames.assign(arena_.inNames.size(), false);
  }
  ~NameWatch() { arena_.trim(); }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

  // The node that stands for name, made when new; -1 for the empty name.
  std::int32_t addName(std::u16string_view name) {
    if (name.empty()) return -1;
    std::int32_t node = 0;
    for (const char16_t unit : name) {
      const char16_t f = fold(unit);
      inNames_[f] = true;
      std::int32_t next = child(node, f);
      if (next < 0) {
        next = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back(Node{});
        at(next).nextSibling = at(node).firstChild;
        at(next).unit = f;
        at(node).firstChild = next;
        addChild(node, f, next);
      }
      node = next;
    }
    at(node).isName = true;
    return node;
  }

  // Failure and output links, breadth first; once, after the last name.
  void link() {
    std::vector<std::int32_t>& queue = arena_.queue;
    queue.clear();
    for (std::int32_t c = at(0).firstChild; c >= 0; c = at(c).nextSibling) {
      queue.push_back(c);  // fail stays the root
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::int32_t u = queue[head];
      for (std::int32_t v = at(u).firstChild; v >= 0; v = at(v).nextSibling) {
        std::int32_t f = at(u).fail;
        std::int32_t target = child(f, at(v).unit);
        while (target < 0 && f != 0) {
          f = at(f).fail;
          target = child(f, at(v).unit);
        }
        at(v).fail = target >= 0 ? target : 0;
        const Node& fail = at(at(v).fail);
        at(v).output = fail.isName ? at(v).fail : fail.output;
        queue.push_back(v);
      }
    }
    // The scan reads the edges in a flat table ordered by node: names listed in page order
    // walk it front to back, where the hash table would be read at random.
    std::vector<std::int32_t>& start = arena_.edgeStart;
    std::vector<Edge>& edges = arena_.edges;
    start.assign(nodes_.size() + 1, 0);
    edges.clear();
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
      start[n] = static_cast<std::int32_t>(edges.size());
      for (std::int32_t c = nodes_[n].firstChild; c >= 0; c = at(c).nextSibling) {
        edges.push_back(Edge{at(c).unit, c});
      }
      std::sort(edges.begin() + start[n], edges.end(),
                [](const Edge& a, const Edge& b) { return a.unit < b.unit; });
    }
    start[nodes_.size()] = static_cast<std::int32_t>(edges.size());
  }

  // Marks every name that occurs in text.
  void scan(std::u16string_view text) {
    std::int32_t state = 0;
    for (const char16_t unit : text) {
      const char16_t f = fold(unit);
      if (!inNames_[f]) {
        state = 0;  // no node has an edge for a unit that no name holds
        continue;
      }
      std::int32_t next = edge(state, f);
      while (next < 0 && state != 0) {
        state = at(state).fail;
        next = edge(state, f);
      }
      state = next >= 0 ? next : 0;
      // A marked name has its shorter names marked too: the walk stops at the first.
      for (std::int32_t n = at(state).isName ? state : at(state).output; n >= 0 && !at(n).marked;
           n = at(n).output) {
        at(n).marked = true;
      }
    }
  }

  bool marked(std::int32_t node) const { return at(node).marked; }

 private:
  struct Node {
    std::int32_t fail = 0;
    std::int32_t output = -1;  // nearest name among the failure links; -1 for none
    std::int32_t firstChild = -1;
    std::int32_t nextSibling = -1;
    char16_t unit = 0;  // the unit on the edge into this node
    bool isName = false;
    bool marked = false;
  };
  struct Edge {
    char16_t unit;
    std::int32_t to;
  };
  struct Slot {
    std::int32_t node = -1;  // -1 marks a free slot
    char16_t unit = 0;
    std::int32_t to = -1;
  };

  Node& at(std::int32_t n) { return nodes_[static_cast<std::size_t>(n)]; }
  const Node& at(std::int32_t n) const { return nodes_[static_cast<std::size_t>(n)]; }
  char16_t fold(char16_t unit) const { return unit < kFoldRange ? fold_[unit] : unit; }

  static std::size_t slotOf(std::int32_t node, char16_t unit, std::size_t mask) {
    std::uint64_t key = (static_cast<std::uint64_t>(node) << 16) | unit;
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
    return static_cast<std::size_t>(key) & mask;
  }

  // The child of node over unit in the flat table, -1 for none; once linked.
  std::int32_t edge(std::int32_t node, char16_t unit) const {
    const auto* first = arena_.edges.data() + arena_.edgeStart[static_cast<std::size_t>(node)];
    const auto* last = arena_.edges.data() + arena_.edgeStart[static_cast<std::size_t>(node) + 1];
    if (last - first > 8) {
      first =
          std::lower_bound(first, last, unit, [](const Edge& e, char16_t u) { return e.unit < u; });
      return first != last && first->unit == unit ? first->to : -1;
    }
    for (; first != last; ++first) {
      if (first->unit == unit) return first->to;
    }
    return -1;
  }

  std::int32_t child(std::int32_t node, char16_t unit) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = slotOf(node, unit, mask);; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.node == node && slot.unit == unit) return slot.to;
      if (slot.node < 0) return -1;
    }
  }

  void addChild(std::int32_t node, char16_t unit, std::int32_t to) {
    if ((used_ + 1) * 2 > slots_.size()) {
      std::vector<Slot>& old = arena_.spare;
      old.assign(slots_.size() * 2, Slot{});
      old.swap(slots_);
      for (const Slot& slot : old) {
        if (slot.node >= 0) place(slot);
      }
    }
    place(Slot{node, unit, to});
    ++used_;
  }

  void place(const Slot& slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = slotOf(slot.node, slot.unit, mask);
    while (slots_[s].node >= 0) s = (s + 1) & mask;
    slots_[s] = slot;
  }

  // The automaton's storage, kept from one page to the next: a lookup of many pages then
  // neither allocates nor faults in fresh pages for each, and the memory it touches stays
  // proportional to the names. What a very large page needed is given back after it.
  struct Arena {
    std::vector<Node> nodes;
    std::vector<Slot> slots, spare;
    std::vector<std::int32_t> queue;
    std::vector<std::int32_t> edgeStart;
    std::vector<Edge> edges;
    std::vector<bool> inNames = std::vector<bool>(0x10000);  // folded units of the names

    void trim() {
      constexpr std::size_t kKeptSlots = std::size_t{1} << 16;
      if (slots.capacity() + spare.capacity() > 2 * kKeptSlots) {
        std::vector<Node>().swap(nodes);
        std::vector<Slot>().swap(slots);
        std::vector<Slot>().swap(spare);
        std::vector<std::int32_t>().swap(queue);
        std::vector<std::int32_t>().swap(edgeStart);
        std::vector<Edge>().swap(edges);
      }
    }
  };
  static Arena& arena() {
    thread_local Arena a;
    return a;
  }

  const std::array<char16_t, kFoldRange>& fold_;
  Arena& arena_;
  std::vector<Node>& nodes_ = arena_.nodes;
  std::vector<Slot>& slots_ = arena_.slots;
  std::vector<bool>& inNames_ = arena_.inNames;
  std::size_t used_ = 0;
};

}  // namespace

std::vector<std::u16string> KeepUnlistedSites(const std::vector<std::u16string>& listed,
                                              std::vector<FoundSite> sites) {
  // Every name of the page is known before the first test, so the entries are read for
  // the names instead of the names being looked for in every entry.
  NameWatch watch(sites.size());
  std::vector<std::int32_t> nodeOf;
  nodeOf.reserve(sites.size());
  for (const FoundSite& site : sites) nodeOf.push_back(watch.addName(site.name));
  watch.link();

  for (const std::u16string& entry : listed) watch.scan(entry);
  bool anyListed = !listed.empty();  // the empty text occurs in every entry
  std::vector<std::u16string> kept;
  kept.reserve(sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    const bool occurs = sites[i].name.empty() ? anyListed : watch.marked(nodeOf[i]);
    if (occurs) continue;
    watch.scan(sites[i].entry);
    anyListed = true;
    kept.push_back(std::move(sites[i].entry));
  }
  return kept;
}

}  // namespace engines
