// The sparse uniform grid behind the welding tools and the merge map: only occupied cells exist,
// as nodes of a pooled chained hash map (HashMap, <orv/core/hashmap.h>) whose buckets are primes
// of the shared table and which grows when it holds more than twice as many cells as buckets.
// Each cell holds the first item of a list threaded through a per-item "next" array, so that a
// cell of any size costs one node.
//
//   orv::FilterCellMap cells;                      // (x, y, z) -> first point of the cell
//   orv::TAry<int> next;                           // next point of the same cell, -1 at the end
//   orv::PushToCell(cells, orv::GridCell3{1, 2, 3}, next, index, index);
//   if (auto* c = cells.Find(orv::GridCell3{1, 2, 3}))
//     for (int i = c->value; i >= 0; i = next.data[i]) Visit(i);   // newest first
//
// The key forms:
// - QuantCellMap: a 64-bit cell number, placed by its low 32 bits modulo the bucket count;
// - FilterCellMap: three cell coordinates, placed by ((x shl 11) xor y) shl 11 xor z (unsigned,
//   bits shifted out are lost) modulo the bucket count;
// - FilterCellMap2: two cell coordinates, placed by ((x shl 10) xor y) shl 10 xor x;
// - PointCellMap: the cells of a grid of size zero, that is the points themselves: three
//   coordinates compared as floats (so -0 and +0 are one point), for exact duplicates.
#ifndef ORV_MESHPROC_HASHGRID_H
#define ORV_MESHPROC_HASHGRID_H

#include <orv/config.h>
#include <orv/core/hashmap.h>
#include <orv/core/tary.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace orv {

// A cell of a 3-D grid.
struct GridCell3 {
  int x, y, z;
  bool operator==(GridCell3 const& o) const { return x == o.x && y == o.y && z == o.z; }
};

// A cell of a 2-D grid.
struct GridCell2 {
  int x, y;
  bool operator==(GridCell2 const& o) const { return x == o.x && y == o.y; }
};

struct QuantCellTraits {
  static unsigned Bucket(uint64_t key, unsigned buckets) {
    return static_cast<uint32_t>(key) % buckets;
  }
  static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

struct GridCell3Traits {
  static unsigned Bucket(GridCell3 const& c, unsigned buckets) {
    uint32_t const h = ((((static_cast<uint32_t>(c.x) << 11) ^ static_cast<uint32_t>(c.y)) << 11) ^
                        static_cast<uint32_t>(c.z));
    return h % buckets;
  }
  static bool Equal(GridCell3 const& a, GridCell3 const& b) { return a == b; }
};

struct GridCell2Traits {
  static unsigned Bucket(GridCell2 const& c, unsigned buckets) {
    uint32_t const h = ((((static_cast<uint32_t>(c.x) << 10) ^ static_cast<uint32_t>(c.y)) << 10) ^
                        static_cast<uint32_t>(c.x));
    return h % buckets;
  }
  static bool Equal(GridCell2 const& a, GridCell2 const& b) { return a == b; }
};

// A point as a cell of size zero.
struct GridPoint3 {
  float x, y, z;
  bool operator==(GridPoint3 const& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct GridPoint3Traits {
  static uint32_t Bits(float v) {
    float const canonical = v + 0.0f;  // -0 becomes +0
    uint32_t b;
    std::memcpy(&b, &canonical, sizeof b);
    return b;
  }
  static unsigned Bucket(GridPoint3 const& p, unsigned buckets) {
    uint32_t h = Bits(p.x) * 0x9E3779B1u ^ Bits(p.y) * 0x85EBCA77u ^ Bits(p.z) * 0xC2B2AE3Du;
    h ^= h >> 15;
    return h % buckets;
  }
  static bool Equal(GridPoint3 const& a, GridPoint3 const& b) { return a == b; }
};

// 64-bit cell number -> the first point of the cell.
using QuantCellMap = HashMap<uint64_t, int, QuantCellTraits>;
// (x, y, z) -> the first point of the cell.
using FilterCellMap = HashMap<GridCell3, int, GridCell3Traits>;
// (x, y) -> the first point of the cell.
using FilterCellMap2 = HashMap<GridCell2, int, GridCell2Traits>;
// A point -> the first of its copies.
using PointCellMap = HashMap<GridPoint3, int, GridPoint3Traits>;

// The end of a cell's list: -1 for int items, null for pointer items.
template <class V>
constexpr V EndOfCell() {
  if constexpr (std::is_pointer_v<V>) {
    return nullptr;
  } else {
    return V(-1);
  }
}

// Puts item at the head of the list of the key's cell: next[id] := the cell's former head (the
// end of a list when the cell is new), then the cell's head := item. next must have an entry at
// id. Returns the cell's node.
template <class Map, class Key, class V>
typename Map::Node* PushToCell(Map& map, Key const& key, TAry<V>& next, int id, V item) {
  bool isNew = false;
  typename Map::Node* const cell = map.FindOrAdd(key, &isNew);
  next.data[id] = isNew ? EndOfCell<V>() : cell->value;
  cell->value = item;
  return cell;
}

}  // namespace orv

#endif  // ORV_MESHPROC_HASHGRID_H
