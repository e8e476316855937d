// Quantizers: geometry as small integers for compact storage.
//
// CoordQuantizer maps 3-D coordinates inside a box to per-axis integers of a chosen bit width;
// TxtCoordQuantizer keeps the same description for 2-D texture coordinates; ColorQuantizer drops
// the low bits of 8-bit RGB colours and decorrelates the channels; Encode and Decode turn a
// direction into an integer code by recursive subdivision of an octant of the sphere, and back.
// The coordinate quantizers write and read their description as a header in a BitStream, so
// that a reader rebuilds the same quantizer; the quantized values are written by the caller.
//
//   orv::CoordQuantizer cq;
//   cq.Init(box.min, box.max, orv::IVector(12, 12, 12));
//   cq.Write(stream);                       // 207 bits, see below
//   orv::IVector q;
//   cq.Quantize(p, q);                      // each axis 0 ... 4095
//   int code = orv::Encode(normal, 16);     // octant + 6 levels = 15 bits
//   orv::FVector n = orv::Decode(code, 16); // unit direction of the code's cell
//
// Header layouts, written from the stream's current bit position without alignment, each field
// least significant bit first; a float field is the 32-bit IEEE single pattern of the value,
// a count field the low 5 bits of the count:
//   TxtCoordQuantizer, 138 bits: min.x, min.y, max.x, max.y (floats), bits.x, bits.y (5 bits).
//   CoordQuantizer, 207 bits: min.x, min.y, min.z, max.x, max.y, max.z (floats), bits.x,
//   bits.y, bits.z (5 bits).
//
// Normal code (an int): bits 0 ... 2 hold the octant (bit 0 set when x < 0, bit 1 when y < 0,
// bit 2 when z < 0; -0.0 counts as positive); level l = 0, 1, ... holds a child number 0 ... 3 in
// bits 3 + 2l and 4 + 2l; all higher bits are 0. A width nbits codes max(1, (nbits - 3) / 2)
// levels (at least one level, at most 14 for nbits >= 32), so a code occupies 3 + 2L bits.
#ifndef ORV_GEOMETRY_QUANTIZER_H
#define ORV_GEOMETRY_QUANTIZER_H

#include <orv/config.h>
#include <orv/geometry/vector.h>

namespace orv {

class BitStream;

// Texture-coordinate box with per-axis bit widths. Plain value with public fields.
class ORV_API TxtCoordQuantizer {
 public:
  FPoint min;      // lower corner of the box
  FPoint max;      // upper corner
  IPoint bits;     // bit count per axis, 0 ... 31
  IPoint maxQ;     // 2^bits - 1 per axis
  FPoint scale;    // maxQ / ((max - min) + FLT_MIN) per axis
  FPoint unscale;  // 1 / (scale + FLT_MIN) per axis
  bool valid;      // set by Init and Read

  // Stores the box, clamps each bit count to 0 ... 31 and derives maxQ, scale, unscale (in
  // double from the float fields, stored as floats) and valid.
  void Init(FPoint const& min, FPoint const& max, IPoint const& bits);
  // Writes the 138-bit header at the stream's cursor (making room through its Overflow).
  void Write(BitStream& s) const;
  // Reads the header at the stream's cursor and derives the other fields as Init does. A stream
  // that runs out of bits fails as its Underflow does (BitStreamX); the quantizer is then
  // unchanged.
  void Read(BitStream& s);
};

// Coordinate box with per-axis bit widths. Plain value with public fields.
class ORV_API CoordQuantizer {
 public:
  FVector min, max;  // the box
  IVector bits;      // bit count per axis, as given to Init
  IVector maxQ;      // 2^bits - 1 per axis
  FVector scale;     // maxQ / ((max - min) + FLT_MIN) per axis
  FVector unscale;   // (max - min) / maxQ per axis; 0 for an axis of 0 bits
  bool valid;        // set by Init and Read

  // Stores the three values as given and derives maxQ, scale, unscale and valid. A count
  // outside 0 ... 31 (which the header cannot carry) is used, and written by Write, as the
  // nearest of 0 and 31. An axis of 0 bits quantizes everything to 0 and restores min.
  void Init(FVector const& min, FVector const& max, IVector const& bits);
  // Writes the 207-bit header at the stream's cursor (making room through its Overflow).
  void Write(BitStream& s) const;
  // Reads the header and derives like Init. A stream that runs out of bits fails as its
  // Underflow does (BitStreamX); the quantizer is then unchanged.
  void Read(BitStream& s);

  // Per axis: the float product (p - min) * scale, taken to the nearest integer with ties to
  // the even neighbour, then clamped: at or above maxQ gives maxQ, negative gives 0, NaN gives 0.
  void Quantize(FVector const& p, IVector& q) const;
  // Per axis the same q, then p = q * unscale + min: the point snapped to the nearest
  // representable position (within half a step of p inside the box).
  void QuantizeInPlace(FVector& p) const;
};

// 8-bit RGB colours (IVector triples r, g, b of 0 ... 255) with `bits` bits kept per channel;
// the shift s = 8 - bits (bits outside 0 ... 8 act as the nearest of them). The caller sets bits.
class ORV_API ColorQuantizer {
 public:
  int bits;

  // (r, g, b) becomes (r >> s, (r >> s) - (g >> s), (r >> s) - (b >> s)) (arithmetic shifts).
  void Quantize(IVector& c) const;
  // Each channel becomes (v >> s) << s: low bits cleared, no decorrelation.
  void QuantizeInPlace(IVector& c) const;
  // c = (q0 << s, (q0 << s) - (q1 << s), (q0 << s) - (q2 << s)): the inverse of Quantize up to
  // the dropped bits.
  void Unquantize(IVector const& q, IVector& c) const;
};

// The normal code of the direction n (any length; the zero vector and NaN give child 3 at every
// level) with the levels of width nbits (see above; widths above 32 code 14 levels).
ORV_API int Encode(FVector const& n, int nbits);
// The unit direction of a code (the centre of its cell), nbits being the width used to encode.
// Bits of code beyond the coded levels are ignored.
ORV_API FVector Decode(int code, int nbits);

}  // namespace orv

#endif  // ORV_GEOMETRY_QUANTIZER_H
