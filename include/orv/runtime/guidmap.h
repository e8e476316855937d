// GUID keys for HashMap (<orv/core/hashmap.h>): the placement shared by the event dispatcher's
// table of event types and the resource manager.
//
//   orv::HashMap<win32::GUID, Listeners, orv::GuidHashTraits> byType;   // 3 buckets to start
//
// A GUID is placed by its first three fields only (Data4 does not enter the hash) and compared
// as 16 bytes.
#ifndef ORV_RUNTIME_GUIDMAP_H
#define ORV_RUNTIME_GUIDMAP_H

#include <orv/config.h>
#include <orv/platform/win32_base.h>

#include <cstdint>
#include <cstring>

namespace orv {

// h = ((((Data3 ^ (Data1 << 2)) << 10) ^ Data2) << 10) ^ (Data1 >> 10), in 32-bit unsigned
// arithmetic, with Data2 and Data3 zero-extended.
inline uint32_t HashGuid(win32::GUID const& g) {
  uint32_t const d1 = g.Data1;
  uint32_t const d2 = g.Data2;
  uint32_t const d3 = g.Data3;
  return ((((d3 ^ (d1 << 2)) << 10) ^ d2) << 10) ^ (d1 >> 10);
}

// True when the two GUIDs have the same 16 bytes.
inline bool SameGuid(win32::GUID const& a, win32::GUID const& b) {
  return std::memcmp(&a, &b, sizeof(win32::GUID)) == 0;
}

struct GuidHashTraits {
  static unsigned Bucket(win32::GUID const& key, unsigned buckets) {
    return HashGuid(key) % buckets;
  }
  static bool Equal(win32::GUID const& a, win32::GUID const& b) { return SameGuid(a, b); }
};

}  // namespace orv

#endif  // ORV_RUNTIME_GUIDMAP_H
