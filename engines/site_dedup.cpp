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
  // For names names of units code units in all: no name makes more nodes than it has units,
  // so the node storage is reserved once from the page's size and never moves while it fills.
  NameWatch(std::size_t names, std::size_t units) : fold_(foldTable()), arena_(arena()) {
    arena_.nodes.clear();
    arena_.nodes.reserve(units + 2);  // the root and the end mark of the edge ranges
    arena_.nodes.push_back(Node{});
    arena_.links.clear();
    arena_.links.reserve(units + 1);
    arena_.links.push_back(Link{});
    std::size_t slots = 64;
    while (slots < 2 * (names + 1)) slots *= 2;
    arena_.slots.assign(slots, -1);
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
        links_.push_back(Link{node, f});
        addChild(next);
      }
      node = next;
    }
    at(node).isName = true;
    return node;
  }

  // The edge table, failure and output links; once, after the last name.
  void link() {
    // The edges sorted by the node they leave, in one flat table: names listed in page
    // order walk it front to back, where the hash table would be read at random. Each
    // node's first edge is counted out, then every node is dealt to its parent's range.
    const std::size_t count = nodes_.size();
    nodes_.push_back(Node{});  // marks the end of the last node's edges
    for (std::size_t v = 1; v < count; ++v) ++nodes_[links_[v].parent + 1].edges;
    for (std::size_t n = 1; n <= count; ++n) nodes_[n].edges += nodes_[n - 1].edges;
    std::vector<Edge>& edges = arena_.edges;
    edges.resize(count - 1);
    std::vector<std::int32_t>& fill = arena_.queue;  // the next free edge of each node
    fill.resize(count);
    for (std::size_t n = 0; n < count; ++n) fill[n] = nodes_[n].edges;
    for (std::size_t v = 1; v < count; ++v) {
      const Link& l = links_[v];
      edges[static_cast<std::size_t>(fill[l.parent]++)] =
          Edge{l.unit, static_cast<std::int32_t>(v)};
    }
    for (std::size_t n = 0; n < count; ++n) {
      Edge* first = edges.data() + nodes_[n].edges;
      Edge* last = edges.data() + nodes_[n + 1].edges;
      if (last - first > kLinearEdges) {
        std::sort(first, last, [](const Edge& a, const Edge& b) { return a.unit < b.unit; });
      }
    }

    // Breadth first, so that a node's failure link is known before its children's.
    std::vector<std::int32_t>& queue = arena_.queue;
    queue.clear();
    for (std::int32_t e = at(0).edges; e < at(1).edges; ++e) {
      queue.push_back(edges[static_cast<std::size_t>(e)].to);  // fail stays the root
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::int32_t u = queue[head];
      for (std::int32_t e = at(u).edges; e < at(u + 1).edges; ++e) {
        const Edge& out = edges[static_cast<std::size_t>(e)];
        std::int32_t f = at(u).fail;
        std::int32_t target = edge(f, out.unit);
        while (target < 0 && f != 0) {
          f = at(f).fail;
          target = edge(f, out.unit);
        }
        Node& v = at(out.to);
        v.fail = target >= 0 ? target : 0;
        const Node& fail = at(v.fail);
        v.output = fail.isName ? v.fail : fail.output;
        queue.push_back(out.to);
      }
    }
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
  // What the scan reads of a node, 16 bytes; its edges run up to the next node's first.
  struct Node {
    std::int32_t edges = 0;  // its first edge in the edge table
    std::int32_t fail = 0;
    std::int32_t output = -1;  // nearest name among the failure links; -1 for none
    bool isName = false;
    bool marked = false;
  };
  // Where a node hangs in the trie; read only while the names are added.
  struct Link {
    std::int32_t parent = -1;
    char16_t unit = 0;  // the unit on the edge into the node
  };
  struct Edge {
    char16_t unit;
    std::int32_t to;
  };
  // Up to this many edges a node's are searched in turn, unsorted.
  static constexpr std::ptrdiff_t kLinearEdges = 8;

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
    const Edge* first = arena_.edges.data() + at(node).edges;
    const Edge* last = arena_.edges.data() + at(node + 1).edges;
    if (last - first > kLinearEdges) {
      first =
          std::lower_bound(first, last, unit, [](const Edge& e, char16_t u) { return e.unit < u; });
      return first != last && first->unit == unit ? first->to : -1;
    }
    for (; first != last; ++first) {
      if (first->unit == unit) return first->to;
    }
    return -1;
  }

  // The hash table holds only the child's number: where it hangs is read off its link,
  // the node the walk goes on to anyway.
  std::int32_t child(std::int32_t node, char16_t unit) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = slotOf(node, unit, mask);; s = (s + 1) & mask) {
      const std::int32_t to = slots_[s];
      if (to < 0) return -1;
      const Link& l = links_[static_cast<std::size_t>(to)];
      if (l.parent == node && l.unit == unit) return to;
    }
  }

  void addChild(std::int32_t to) {
    if ((used_ + 1) * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, -1);
      for (std::int32_t v = 1; v < to; ++v) place(v);
    }
    place(to);
    ++used_;
  }

  void place(std::int32_t to) {
    const Link& l = links_[static_cast<std::size_t>(to)];
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = slotOf(l.parent, l.unit, mask);
    while (slots_[s] >= 0) s = (s + 1) & mask;
    slots_[s] = to;
  }

  // The automaton's storage, kept from one page to the next: a lookup of many pages then
  // neither allocates nor faults in fresh pages for each, and the memory it touches stays
  // proportional to the names. What a very large page needed is given back after it.
  struct Arena {
    std::vector<Node> nodes;
    std::vector<Link> links;
    std::vector<std::int32_t> slots;
    std::vector<std::int32_t> queue;
    std::vector<Edge> edges;
    std::vector<bool> inNames = std::vector<bool>(0x10000);  // folded units of the names

    void trim() {
      constexpr std::size_t kKeptNodes = std::size_t{1} << 17;
      if (nodes.capacity() > kKeptNodes || slots.capacity() > 2 * kKeptNodes) {
        std::vector<Node>().swap(nodes);
        std::vector<Link>().swap(links);
        std::vector<std::int32_t>().swap(slots);
        std::vector<std::int32_t>().swap(queue);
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
  std::vector<Link>& links_ = arena_.links;
  std::vector<std::int32_t>& slots_ = arena_.slots;
  std::vector<bool>& inNames_ = arena_.inNames;
  std::size_t used_ = 0;
};

}  // namespace

std::vector<std::u16string> KeepUnlistedSites(const std::vector<std::u16string>& listed,
                                              std::vector<FoundSite> sites) {
  // Every name of the page is known before the first test, so the entries are read for
  // the names instead of the names being looked for in every entry.
  std::size_t units = 0;
  for (const FoundSite& site : sites) units += site.name.size();
  NameWatch watch(sites.size(), units);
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
