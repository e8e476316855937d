// The simp reader: the file structure, the keyword table and every block, read straight into
// the mesh object's arrays.
#include <orv/meshproc/simpread.h>

#include <orv/core/errorx.h>
#include <orv/core/refptr.h>
#include <orv/core/strmap.h>
#include <orv/core/warnings.h>
#include <orv/imaging/txtinfo.h>
#include <orv/mesh/linkforms.h>
#include <orv/platform/win32_stdio.h>

#include "linereader.h"
#include "simpobject.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>

namespace orv {

// Turns simp text into mesh objects. Each public entry wraps its stream or file in a
// SimpTextReader and runs one block reader; Convert handles the object count and calls ReadObject
// once per object. ReadObject matches keyword lines against a table and fills the mesh arrays
// directly, while triangles and polygons wait in side lists until CompleteSimpObject builds faces
// from them. The reader's fail state is shared by all block readers: a block that breaks off
// leaves partial data, and ReadObject drops the object when it finds the reader no longer good.
SimpReaderCB::~SimpReaderCB() = default;

// Red is the lowest byte and alpha the highest. The value is shifted as unsigned, so a negative
// int works too: -1 gives 1.0 in all four channels, where a signed shift would give a negative
// alpha.
FColor UnpackRGBA(int value) {
  uint32_t const v = static_cast<uint32_t>(value);
  return FColor{float(v & 0xFF) / 255.0f, float((v >> 8) & 0xFF) / 255.0f,
                float((v >> 16) & 0xFF) / 255.0f, float(v >> 24) / 255.0f};
}

// Same byte order as UnpackRGBA, but the top byte is ignored, so values that differ only there
// give the same colour.
FVector UnpackRGB(int value) {
  uint32_t const v = static_cast<uint32_t>(value);
  float const k = 1.0f / 255.0f;
  return FVector(float(v & 0xFF) * k, float((v >> 8) & 0xFF) * k, float((v >> 16) & 0xFF) * k);
}

// Works in place and is its own inverse: 0x11223344 becomes 0x44332211. It moves red from the top
// byte to the low byte, where UnpackRGB expects it.
void ReverseColorBytes(TAry<int>& values) {
  for (int& v : values) v = static_cast<int>(__builtin_bswap32(static_cast<uint32_t>(v)));
}

namespace {

using detail::SimpLine;
using detail::SimpSideLists;
using detail::SimpTextReader;

// The keywords in the order they are tested.
enum Keyword {
  // The values double as indices into kKeywords, so an entry added, removed or moved here needs
  // the same change there.
  kNone,
  kBeginObject,
  kMaterialIds,
  kEndObject,
  kCoordinates,
  kTexCoords,
  kTexCoordIndices,
  kFaceColors,
  kPolygonColors,
  kSmoothTriangles,
  kSmoothPolygons,
  kTextureName,
  kNormals,
  kNormalIndices,
  kFlatShaded,
  kCreaseAngle,
  kProperties,
  kVertexColors,
  kPlanarPolygons,
  kVertexIndices,
  kTriangleStrips,
  kHeightField,
  kOrthoHeightField,
  kPointSet,
  kLineSet,
  kLineSegmentSet,
  kOverallMaterial,
  kParts,
  kKeywordCount
};

// Matching is by substring and the first hit wins, so the order decides lines that hold several
// keywords. The short word "parts" stands last: a line with both "vertex indices" and "parts" is a
// vertex index block.
char const* const kKeywords[kKeywordCount] = {
    "",
    "begin object",
    "material ids",
    "end object",
    "3d coordinates",
    "texture coordinates",
    "texture coordinate indices",
    "face colors",
    "polygon colors",
    "smoothing group triangles",
    "smoothing group polygons",
    "texture filename",
    "normal vectors",
    "normal indices",
    "is flat shaded",
    "crease angle",
    "object properties",
    "vertex colors",
    "planar polygons",
    "vertex indices",
    "triangle strips",
    "is height field",
    "is orthogonal height field",
    "is a point set",
    "is a line set",
    "is a line segment set",
    "overall material",
    "parts",
};

// The first keyword from `from` on that the line holds; kNone when there is none.
Keyword FindKeyword(SimpLine const& line, int from) {
  // Starting above kBeginObject lets a caller search again past a keyword it has already handled
  // on the same line, as ReadObject does for the crease angle.
  for (int k = from; k < kKeywordCount; ++k)
    if (line.Contains(kKeywords[k])) return static_cast<Keyword>(k);
  return kNone;
}

// A ceiling on what a block may announce, not a size to reserve: ReadCounted adds items one at a
// time, so a large count with little data behind it costs little memory.
constexpr int kMaxCount = 1000000000;
// Property lines and texture names are read whole up to this length.
constexpr int64_t kMaxTextLine = int64_t{1} << 24;
// A colour line holding this text has red in the low byte already; without it ReadColors swaps the
// bytes first.
constexpr char kColorTag[] = "(b<<16|g<<8|r)";

// The count of a counted block: negative counts skip the rest of their line. False (the input
// failed) when there is none or it exceeds kMaxCount.
bool ReadCount(SimpTextReader& in, int& n) {
  in.ReadInt(n);
  while (in.Good() && n < 0) {
    in.Ignore(8192);
    in.ReadInt(n);
  }
  if (!in.Good()) return false;
  if (n > kMaxCount) {
    // Failing the reader, not just returning false, is what makes the callers that ignore the
    // result notice: ReadCounted returns nothing, and ReadObject looks at the reader's state.
    in.SetFail();
    return false;
  }
  return true;
}

bool ReadItem(SimpTextReader& in, int& v) { return in.ReadInt(v); }
bool ReadItem(SimpTextReader& in, unsigned& v) { return in.ReadUInt(v); }
bool ReadItem(SimpTextReader& in, FVector& v) {
  return in.ReadFloat(v.x) && in.ReadFloat(v.y) && in.ReadFloat(v.z);
}
bool ReadItem(SimpTextReader& in, FPoint& v) { return in.ReadFloat(v.x) && in.ReadFloat(v.y); }
bool ReadItem(SimpTextReader& in, IVector& v) {
  return in.ReadInt(v.a) && in.ReadInt(v.b) && in.ReadInt(v.c);
}

// A counted block into target (emptied first, storage kept); the array grows as items arrive.
// With cut, its capacity becomes its count.
template <class T>
void ReadCounted(SimpTextReader& in, TAry<T>& target, bool cut) {
  // The old content goes even when the count cannot be read, so a repeated block replaces the
  // earlier one and a failed one leaves at most the items read before the failure.
  target.Flush();
  int n;
  if (ReadCount(in, n)) {
    T v;
    for (int i = 0; i < n && ReadItem(in, v); ++i) target.Add(v);
  }
  if (cut) target.Compact();
}

// The colour block of a keyword line: appended to colors.
void ReadColors(SimpTextReader& in, SimpLine const& line, TAry<FVector>& colors) {
  TAry<int> packed;
  ReadCounted(in, packed, false);
  // For pure red a line without the tag holds 0xFF000000, which the swap turns into 0x000000FF; a
  // tagged line holds 255 directly. Both end as (1, 0, 0).
  if (!line.Contains(kColorTag)) ReverseColorBytes(packed);
  for (int v : packed) colors.Add(UnpackRGB(v));
}

// The index base of a "vertex indices" line: the number after "starting from", 0 without one.
int64_t IndexBase(SimpLine const& line) {
  char const* at = std::strstr(line.text, "starting from");
  if (at == nullptr) return 0;
  char const* p = at + std::strlen("starting from");
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t base = 0;
  // Clamping at every digit keeps the product far inside 64 bits however many digits follow, and
  // the result between -INT_MAX and INT_MAX.
  for (; *p >= '0' && *p <= '9'; ++p) base = std::min<int64_t>(base * 10 + (*p - '0'), INT_MAX);
  return negative ? -base : base;
}

// index - base, or -1 (a skipped index) when that is no int.
int Rebase(int index, int64_t base) {
  // The subtraction is done in 64 bits because it can leave the int range: with base 1, index 1
  // gives 0, but INT_MIN would overflow an int.
  int64_t const v = int64_t{index} - base;
  return v < INT_MIN || v > INT_MAX ? -1 : static_cast<int>(v);
}

void ReadProperties(SimpTextReader& in, DuTrans& object) {
  int n;
  if (!in.ReadInt(n)) return;
  // Skips what is left of the count's line, so that the first whole line read below is the first
  // property.
  in.Ignore(INT_MAX);
  cstring text;
  for (int i = 0; i < n && in.Good(); ++i) {
    if (!in.ReadWholeLine(text, kMaxTextLine)) return;
    // Split at the first "=" of all the line's characters (a NUL byte does not end it).
    auto const* at = static_cast<char const*>(
        std::memchr(text.GetChars(), '=', static_cast<size_t>(text.GetLength())));
    // Only the first "=" splits, so "a=b=c" has the key "a" and the value "b=c". A line without
    // one becomes a key with an empty value.
    int const eq = at != nullptr ? static_cast<int>(at - text.GetChars()) : -1;
    cstring const key = eq < 0 ? text : cstring(text.GetChars(), eq);
    cstring const value =
        eq < 0 ? cstring() : cstring(text.GetChars() + eq + 1, text.GetLength() - eq - 1);
    object.properties.Add(key, value);
    if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << "Found property " << key << "; set to " << value << "\r\n";
      unlock_log(entry);
    }
  }
}

// Integers up to -3, walked into polygons (-1) and loops (-2). False when the input fails first.
bool ReadPolygons(SimpTextReader& in, detail::SimpPolygonList& polygons) {
  TAry<int> values;
  // The numbers are collected first and sorted into polygons only after the closing -3 has
  // arrived, so input that fails midway leaves the polygon list as it was.
  for (int v; in.ReadInt(v) && v != -3;) values.Add(v);
  if (!in.Good()) return false;
  detail::SimpPolygon* polygon = nullptr;
  TAry<int>* loop = nullptr;
  // For example -1 0 1 2 3 -2 4 5 6 -3 gives one polygon with the loops (0 1 2 3) and (4 5 6).
  // Other negative numbers are stored like indices here; CompleteSimpObject checks the range
  // later.
  for (int v : values) {
    if (v == -1) {
      polygon = polygons.AddNew();
      // The old loop belongs to the previous polygon. Clearing the pointer makes the next index
      // open a loop in the new one.
      loop = nullptr;
    } else if (v == -2) {
      if (polygon != nullptr) loop = polygon->AddNew();
    } else {
      // Indices before any -1 open a polygon themselves, whereas a -2 in that place is ignored.
      if (polygon == nullptr) polygon = polygons.AddNew(), loop = nullptr;
      if (loop == nullptr) loop = polygon->AddNew();
      loop->Add(v);
    }
  }
  return true;
}

// The name line of a texture as a new record (count 0).
TxtInfo* ReadTextureName(SimpTextReader& in) {
  cstring name;
  if (!in.ReadWholeLine(name, kMaxTextLine)) return nullptr;
  auto* t = new TxtInfo;
  t->SetName(name);
  return t;
}

// The first word of a line and the rest after it.
void SplitTag(SimpLine const& line, strptr& tag, char const*& rest) {
  // Both results point into the line's own text and are usable only as long as that text is. The
  // rest still begins with its blanks, which ValueScanner skips.
  char const* p = line.text;
  char const* const end = line.text + line.length;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  char const* t = p;
  while (p < end && *p != ' ' && *p != '\t') ++p;
  tag = strptr(t, static_cast<int>(p - t));
  rest = p;
}

// Numbers of a material line, after its tag.
class ValueScanner {
 public:
  // Keeps a position between calls, so successive calls read successive numbers of the line. The
  // characters must outlive the scanner.
  ValueScanner(char const* p, char const* end) : m_p(p), m_end(end) {}
  bool Int(int& v) { return Next(v, detail::ScanInt); }
  bool Float(float& v) { return Next(v, detail::ScanFloat); }
  // Stops at the first channel that fails, leaving the later ones unset, so the colour may be used
  // only when the result is true.
  bool Color(FColor& c) { return Float(c.r) && Float(c.g) && Float(c.b) && Float(c.a); }

 private:
  template <class T, class Scan>
  bool Next(T& v, Scan scan) {
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\t')) ++m_p;
    bool ok;
    // The scan function returns how many characters it consumed and reports success through ok.
    m_p += scan(m_p, m_end, v, ok);
    return ok;
  }
  char const* m_p;
  char const* m_end;
};

// Reads tag lines until "done", changing mat as it goes: fields without a line keep their values,
// and a failure keeps what earlier lines set. Each value stored also sets its mask bit. An unknown
// tag only warns, but a known tag with unreadable numbers fails the input.
bool ReadMaterial(SimpTextReader& in, DuMat& mat) {
  SimpLine line;
  for (;;) {
    if (!in.ReadLine(line)) return false;
    strptr tag;
    char const* rest;
    SplitTag(line, tag, rest);
    ValueScanner values(rest, line.text + line.length);
    auto is = [&tag](char const* word) { return tag == strptr(word); };
    bool ok = true;
    int packed;
    FColor c;
    if (is("done")) {
      return in.Good();
    } else if (is("shininess")) {
      ok = values.Int(packed);
      // Clamped to 0 to 128, so 200 is stored as 128 and -5 as 0.
      if (ok) mat.shininess = packed < 0 ? 0 : packed > 128 ? 128 : packed;
      if (ok) mat.mask |= MatShininess;
    } else if (is("ambient") || is("diffuse") || is("specular") || is("emission")) {
      ok = values.Int(packed);
      c = UnpackRGBA(packed);
    } else if (is("RGBA_ambient") || is("RGBA_diffuse") || is("RGBA_specular") ||
               is("RGBA_emission")) {
      ok = values.Color(c);
    } else {
      cstring text("Unknown material tag: ");
      text << tag;
      AddWarning(text, true);
      continue;
    }
    if (!ok) {
      in.SetFail();
      return false;
    }
    // The packed and the RGBA spelling of a tag have both left their colour in c by now, so one
    // chain stores either.
    if (is("ambient") || is("RGBA_ambient")) {
      mat.ambient = c;
      mat.mask |= MatAmbient;
    } else if (is("diffuse") || is("RGBA_diffuse")) {
      mat.diffuse = c;
      mat.mask |= MatDiffuse;
    } else if (is("specular") || is("RGBA_specular")) {
      mat.specular = c;
      mat.mask |= MatSpecular;
    } else if (is("emission") || is("RGBA_emission")) {
      // Emission is folded into the diffuse colour: added when a diffuse colour is already marked
      // as set, otherwise taken as the diffuse colour. The sum is not clamped, so 0.8 and 0.4 give
      // 1.2.
      if (mat.mask & MatDiffuse)
        mat.diffuse = FColor{mat.diffuse.r + c.r, mat.diffuse.g + c.g, mat.diffuse.b + c.b,
                             mat.diffuse.a + c.a};
      else
        mat.diffuse = c;
      mat.mask |= MatDiffuse;
    }
    if (!in.Good()) return false;
  }
}

// Fills parts from index 0 on, reusing existing ones and adding more as needed. The block ends
// after n "end part" lines; lines that match no keyword are skipped, and a count of zero or less
// reads nothing.
bool ReadParts(SimpTextReader& in, ObjParts& parts) {
  int n;
  if (!in.ReadInt(n)) return false;
  if (n <= 0) return true;
  int current = 0;
  // Must run before a part is accessed, since current may be one past the last existing part.
  auto ensure = [&parts, &current]() {
    while (parts.parts.count <= current) parts.AddPart();
  };
  SimpLine line;
  for (int ends = 0; ends < n;) {
    if (!in.ReadLine(line)) return false;
    if (line.Contains("part material")) {
      ensure();
      if (!ReadMaterial(in, parts.parts[current].mat)) return false;
    } else if (line.Contains("texture filename")) {
      refptr<TxtInfo> t(ReadTextureName(in));
      if (!t) return false;
      ensure();
      // Taken only after ensure, because adding parts may move the array and leave an earlier
      // reference dangling.
      ObjPart& part = parts.parts[current];
      TxtInfo* const old = part.texture;
      // The part stores a plain pointer, so it needs a reference of its own; the one held by t
      // goes away at the end of this block.
      t->AddRef();
      part.texture = t.Get();
      if (old != nullptr) old->Release();
    } else if (line.Contains("end part")) {
      // Every part the block counts exists, also one with neither material nor texture, so
      // that the part ids keep pointing at the parts they were written for.
      ensure();
      ++current;
      ++ends;
      if (!in.Good()) return false;
    } else if (!in.Good()) {
      return false;
    }
  }
  return in.Good();
}

// The line passed in is the keyword line ReadObject read last, not the line inside the block where
// the input failed, because the block readers use line variables of their own.
void StreamError(SimpReaderCB* cb, SimpLine const& last) {
  if (cb == nullptr) return;
  cstring text("Stream error; Last block: ");
  text.Add(last.text, last.length);
  cb->Message(text);
}

// Reads one object; null when it was dropped (cb has been told).
std::unique_ptr<DuTrans> ReadObject(SimpTextReader& in, SimpReaderCB* cb) {
  // Built on the stack so that every early exit frees it; CompleteSimpObject moves the content to
  // the heap at the end.
  DuTrans object;
  SimpSideLists side;
  bool delimited = false;  // "begin object" seen: only "end object" ends the object
  bool ended = false;
  SimpLine line;
  while (!ended && in.Good()) {
    if (!in.ReadLine(line)) break;
    if (!line.IsKeywordLine()) continue;
    Keyword k = FindKeyword(line, kBeginObject);
    if (k == kCreaseAngle) {
      in.ReadFloat(object.creaseAngle);
      // A crease angle line may carry a second keyword, so the search goes on behind this one.
      // With "vertex indices" on the same line, the angle is read first and the index block
      // follows.
      k = FindKeyword(line, kProperties);
    }
    switch (k) {
      case kNone:
      case kCreaseAngle:
        break;
      case kBeginObject:
        delimited = true;
        break;
      case kMaterialIds:
        ReadCounted(in, object.partIds, true);
        break;
      case kEndObject:
        ended = true;
        break;
      case kCoordinates:
        ReadCounted(in, object.coords, true);
        // A bounding box computed for earlier coordinates no longer fits the new ones.
        object.bboxValid = false;
        break;
      case kTexCoords:
        ReadCounted(in, object.tcs, true);
        break;
      case kTexCoordIndices:
        ReadCounted(in, object.tcIdx, true);
        break;
      case kFaceColors:
        ReadColors(in, line, object.faceColors);
        break;
      case kPolygonColors:
        ReadCounted(in, side.polygonColors, false);
        break;
      case kSmoothTriangles:
        ReadCounted(in, object.smoothIds, false);
        break;
      case kSmoothPolygons:
        ReadCounted(in, side.polygonSmooth, false);
        break;
      case kTextureName: {
        refptr<TxtInfo> t(ReadTextureName(in));
        if (t) object.parts[0].SetTexture(t.Get());
        break;
      }
      case kNormals:
        ReadCounted(in, object.normals, true);
        object.normsValid = true;
        break;
      case kNormalIndices:
        ReadCounted(in, object.normIdx, true);
        break;
      case kFlatShaded:
        object.MakeFlatShaded();
        break;
      case kProperties:
        ReadProperties(in, object);
        break;
      case kVertexColors:
        ReadColors(in, line, object.vertColors);
        break;
      case kPlanarPolygons:
        // Kept as a copy because the polygon indices are checked only at the end of the object,
        // and the error message then names this line rather than the last one read.
        side.polygonLine.Set(line.text, line.length);
        if (!ReadPolygons(in, side.polygons)) in.SetFail();
        break;
      case kVertexIndices: {
        int64_t const base = IndexBase(line);
        ReadCounted(in, side.triangles, false);
        if (base != 0)
          for (IVector& t : side.triangles)
            t.Set(Rebase(t.a, base), Rebase(t.b, base), Rebase(t.c, base));
        // Without "begin object" the faces close the object, so its coordinates, colours and other
        // blocks have to come before them.
        ended = !delimited;
        break;
      }
      case kTriangleStrips: {
        TAry<int> strips;
        ReadCounted(in, strips, false);
        // Strips end up in the same list as "vertex indices" triangles, so the completion step
        // treats both alike.
        CvtITSS(strips, side.triangles);
        ended = !delimited;
        break;
      }
      case kHeightField:
      case kOrthoHeightField:
        // Uses the coordinates read so far, so their block has to come first. The faces are made
        // at once, and CompleteSimpObject ignores the triangle and polygon lists once the object
        // has faces.
        if (in.Good()) detail::TriangulateHeightField(object, k == kOrthoHeightField);
        // Inside "begin object" the object goes on to its "end object".
        ended = !delimited;
        break;
      case kPointSet:
      case kLineSet:
      case kLineSegmentSet:
        if (k == kPointSet) {
          object.MakePointSet();
        } else if (k == kLineSet) {
          object.MakeLineSet();
        } else {
          object.MakeLineSegSet();
          ReadCounted(in, object.lineSegs, false);
        }
        // With this phrase on the line an undelimited object stays open, so that a face block can
        // still follow and end it.
        ended = !delimited && !line.Contains("with triangulation");
        break;
      case kOverallMaterial:
        if (!ReadMaterial(in, object.parts[0].mat)) in.SetFail();
        break;
      case kParts:
        if (!ReadParts(in, object)) in.SetFail();
        break;
      case kKeywordCount:
        break;
    }
  }
  if (!in.Good()) {
    StreamError(cb, line);
    return nullptr;
  }
  return std::unique_ptr<DuTrans>(detail::CompleteSimpObject(object, side, cb));
}

// A first number other than -1 is the object count; zero or a smaller negative number converts
// nothing. The first object that fails stops the conversion, and the objects added before it stay
// in out.
bool Convert(SimpTextReader& in, PtrTAry<DuTrans>& out, SimpReaderCB* cb) {
  int n;
  if (!in.ReadInt(n)) return false;
  if (n == -1) {
    // The -1 starts the first keyword line of the only object.
    in.RewindNumber();
    std::unique_ptr<DuTrans> object = ReadObject(in, cb);
    if (!object) return false;
    out.Add(object.release());
  } else {
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<DuTrans> object = ReadObject(in, cb);
      if (!object) return false;
      // Released only after Add has returned, so that the object is still freed if growing the
      // array throws.
      out.Add(object.get());
      object.release();
    }
  }
  return in.Good();
}

}  // namespace

// The result is fixed before Finish, which runs after a failed conversion too.
bool SimpConvert(std::istream& in, PtrTAry<DuTrans>& out, SimpReaderCB* cb) {
  SimpTextReader reader(in);
  bool const ok = Convert(reader, out, cb);
  reader.Finish();
  return ok;
}

bool SimpConvert(strptr path, PtrTAry<DuTrans>& out, SimpReaderCB* cb) {
  cstring const name(path);
  std::FILE* file = win32::fopen(name, "rb");
  if (file == nullptr) return false;
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};
  // Declared after closer and therefore destroyed before it, so the file stays open for the
  // reader's whole life.
  SimpTextReader reader(file);
  return Convert(reader, out, cb);
}

bool ReadSimpObject(std::istream& in, DuTrans** out, SimpReaderCB* cb) {
  // Cleared first, so the caller finds null there if reading throws or the object is dropped.
  if (out != nullptr) *out = nullptr;
  SimpTextReader reader(in);
  std::unique_ptr<DuTrans> object = ReadObject(reader, cb);
  bool const ok = reader.Good();
  reader.Finish();
  // On success the caller owns the object. With a null out it is freed on return, and the call
  // only consumes the input.
  if (out != nullptr) *out = object.release();
  return ok;
}

// The lines are those inside a "part material" or "overall material" block, up to and including
// "done".
bool ReadSimpMaterial(std::istream& in, DuMat* mat) {
  if (mat == nullptr) return false;
  SimpTextReader reader(in);
  bool const ok = ReadMaterial(reader, *mat);
  reader.Finish();
  return ok;
}

bool ReadSimpParts(std::istream& in, ObjParts* parts) {
  if (parts == nullptr) return false;
  SimpTextReader reader(in);
  bool const ok = ReadParts(reader, *parts);
  reader.Finish();
  return ok;
}

// Replaces the content of out. Success is not returned separately, and out may hold fewer numbers
// than announced when the input breaks off.
std::istream& ReadCountedInts(std::istream& in, TAry<int>& out) {
  SimpTextReader reader(in);
  ReadCounted(reader, out, false);
  reader.Finish();
  return in;
}

}  // namespace orv
