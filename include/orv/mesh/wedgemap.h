// WedgeMap: gives each (key, part) pair its own entry of a target texture-coordinate array,
// creating the entry on first use. The texture-coordinate conversions of the parts layer use it
// so that a vertex shared by faces of different parts gets one coordinate per part.
//
//   orv::TAry<orv::FPoint> perCorner;
//   orv::WedgeMap map(tcs, perCorner);          // keys: indices into tcs
//   int i = map.Lookup(vertex, part);            // new: appends tcs[vertex] to perCorner
//   int j = map.Lookup(vertex, part);            // the same pair: the same entry (i == j)
//
// The first part seen for a key is kept inline (no allocation); only keys shared by several
// parts use the chained hash table, whose nodes come from a pool (32 per chunk). The bucket of
// (key, part) is the 64-bit unsigned value (part << 32 | key) modulo the bucket count; the table
// starts with FindHashPrime(0) buckets and grows to the next prime before an insertion when it
// holds more than twice as many nodes as buckets. Any int is a valid part (the inline state is
// kept apart from it). The target must outlive the map.
#ifndef ORV_MESH_WEDGEMAP_H
#define ORV_MESH_WEDGEMAP_H

#include <orv/config.h>
#include <orv/core/memory.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>

#include <cstdint>

namespace orv {

class ORV_API WedgeMap {
 public:
  // A map over the keys 0 .. source.count - 1, appending to target (not emptied).
  WedgeMap(aryptr<FPoint> source, TAry<FPoint>& target);
  // A map over the keys 0 .. numKeys - 1 whose new entries get the value given to Lookup.
  WedgeMap(int numKeys, TAry<FPoint>& target);
  ~WedgeMap();
  WedgeMap(WedgeMap const&) = delete;
  WedgeMap& operator=(WedgeMap const&) = delete;

  // The target index of (key, part). A pair seen before gives the same index; a new one appends
  // source[key] to the target and gives its index. -1 for a key outside the map (a missing
  // coordinate index, such as the -1 of an untextured face's triple): nothing is appended.
  // MemErrorX when out of memory (the map and the target are unchanged then).
  int Lookup(int key, int part);
  // The same, appending value for a new pair.
  int Lookup(int key, int part, FPoint const& value);

  // Number of pairs that live in the hash table (0 while every key has one part).
  int GetHashedNodeCount() const { return m_nodes; }

 private:
  struct Node {
    Node* next;
    int key;
    int part;
    int value;
  };
  struct Inline {
    int part;
    int value;
  };
  enum : uint8_t { kFree = 0, kInline = 1, kHashed = 2 };

  int Find(int key, int part) const;
  Node* Insert(int key, int part, int value);
  void Grow();
  int BucketOf(int key, int part, int buckets) const {
    uint64_t const k = (uint64_t{static_cast<uint32_t>(part)} << 32) | static_cast<uint32_t>(key);
    return static_cast<int>(k % static_cast<uint64_t>(buckets));
  }
  int NewEntry(int key, FPoint const* value);
  int LookupWith(int key, int part, FPoint const* value);

  aryptr<FPoint> m_source;
  TAry<FPoint>* m_target;
  TAry<Inline> m_inline;
  TAry<uint8_t> m_state;
  TAry<Node*> m_buckets;
  int m_nodes;
  MemMgrBase m_pool;
};

}  // namespace orv

#endif  // ORV_MESH_WEDGEMAP_H
