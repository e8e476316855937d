// DuMat, the surface material of a mesh part: a diffuse, an ambient and a specular colour, a
// shininess, and a mask of the fields that are set. A field that is not set is unspecified rather
// than zero: materials merge field by field, compare on their set fields only and average per
// field. DuMatAvg accumulates materials for such an average.
//
//   orv::DuMat m;                                        // nothing set
//   orv::SetColor(m, orv::MatDiffuse, {1, 0.5f, 0, 1});  // diffuse set
//   m.SetRestDefault();                                  // ambient, specular, shininess added
//   int packed = m.GetInt(orv::MatDiffuse);              // bytes r, g, b, a from low to high
//   orv::DuMatAvg avg;
//   avg += m;
//   orv::DuMat mean = avg.GetAvg();
//
// The opacity lives in the alpha of the diffuse colour: there is no opacity field, and setting
// the opacity marks the diffuse colour as set. A mask therefore only ever holds the bits
// MatDiffuse, MatAmbient, MatSpecular and MatShininess. Materials are plain values; nothing here
// allocates or throws.
#ifndef ORV_MESH_MATERIAL_H
#define ORV_MESH_MATERIAL_H

#include <orv/config.h>
#include <orv/core/qflags.h>
#include <orv/geometry/color.h>

#include <cstdint>

namespace orv {

// The fields of a material, stored in 8 bits. The value 4 is not used.
enum MatMaskValEnum : unsigned char {
  MatNone = 0,
  MatDiffuse = 1,     // the diffuse colour, all four components
  MatAmbient = 2,     // the ambient colour
  MatSpecular = 8,    // the specular colour
  MatShininess = 16,  // the shininess
  MatOpacity = 32,    // the alpha component of the diffuse colour
  MatAll = 59,        // 1 + 2 + 8 + 16 + 32
};
using MatMask = QFlags<MatMaskValEnum, unsigned char>;

class ORV_API DuMat {
 public:
  // ---- Fields, in this order.
  FColor diffuse;   // r, g, b and the opacity in a
  FColor ambient;   //
  FColor specular;  //
  int shininess;    // specular exponent, kept in 0..128 by the setters
  MatMask mask;     // the set fields

  // The empty mask. The other fields are zero (they are never read while their bit is clear).
  constexpr DuMat()
      : diffuse{0, 0, 0, 0}, ambient{0, 0, 0, 0}, specular{0, 0, 0, 0}, shininess(0) {}
  // The four values as given (the shininess is not clamped); mask diffuse, ambient, specular and
  // shininess (27).
  constexpr DuMat(FColor d, FColor a, FColor s, int shin)
      : diffuse(d),
        ambient(a),
        specular(s),
        shininess(shin),
        mask(static_cast<unsigned char>(MatDiffuse | MatAmbient | MatSpecular | MatShininess)) {}

  // The library's default material: diffuse (0.8, 0.8, 0.8, 1), ambient (12/255, 12/255, 12/255,
  // 1), specular (0, 0, 0, 1), shininess 25, mask 27. Constant-initialised: valid before any
  // code of the library runs.
  static DuMat const dflt;

  // Copies dflt whole, mask included.
  void SetAllDefault() { *this = dflt; }
  // TakeRestFrom(dflt).
  void SetRestDefault() { TakeRestFrom(dflt); }
  // For each of ambient, diffuse, specular and shininess set in src: copies it (the shininess
  // clamped to 0..128) and sets its bit here. Fields not set in src stay as they are.
  void TakeAllFrom(DuMat const& src);
  // The same for the fields set in src and not yet set here: set fields here win.
  void TakeRestFrom(DuMat const& src);

  // For MatDiffuse, MatAmbient or MatSpecular the colour packed into one integer (bits 0-7 red,
  // 8-15 green, 16-23 blue, 24-31 alpha; each component c gives c x 255 in single precision,
  // rounded to the nearest integer with ties to even, and limited to 0..255, a NaN giving 0);
  // for MatShininess the shininess; 0 for every other value. The mask is not looked at.
  int GetInt(MatMask which) const;
  // For MatDiffuse, MatAmbient or MatSpecular unpacks value into that colour (each byte times the
  // float 1/255 = 0.003921569) and sets its bit; for MatShininess stores value clamped to 0..128
  // and sets the bit; every other value does nothing.
  void SetInt(MatMask which, int value);

  // False when the masks differ; otherwise every set colour compares component by component with
  // exact float equality and the shininess, when set, with integer equality. Unset fields are
  // not compared.
  bool operator==(DuMat const& other) const;
  bool operator!=(DuMat const& other) const { return !(*this == other); }
};

// What a field holds, by the value of which, whatever the mask says: MatDiffuse the diffuse
// r, g, b with alpha 1; MatAmbient and MatSpecular the colour; MatShininess (0, 0, 0, shininess);
// MatOpacity (0, 0, 0, diffuse alpha); any other value (0, 0, 0, 1).
ORV_API FColor GetColor(DuMat const& m, MatMask which);
// Sets a field by the value of which: MatDiffuse, MatAmbient, MatSpecular store c and set their
// bit; MatShininess stores the alpha of c truncated toward zero and clamped to 0..128 (a NaN
// gives 0) and sets its bit; MatOpacity sets the diffuse alpha to that of c, the diffuse colour
// first taken from DuMat::dflt and marked set when it was not set; any other value does nothing.
ORV_API void SetColor(DuMat& m, MatMask which, FColor const& c);

// Accumulates materials for a per-field average.
class ORV_API DuMatAvg {
 public:
  // ---- Fields, in this order; all zero after construction.
  int nAmbient;    // materials seen with ambient set
  int nDiffuse;    //   ... with diffuse set
  int nShininess;  //   ... with shininess set
  int nSpecular;   //   ... with specular set
  float ambientSum[4];
  float diffuseSum[4];
  float specularSum[4];
  int64_t shininessSum;  // 64 bits: unclamped shininess values cannot overflow it

  DuMatAvg();

  // For each field set in m: its count + 1 and the field added to its sum (colours per component
  // in float, the shininess as an integer).
  DuMatAvg& operator+=(DuMat const& m);
  // A material of the averages of the fields seen at least once, exactly those bits in its mask:
  // a colour component is (1 / n, in double) x sum rounded to float; the shininess is the sum
  // divided by n (truncating), clamped to 0..128. Fields never seen are zero and unset.
  DuMat GetAvg() const;
};

}  // namespace orv

#endif  // ORV_MESH_MATERIAL_H
