// The edge-pairing pass shared by the builders and the repairs: slots are offered one by one with
// their directed edge (u, w); a slot whose reverse edge (w, u) waits in the table is linked with
// it both ways and the entry leaves the table, otherwise the slot waits under (u, w), replacing
// an earlier slot of the same directed edge (which then stays unlinked). Only faces that run
// their common edge in opposite directions are paired, and an edge of more than two faces links
// at most one pair at a time, in offer order.
#ifndef ORV_MESH_EDGEPAIRER_H
#define ORV_MESH_EDGEPAIRER_H

#include <orv/core/hashmap.h>
#include <orv/core/tary.h>
#include <orv/mesh/records.h>

#include <algorithm>
#include <cstdint>

namespace orv::detail {

class EdgePairer {
 public:
  // A table for pairing the slots of n faces whose vertex indices span span values. Chains are
  // bucketed by the first index; the bucket count is the index span when that is smaller than
  // the usual 3n-sized table (each vertex's edges then share one short chain).
  EdgePairer(int64_t n, int span) {
    int64_t const wide = FindHashPrime(static_cast<int>(std::min<int64_t>(3 * n, INT32_MAX)));
    int64_t nb = std::min<int64_t>(span, wide);
    if (nb < 1) nb = 1;
    m_buckets = static_cast<uint32_t>(nb);
    m_heads.SetSize(static_cast<int>(nb));
    m_heads.Fill(-1);
  }

  void Offer(int u, int w, DuEFace slot) {
    // The reverse edge waiting in w's chain pairs with this slot.
    for (int* link = &m_heads.data[Bucket(w)]; *link >= 0; link = &m_nodes.data[*link].next) {
      Node& n = m_nodes.data[*link];
      if (n.u != w || n.w != u) continue;
      slot.Slot() = n.slot;
      n.slot.Slot() = slot;
      int const freed = *link;
      *link = n.next;
      n.next = m_free;
      m_free = freed;
      return;
    }
    int& head = m_heads.data[Bucket(u)];
    for (int i = head; i >= 0; i = m_nodes.data[i].next) {
      if (m_nodes.data[i].u == u && m_nodes.data[i].w == w) {
        m_nodes.data[i].slot = slot;
        return;
      }
    }
    int at = m_free;
    if (at >= 0) {
      m_free = m_nodes.data[at].next;
    } else {
      at = m_nodes.count;
      m_nodes.AddNew();
    }
    Node& n = m_nodes.data[at];
    n.u = u;
    n.w = w;
    n.slot = slot;
    n.next = head;
    head = at;
  }

 private:
  struct Node {
    int u;
    int w;
    int next;
    DuEFace slot;
  };
  uint32_t Bucket(int v) const { return static_cast<uint32_t>(v) % m_buckets; }

  uint32_t m_buckets = 1;
  TAry<int> m_heads;
  TAry<Node> m_nodes;
  int m_free = -1;
};

}  // namespace orv::detail

#endif  // ORV_MESH_EDGEPAIRER_H
