// Readable dumps of mesh records, corner handles, spots and whole meshes, appended to a cstring.
//
//   orv::cstring s;
//   s << orv::PrintFace(face, orv::PrintDefault);      // "F{3 verts(0 1 2) neighs(NULL, ...)}"
//   s << orv::PrintTriang(&mesh, orv::PrintDefault);   // one line per vertex and per face
//
// Flags (_PrintTriangEnum) choose the parts: PrintAddr "[" + address as "0x" and 16 hexadecimal
// digits + "]"; PrintType the letter "V" or "F"; PrintVerts a face's vertices in " verts(...)";
// PrintNeighs its links in " neighs(...)"; PrintHidden "H" before a hidden record. Records print
// their index (the address only with PrintAddr), so dumps without PrintAddr are stable across
// runs.
#ifndef ORV_MESH_DUMP_H
#define ORV_MESH_DUMP_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/mesh/dutriang.h>
#include <orv/mesh/records.h>

namespace orv {

enum _PrintTriangEnum {
  PrintAddr = 1,
  PrintType = 2,
  PrintVerts = 4,
  PrintNeighs = 8,
  PrintHidden = 16,
  PrintDefault = 30,  // PrintType | PrintVerts | PrintNeighs | PrintHidden
};

// "H" (hidden, with PrintHidden), "V" (PrintType), the address (PrintAddr), then the index in
// decimal, or "NULL" for a null pointer.
struct PrintVert {
  DuVert const* vert;
  int flags;
  PrintVert(DuVert const* v, int f) : vert(v), flags(f) {}
};

// "H", "F", "{" (with PrintVerts or PrintNeighs), the address, the index; with PrintVerts
// " verts(" + the three vertices separated by blanks + ")", with PrintNeighs " neighs(" + the
// three links as PrintEFace separated by ", " + ")"; "NULL" for a null pointer; "}".
struct PrintFace {
  DuFace const* face;
  int flags;
  PrintFace(DuFace const* fc, int f) : face(fc), flags(f) {}
};

// As PrintFace, with the handle's value as the address, ":" and the tag after the index, and the
// vertices and links listed from the tag's corner on (vert[c], vert[next c], vert[prev c]).
struct PrintEFace {
  DuEFace handle;
  int flags;
  PrintEFace(DuEFace e, int f) : handle(e), flags(f) {}
};

// "### begin triang: nverts:" + vertex count + " nfaces:" + face count, one line per vertex and
// per face of the lists, "### end triang"; every line ends with a line feed.
struct PrintTriang {
  DuTriang const* mesh;
  int flags;
  PrintTriang(DuTriang const* t, int f) : mesh(t), flags(f) {}
};

// "No Spot" and a line feed for a null handle. Otherwise "Spot of vert " + the spot's vertex
// (PrintVert with PrintDefault), then one line per spot handle h from e around the spot: its
// position, ": " and PrintEFace of h, each line ending with a line feed. An open spot ends its
// list with the line "End of open spot"; a spot whose walk does not close ends it with
// "Bad spot" (the dump never loops).
struct PrintSpot {
  DuEFace spot;
  int flags;
  PrintSpot(DuEFace e, int f) : spot(e), flags(f) {}
};

ORV_API cstring& operator<<(cstring& s, PrintVert const& p);
ORV_API cstring& operator<<(cstring& s, PrintFace const& p);
ORV_API cstring& operator<<(cstring& s, PrintEFace const& p);
ORV_API cstring& operator<<(cstring& s, PrintTriang const& p);
ORV_API cstring& operator<<(cstring& s, PrintSpot const& p);

}  // namespace orv

#endif  // ORV_MESH_DUMP_H
