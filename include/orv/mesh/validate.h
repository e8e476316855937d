// Validation of a DuTriang: the records of its multi-resolution history, its vertex spots and
// bow ties, and its last located face (the gopher). Each problem is logged or thrown.
//
//   orv::CheckTriang(&mesh, orv::CheckHistory | orv::CheckThrow, 1);   // ErrorX on the first
//   orv::CheckTriang(&mesh, 0, 1);            // log entries only (when a log client is set)
//
// The messages are exactly "Invalid Triangulation: Invalid history!", "Invalid Triangulation:
// Bad spot", "Invalid Triangulation: " + count + " bow ties" and "Invalid Triangulation: Gopher
// error"; logged, each is one entry ending "\r\n". Without CheckThrow and without a log client a
// problem produces no output.
//
// Every walk is bounded by marks, so a corrupt mesh is reported, never looped on. Spots are
// checked by form: in the ring form (umfMode, no null link, one-way links where border fans are
// closed or rings spliced) every vertex index must have one cycle of its own corners; in the
// non-manifold form (umfMode, a null link or only mutual links) every fan must be a chain of its
// own vertex's corners, several fans per vertex being allowed; in the manifold form the same,
// and a vertex index with more than one fan is a bow tie.
#ifndef ORV_MESH_VALIDATE_H
#define ORV_MESH_VALIDATE_H

#include <orv/config.h>
#include <orv/core/qflags.h>
#include <orv/mesh/dutriang.h>

namespace orv {

enum _CheckTriangEnum {
  CheckReserved = 1,  // added when the int argument is 0; no check reads it
  CheckHistory = 2,   // replay and check the history records
  CheckThrow = 4,     // throw ErrorX instead of logging
};

using CheckTriangFlags = QFlags<_CheckTriangEnum, uint32_t>;

// In this order: with CheckHistory and a DuHistory (type tag 0x68697374), the history is moved
// to position 0 and its records re-inserted one by one, each checked first (R's successor in the
// list must be its second face L); the first invalid record ends the replay, and the history is
// moved back to its position on every path. Then the spots (CheckSpots). Then the gopher: when
// set, it must be a listed face without flag value 2.
ORV_API void CheckTriang(DuTriang* t, CheckTriangFlags flags, int n);
// The spot check of CheckTriang. Takes three temporary face flags (ErrorX when none are free).
ORV_API void CheckSpots(DuTriang* t, CheckTriangFlags flags);

}  // namespace orv

#endif  // ORV_MESH_VALIDATE_H
