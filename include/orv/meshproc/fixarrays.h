// Property-array repairs: bring a mesh object read from a file or assembled by a host into a
// consistent state and say what was changed. FixArrays fits every property array to the mesh and
// clamps indices, FixBadParts cleans the materials and textures of parts, FixWrapping recomputes
// the texture wrapping flags, FixHistory drops a history that records nothing.
//
//   orv::FixArrays(mesh, false);                       // each repair: one log entry
//   orv::DuTrans* list[] = {mesh};
//   orv::FixBadParts(orv::aryptr<orv::DuTrans*>(list, 1), true);   // as warnings
//
// Reports: every repair is reported with one message through ReportFix; with the verbose flag
// the message is a warning (AddWarning with the error prefix), otherwise, when a log client is
// registered, one log entry (the message + "\r\n"). Counts in messages are the decimal numbers of
// changed values (components, ids or indices). The repairs never fail (beyond MemErrorX).
#ifndef ORV_MESHPROC_FIXARRAYS_H
#define ORV_MESHPROC_FIXARRAYS_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/geometry/color.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/vector.h>
#include <orv/mesh/dutrans.h>

namespace orv {

// Verbose: AddWarning(text, true); otherwise, when logging is enabled, one log entry text +
// "\r\n"; otherwise nothing.
ORV_API void ReportFix(bool verbose, cstring const& text);

// Fits an array to n entries and reports it: a shorter one grows to n with zero entries (name +
// " were padded from " + old count + " to " + n + " elements."), a longer one is cut to n, its
// storage kept (" were shrunk from "); an array of n entries is left alone.
ORV_API void FitArrayLength(TAry<int>& array, int n, strptr name, bool verbose);
ORV_API void FitArrayLength(TAry<FVector>& array, int n, strptr name, bool verbose);
ORV_API void FitArrayLength(TAry<FPoint>& array, int n, strptr name, bool verbose);

// The clamps of the repairs. Clamp01 (a value clamped to [0, 1], NaN to 0) is that of
// <orv/geometry/numeric.h>.
// Clamps the four channels of c by Clamp01; 1 when any changed, else 0.
ORV_API int ClampColor01(FColor& c);
// Below 0 becomes 0, n or above becomes n - 1. With n of 0 or less no index is valid: the value
// becomes 0 (callers test for an empty target first).
ORV_API void ClampIndex(int& i, int n);
// Assigns value when it differs from target; true when it did.
ORV_API bool SetColorIfDiffers(FColor& target, FColor const& value);
ORV_API bool SetIntIfDiffers(int& target, int const& value);

// Fits every property array of the mesh to its index spans (with a history, at the history's
// finest position, to which the mesh is moved for the call and from which it returns), in this
// order: smoothing ids ("Smooth IDs"); not-a-number coordinate and texture-coordinate components
// set to 0 (count + " invalid (NAN) floating-point numbers were fixed."); coordinates
// ("Coordinates", always); per-vertex texture coordinates ("Texture Coordinates"); with valid
// normals, not-a-number components set to 0 and per-vertex normals fitted ("Normals"); vertex
// colours ("Per-Vertex Colors"); face colours ("Per-Face Colors"); part ids ("Material IDs", with
// two parts or more; with one part they are removed: "Material IDs were removed because there is
// only one part"); then part ids clamped to the parts (count + " invalid material IDs were
// fixed"), normal index triples clamped to the normals (" invalid per-corner normal indices were
// fixed"), texture-coordinate index triples of textured parts clamped to the texture
// coordinates (" invalid per-corner texture coordinate indices were fixed"); and when no part
// has a texture, texture coordinates and their triples are freed ("Some triangles have texture
// information, but there are no texture coordinates"). Index triples into an empty array are
// freed (normal triples: the normals are then invalid, to be computed again), counting every
// index as fixed. Arrays that are empty stay empty, except the coordinates.
// A null mesh: nothing.
ORV_API void FixArrays(DuTrans* mesh, bool verbose);

// For every mesh and part: a texture on a mesh without texture coordinates is removed; the
// diffuse, ambient and specular colours that are set are clamped to [0, 1] (NaN to 0) and a set
// shininess to 0 .. 127. Reports "Removed %1 textured parts with no texture coordiantes" and
// "Fixed %1 bad material colors" (%1 the number of parts, of changed fields), each when not 0.
ORV_API void FixBadParts(aryptr<DuTrans*> meshes, bool verbose);

// Recomputes the wrapping flags (opt4 and opt5 of the texture parameters) of every texture and
// bumpmap of the meshes' parts: 1 when a face of a part whose texture image is not a power of two
// in both sizes (a missing image counts as 0 x 0) has a texture coordinate outside [0, 1] (or not
// a number), else 0. Reports count + " bad wrapping flags were fixed." with the number of flags
// that differ from before. A texture shared by several parts is judged once over all of them.
// Entries that faces name outside the arrays are skipped.
ORV_API void FixWrapping(aryptr<DuTrans*> meshes, bool verbose);

// Deletes a history whose coarsest and finest positions are equal (it records nothing) from a
// mesh with at least one face; reports "Empty history was deleted". Null: nothing.
ORV_API void FixHistory(DuTrans* mesh, bool verbose);

}  // namespace orv

#endif  // ORV_MESHPROC_FIXARRAYS_H
