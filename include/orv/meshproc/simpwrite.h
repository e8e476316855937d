// Writers of the simp text format (<orv/meshproc/simpread.h> describes the format and reads it
// back): WriteSimpFile writes one mesh object, WriteCloud a point list as a simp point set.
//
//   orv::SimpWriteOpts opts;
//   opts.writeStrips = true;                    // triangle strips where the file allows them
//   orv::WriteSimpFile("out/bunny.simp", bunny, opts);   // ErrorX when it cannot be written
//
// What a file holds, in this order: the coordinates (always), texture coordinates, per-face part
// ids, per-face texture-coordinate triples, the material and texture of a single part or the
// parts block, the normals ("is flat shaded" for a crease angle of 0 or NaN without smoothing
// ids; otherwise the normals with their triples, smoothing ids and the crease angle, 180
// included, so that it reads back), vertex and face colours, the properties, the kind line
// (with " with triangulation" when the object has vertices) and the faces, then an empty line.
// Faces are written as strips (strips of at most 512 faces, each ended by -1) when opts ask for
// them and no block keyed by face index was written; otherwise as one vertex-index triple per face
// index, (-1, -1, -1) where no visible face has that index. Hidden and removed faces are not
// written. Lines of items wrap once they pass 60 characters.
//
// Numbers: ints in decimal, floats in their shortest form that reads back to the same float
// ("0.1", "1e+20", "inf", "nan"), so that a file read back gives the same values. Text that
// would break a line (a "\n" in a texture name, a property key or value, or a "\r" at the end
// of a name or value, which a reader takes for a CR LF line end) is written with a blank in its
// place, and a "=" in a property key (which would split it when read) as "_", each change
// counted in one warning "WriteSimpFile: %1 line breaks or '=' in names and
// properties were written as blanks or '_'". The writers never write "begin object" or "end
// object"; a file holds one object.
#ifndef ORV_MESHPROC_SIMPWRITE_H
#define ORV_MESHPROC_SIMPWRITE_H

#include <orv/config.h>
#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>
#include <orv/geometry/vector.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/material.h>

#include <iosfwd>

namespace orv {

// The host's names for textures written into a file.
class ORV_API SimpTxtNameCB {
 public:
  // The file name to store for texture of object; null asks the writer to generate one.
  virtual char const* GetName(DuTrans* object, TxtInfo* texture) = 0;
  virtual ~SimpTxtNameCB();
};

struct ORV_API SimpWriteOpts {
  SimpTxtNameCB* txtNameCB = nullptr;  // may be null: the textures' own names are written
  bool writeStrips = false;            // strips instead of index triples where allowed
  cstring txtDir;     // directory of generated texture names; empty: see WriteSimpFile(path)
  cstring txtSuffix;  // appended to generated texture names (for example ".jpg")

  SimpWriteOpts() = default;
  SimpWriteOpts(SimpWriteOpts const&) = default;
  SimpWriteOpts& operator=(SimpWriteOpts const&) = default;
  ~SimpWriteOpts();
};

// Writes the object (see above). The object changes in two ways: faces of untextured parts get
// the texture-coordinate triple (-1, -1, -1) when per-face triples exist, and the normals are
// computed (ObjNorms::ComputeNorms) when they are written. Texture names: a single part's
// texture is named by opts' callback, else by its own name; when that is null or empty,
// "tmp0" + suffix joined to the texture directory is written. With several parts the same, but
// only a null name from the callback gets "tmp" + part number + suffix, and an empty name is an
// empty line. Throws ErrorX "WriteSimpFile: the stream failed" when the stream is not good
// afterwards, and what the stripifier throws (no free face flag bits).
ORV_API void WriteSimpFile(std::ostream& out, DuTrans* object, SimpWriteOpts const& opts);
// Writes the file at path through a temporary file beside it, which replaces path only once it
// is complete: a failure leaves an existing file as it was. With an empty texture directory in
// opts, generated texture names go to path's directory. Throws ErrorX "Cannot write file %1" (%1
// the path) when the file cannot be made or written, or the errors of the safe save (a
// directory or read-only target; see <orv/core/safesave.h>).
ORV_API void WriteSimpFile(strptr path, DuTrans* object, SimpWriteOpts const& opts);

// "-1 ### (x,y,z) 3d coordinates" with the points as (x, y, 0), then "-1 ### is a point set".
// Throws ErrorX "WriteCloud: the stream failed" when the stream is not good afterwards.
ORV_API void WriteCloud(std::ostream& out, aryptr<FPoint> points);
// The same with the vectors as they are.
ORV_API void WriteCloud(std::ostream& out, aryptr<FVector> points);

// The material block: one line for each field the mask holds, in this order: "RGBA_ambient r g
// b a", "RGBA_diffuse r g b a", "RGBA_specular r g b a", "shininess n"; then "done". A null mat
// writes "done" alone.
ORV_API void WriteSimpMaterial(std::ostream& out, DuMat const* mat);
// The parts block: "-1 ### parts", the part count, then per part i its "-1 ### part material"
// and material block (when its mask is set), its "-1 ### (string) texture filename" and name
// line (when it has a texture) and "end part #" + i.
ORV_API void WriteSimpParts(std::ostream& out, DuTrans* object, SimpWriteOpts const& opts);

// The packed int of a colour: blue, green and red each clamped to [0, 1] (NaN gives 0), times
// 255 and rounded to the nearest integer, in bits 16-23, 8-15 and 0-7, and 255 in the high byte
// (so every written colour is negative; white is -1).
ORV_API int PackColor(FVector const& color);

// The wrapping state of a colour block.
struct SimpSeparator {
  int64_t lastBreak = 0;  // the stream position of the last line break
  char separator = ' ';   // written between items on one line
};
// After an item: a newline when the stream's position (tellp) is more than 60 characters past
// the last break (that position becoming the last break), else the separator. A stream that
// cannot tell its position never wraps.
ORV_API void WriteSimpSeparator(std::ostream& out, SimpSeparator& state);

}  // namespace orv

#endif  // ORV_MESHPROC_SIMPWRITE_H
