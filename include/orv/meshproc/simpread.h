// The simp text mesh format and its reader. A simp file holds one or several mesh objects
// (DuTrans); each object is a sequence of keyword lines, each followed by the data of its block.
// SimpConvert reads a file or stream into new mesh objects, triangulating planar polygons and
// height fields, repairing the property arrays and compacting every object.
//
//   orv::DelPtrAry<orv::DuTrans> meshes;           // the caller owns what is read
//   MyMessages cb;                                 // a SimpReaderCB, or null for no messages
//   if (!orv::SimpConvert("bunny.simp", meshes, &cb)) ...   // false: see cb's message
//   orv::DuTrans* bunny = meshes[0];               // ring (UMF) link form
//
// The format, as the reader takes it:
// - The file may start with an object count: -1 (that -1 starts the first keyword line of the
//   only object), N >= 1 (up to N objects follow, the rest of the count's line being the first
//   line of the first object), or anything else (no object). A file that does not start with an
//   integer holds no object.
// - Lines are read in pieces of at most 1023 characters; a "\r" before the line break is
//   dropped, so files with CR LF line ends read alike. A keyword line is one whose first
//   character is not "#" and which holds "-1 ", such as "-1 ### (x,y,z) 3d coordinates"; other
//   lines (comments, empty lines, stray data, and every piece after the first of a longer line)
//   are skipped. The keyword is found by substring search in this order: "begin object",
//   "material ids", "end object", "3d coordinates", "texture coordinates", "texture coordinate
//   indices", "face colors", "polygon colors", "smoothing group triangles", "smoothing group
//   polygons", "texture filename", "normal vectors", "normal indices", "is flat shaded", "crease
//   angle", "object properties", "vertex colors", "planar polygons", "vertex indices", "triangle
//   strips", "is height field", "is orthogonal height field", "is a point set", "is a line set",
//   "is a line segment set", "overall material", "parts". After "crease angle" the same line is
//   also tested against the keywords from "object properties" on.
// - Counted blocks: a count, then that many items separated by any white space. While the count
//   is negative, the rest of its line is skipped (at most 8192 characters) and a new count read,
//   so a keyword line in place of the data is passed over. A count above 1,000,000,000, an item
//   that does not parse and the end of the input are stream errors. Arrays grow as items
//   arrive, never by the count alone.
// - Numbers are read in the "C" locale; floats also as "inf", "nan" and the Windows forms
//   "1.#INF", "-1.#IND", "1.#QNAN". A float beyond the float range is a stream error.
// - "vertex indices" with "starting from" and a number subtracts that base from every index;
//   "triangle strips" are strips separated by -1. Without "begin object" an object ends after
//   its face block, after a kind line ("is a point set", "is a line set", "is a line segment set"
//   with its segment block) unless the line also holds "with triangulation", and at a height
//   field; with "begin object" only "end object" (or the end of the input) ends it.
// - Colour blocks ("vertex colors", "face colors") append packed colours (red in bits 0-7, green
//   8-15, blue 16-23); without the tag "(b<<16|g<<8|r)" on the keyword line the four bytes of
//   each value are reversed first.
// - "object properties": a count, then one line per property, split at its first "=" (a line
//   without one is a key with an empty value). Each pair is logged as "Found property " + key +
//   "; set to " + value + "\r\n" when a log client is registered.
// - "texture filename": the next line, whole, names the texture of part 0: a new TxtInfo with
//   that name, no image loaded. The name is file text: nothing here opens or resolves it, and a
//   host that loads textures must confine such names to its texture directory itself.
// - "planar polygons": integers up to -3; -1 starts a polygon, -2 a new loop (hole or island)
//   of the current polygon, other values are vertex indices. Each polygon is projected to its
//   plane and triangulated with the even-odd rule; crossings of its loops become new vertices.
// - "is height field", "is orthogonal height field": the vertices are triangulated in the plane
//   of (x / z, y / z) or (x, y) (Delaunay); points that project to no finite plane point take
//   part in no face.
// - Material block ("overall material", "part material"): lines "shininess n", "ambient c",
//   "diffuse c", "specular c", "emission c" (packed colours, alpha in the high byte),
//   "RGBA_ambient r g b a", "RGBA_diffuse ...", "RGBA_specular ...", "RGBA_emission ...", up to
//   "done". An unknown tag adds the warning "Unknown material tag: " + tag.
// - Parts block ("parts"): a count n, then lines up to the n-th "end part" line; "part material"
//   reads a material block into the current part, "texture filename" takes the next line as the
//   current part's texture name.
//
// Stream errors: an object that ends with the input failed is dropped; the callback receives
// "Stream error; Last block: " + the last line read (the keyword line of the block that failed,
// or the last line before the end of the input). A planar polygon with an index outside the
// vertices drops its object the same way, naming the polygon block's keyword line. A polygon
// without a plane (all its points on one line) is skipped with the warning "Planar polygon %1
// has no plane; skipped" (%1 its number from 0).
//
// At the end of every object: the polygons' faces follow the explicit triangles (per-polygon
// smoothing ids and colours line up with them), the faces are built in the ring (UMF) link form
// (a triple with an index outside the vertices, or an index twice, is skipped and its face index
// stays unused), the arrays are repaired (FixArrays, FixBadParts, FixArrays; warnings for what
// they change) and the object is compacted (DuShrink).
//
// Nothing here keeps state between calls; every call reads on the caller's thread.
#ifndef ORV_MESHPROC_SIMPREAD_H
#define ORV_MESHPROC_SIMPREAD_H

#include <orv/config.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/geometry/color.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/material.h>
#include <orv/mesh/parts.h>

#include <iosfwd>

namespace orv {

// The reader's messages, implemented by the host.
class ORV_API SimpReaderCB {
 public:
  // text: "Stream error; Last block: " + the last line read, when an object is dropped.
  virtual void Message(char const* text) = 0;
  virtual ~SimpReaderCB();
};

// Reads the objects of the stream and appends each, in file order, to out (the caller owns
// them; nothing in out is touched). With a count N >= 1 it stops at the first object that could
// not be read and returns false (the objects before it stay in out). Otherwise it returns true
// when the input has neither failed nor gone bad after the last object (the end of the input
// may have been met), false otherwise; false also for input that does not start with an
// integer. The stream is left right after the last character used, with eofbit, failbit and
// badbit as the reading left them. cb may be null. Throws MemErrorX when out of memory, and
// what a repair or triangulation throws on input it cannot take (objects appended before stay).
ORV_API bool SimpConvert(std::istream& in, PtrTAry<DuTrans>& out, SimpReaderCB* cb);
// Opens the file ("\\" separates like "/") and reads it as above; false when it cannot be
// opened.
ORV_API bool SimpConvert(strptr path, PtrTAry<DuTrans>& out, SimpReaderCB* cb);

// Reads one object: *out is set to null first and to a new DuTrans (the caller's) when the
// object was read. True when the input has neither failed nor gone bad at the end.
ORV_API bool ReadSimpObject(std::istream& in, DuTrans** out, SimpReaderCB* cb);

// A material block (lines up to "done") into mat. False when the input fails first, when a
// tag's values do not parse (the input is then failed) or when a line cannot be split.
ORV_API bool ReadSimpMaterial(std::istream& in, DuMat* mat);
// A parts block (the count and the part lines) into parts. False when the input fails.
ORV_API bool ReadSimpParts(std::istream& in, ObjParts* parts);
// A counted block of ints into out (emptied first; its storage kept), by the counted-block
// rules above.
ORV_API std::istream& ReadCountedInts(std::istream& in, TAry<int>& out);

// The packed colour: red = bits 0-7, green 8-15, blue 16-23, alpha 24-31 (unsigned), each
// divided by 255.
ORV_API FColor UnpackRGBA(int value);
// The same without alpha: (red, green, blue), each byte times the float 1/255.
ORV_API FVector UnpackRGB(int value);
// Reverses the four bytes of every value.
ORV_API void ReverseColorBytes(TAry<int>& values);

}  // namespace orv

#endif  // ORV_MESHPROC_SIMPREAD_H
