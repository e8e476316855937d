/*
 * Manages the parts of a mesh: what material, textures and mapping each part has, and which part
 * each face belongs to. An ObjPart shares its textures by reference count but owns its mapping, so
 * copies clone the mapping and only add references to the textures. ObjParts links faces to parts
 * through partIds, where a missing id means part 0, and offers grouping of faces by part and
 * removal of unused or duplicate parts. That removal relies on the hash and the comparison
 * functions at the end, which have to agree on what makes two parts equal.
 */
#include <orv/mesh/parts.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>
#include <orv/mesh/snapwatch.h>

#include "colorpack.h"

#include <cfloat>
#include <cstring>

namespace orv {

namespace {

bool InRange(int i, int n) { return static_cast<unsigned>(i) < static_cast<unsigned>(n); }

// A part id as an index of a part array of n > 0 parts: the nearest valid one.
int ClampPart(int id, int n) { return id < 0 ? 0 : id >= n ? n - 1 : id; }

// The caller owns the result; a null mapping gives null.
IProjMapping* CloneOf(IProjMapping const* m) {
  IProjMapping* copy = nullptr;
  if (m) m->Clone(&copy);
  return copy;
}

// The slot holds t: a reference taken on t, the old texture released (nothing when the same).
void Hold(TxtInfo*& slot, TxtInfo* t) {
  if (slot == t) return;
  // The new reference is taken before the old one is released, and the slot is updated in between,
  // so it does not point at a released texture.
  if (t) t->AddRef();
  TxtInfo* const old = slot;
  slot = t;
  if (old) old->Release();
}

void Drop(TxtInfo*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
}

// Alpha is left out because opacity is compared as a property of its own.
bool SameRgb(FColor const& a, FColor const& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

uint32_t LowBits(TxtInfo const* t) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t)); }

// Takes one material value of src into dst, or clears it in dst when src has none.
void TakeMatField(DuMat& dst, DuMat const& src, MatMaskValEnum bit) {
  if (!src.mask.Has(bit)) {
    // Only the mask bit goes; the old value stays in dst but no longer counts as set.
    dst.mask.Clear(bit);
    return;
  }
  switch (bit) {
    case MatAmbient:
      dst.ambient = src.ambient;
      break;
    case MatSpecular:
      dst.specular = src.specular;
      break;
    // Stands for shininess, the only other bit the callers pass.
    default:
      dst.shininess = detail::ClampShininess(src.shininess);
      break;
  }
  dst.mask.Set(bit);
}

}  // namespace

IProjMapping::~IProjMapping() = default;

// ---- ObjPart.

ObjPart::ObjPart()
    : clientTag(-1),
      clientFlag(0),
      bumpmap(nullptr),
      texture(nullptr),
      lightmap(nullptr),
      mapping(nullptr) {}

// If the clone throws, the destructor does not run, so references taken before it would be lost.
ObjPart::ObjPart(ObjPart const& other)
    : clientTag(other.clientTag),
      clientFlag(other.clientFlag),
      name(other.name),
      bumpmap(nullptr),
      texture(nullptr),
      lightmap(nullptr),
      mat(other.mat),
      mapping(CloneOf(other.mapping)) {
  // References only after the clone, which may throw.
  Hold(bumpmap, other.bumpmap);
  Hold(texture, other.texture);
  Hold(lightmap, other.lightmap);
}

ObjPart& ObjPart::operator=(ObjPart const& other) {
  if (this == &other) return *this;
  IProjMapping* const copy = CloneOf(other.mapping);  // may throw: nothing changed yet
  clientTag = other.clientTag;
  clientFlag = other.clientFlag;
  name = other.name;
  mat = other.mat;
  Hold(bumpmap, other.bumpmap);
  Hold(texture, other.texture);
  Hold(lightmap, other.lightmap);
  // When both parts point to the same mapping, the other one still uses it, so it is not deleted
  // here.
  if (mapping != other.mapping) delete mapping;
  mapping = copy;
  return *this;
}

ObjPart::~ObjPart() {
  delete mapping;
  Drop(bumpmap);
  Drop(texture);
  Drop(lightmap);
}

TxtInfo* ObjPart::GetTxt(TextureType type) const {
  switch (type) {
    case TxtLightmap:
      return lightmap;
    case TxtBumpmap:
      return bumpmap;
    default:
      return texture;
  }
}

TxtInfo* ObjPart::GetSelTxt(TextureType type) const {
  TxtInfo* const t = GetTxt(type);
  return t && t->enabled ? t : nullptr;
}

// The main texture goes through SetTexture because the mapping depends on it; the other two slots
// are just replaced. An unknown type is ignored.
void ObjPart::SetTxt(TextureType type, TxtInfo* t) {
  switch (type) {
    case TxtTexture:
      SetTexture(t);
      break;
    case TxtLightmap:
      Hold(lightmap, t);
      break;
    case TxtBumpmap:
      Hold(bumpmap, t);
      break;
    default:
      break;
  }
}

// A mapping does not outlive its texture: clearing the texture deletes it.
void ObjPart::SetTexture(TxtInfo* t) {
  if (t == texture) return;
  if (mapping) {
    if (!t) {
      delete mapping;
      mapping = nullptr;
    } else if (!HasSnapSizeWatcher(t)) {
      // Runs before Hold because it needs the size of the old texture. Without one, the mapping's
      // own size is the starting size.
      IPoint const oldSize = texture ? texture->GetSize() : mapping->GetSize();
      mapping->Rescale(oldSize, t->GetSize());
    }
  }
  Hold(texture, t);
}

void ObjPart::AddMemUsage(double& used, double& allocated, double& buffers) const {
  TxtInfo* const slots[3] = {texture, bumpmap, lightmap};
  for (TxtInfo* t : slots) {
    if (!t) continue;
    // Reads the reference count by adding a reference and giving it straight back.
    int const holders = t->AddRef() - 1;
    t->Release();
    // Each holder is charged an equal share, so a texture held four times adds a quarter of its
    // memory per holder and the total comes out right. DBL_MIN avoids a division by zero and is
    // too small to change other results.
    double const w = 1.0 / (holders + DBL_MIN);
    double u = 0, a = 0, b = 0;
    t->AddMemUsage(u, a, b);
    used += sizeof(TxtInfo) * w + u * w;
    allocated += sizeof(TxtInfo) * w + a * w;
    buffers += w + b * w;
  }
  if (mapping) {
    used += sizeof(IProjMapping*);
    allocated += sizeof(IProjMapping*);
    buffers += 1;
    mapping->AddMemUsage(used, allocated, buffers);
  }
  name.AddMemUsage(used, allocated, buffers);
}

// ---- ObjParts.

ObjParts::ObjParts() : owner(nullptr) { parts.AddNew(); }

// The copy belongs to no mesh until its owner is set.
ObjParts::ObjParts(ObjParts const& other)
    : tcs(other.tcs),
      partIds(other.partIds),
      tcIdx(other.tcIdx),
      parts(other.parts),
      owner(nullptr) {}

ObjParts& ObjParts::operator=(ObjParts const& other) {
  if (this == &other) return *this;
  tcs = other.tcs;
  partIds = other.partIds;
  tcIdx = other.tcIdx;
  parts = other.parts;
  return *this;
}

ObjParts::~ObjParts() = default;

ObjPart& ObjParts::AddPart() {
  // A single part needs no ids. Before a second one is added, a 0 is written for each face so that
  // existing faces stay explicitly in the first part.
  if (parts.count == 1 && partIds.count == 0) {
    TAry<int> zeros(owner ? FacePropSpan(*owner) : 0, true, 0);
    partIds.Swap(zeros);
  }
  return *parts.AddNew();
}

// Returns to the state of a new layer with one default part; the owner is kept.
void ObjParts::Flush() {
  parts.Flush();
  parts.AddNew();
  tcs.Flush();
  partIds.Flush();
  tcIdx.Flush();
}

void ObjParts::Compact() {
  parts.Compact();
  tcs.Compact();
  partIds.Compact();
  tcIdx.Compact();
}

// Empty arrays carry meaning, no ids or no per-corner coordinates, so only those in use get room.
void ObjParts::Reserve(int n) {
  if (partIds.count != 0) partIds.Reserve(n);
  if (tcIdx.count != 0) tcIdx.Reserve(n);
}

void ObjParts::DupFace(int i) {
  // Both indices are checked before either array grows, so a rejected face leaves the two in step.
  if ((partIds.count != 0 && !InRange(i, partIds.count)) ||
      (tcIdx.count != 0 && !InRange(i, tcIdx.count)))
    throw ErrorX("ObjParts::DupFace: face index out of range");
  if (partIds.count != 0) partIds.Add(partIds.data[i]);
  if (tcIdx.count != 0) tcIdx.Add(tcIdx.data[i]);
}

int ObjParts::GetFacePart(DuFace const* f) const {
  return InRange(f->index, partIds.count) ? partIds.data[f->index] : 0;
}

void ObjParts::GetParts(PtrTAry<DuFace>& faces, TAry<int>& ends, int skipMask) const {
  faces.Flush();
  ends.Flush();
  faces.SetSize(owner ? owner->nFaces : 0);
  ends.SetSize(parts.count);
  aryptr<DuFace*> fv(faces.data, faces.count);
  aryptr<int> ev(ends.data, ends.count);
  // The arrays are sized for the largest result; qGetParts lowers the counts of the two views,
  // which then set the final sizes.
  qGetParts(fv, ev, skipMask);
  faces.SetSize(fv.count);
  ends.SetSize(ev.count);
}

// Groups the faces by a counting sort. Part p ends at ends[p] and starts where part p - 1 ends.
// Faces with a flag in skipMask are left out, and ids outside the parts go to the nearest one.
void ObjParts::qGetParts(aryptr<DuFace*>& faces, aryptr<int>& ends, int skipMask) const {
  int const np = parts.count;
  if (np == 0) {
    faces = aryptr<DuFace*>();
    ends = aryptr<int>();
    return;
  }
  if ((owner && faces.count < owner->nFaces) || ends.count < np)
    throw ErrorX("ObjParts::qGetParts: output views too small");
  uint32_t const skip = static_cast<uint32_t>(skipMask);
  DuFace* const list = owner ? owner->faceList : nullptr;
  // A single part whose ids do not cover all faces needs no sorting and takes the short way, in
  // list order.
  bool const byPart = np >= 2 || (owner && partIds.count >= FacePropSpan(*owner));
  if (!byPart) {
    int n = 0;
    for (DuFace* f = list; f; f = f->next)
      if (!(f->flags & skip)) faces.data[n++] = f;
    faces.count = n;
    ends.data[0] = n;
    ends.count = 1;
    return;
  }
  for (int p = 0; p < np; ++p) ends.data[p] = 0;
  for (DuFace* f = list; f; f = f->next)
    if (!(f->flags & skip)) ++ends.data[ClampPart(GetFacePart(f), np)];
  // Turns counts into end positions: 3, 0, 2 becomes 3, 3, 5, with part 1 empty.
  for (int p = 1; p < np; ++p) ends.data[p] += ends.data[p - 1];
  // The fill runs on a copy because ends is part of the result. Each cursor counts down from its
  // end, so faces within a part come out in reverse list order.
  TAry<int> cursor(ends.data, np, true);
  for (DuFace* f = list; f; f = f->next)
    if (!(f->flags & skip)) faces.data[--cursor.data[ClampPart(GetFacePart(f), np)]] = f;
  faces.count = ends.data[np - 1];
  ends.count = np;
}

void ObjParts::ApplyXForm(CTransform const& t) {
  for (ObjPart& p : parts)
    if (p.mapping) p.mapping->ApplyXForm(t);
}

void ObjParts::AddMemUsage(double& used, double& allocated, double& buffers) const {
  tcs.AddMemUsage(used, allocated, buffers);
  partIds.AddMemUsage(used, allocated, buffers);
  tcIdx.AddMemUsage(used, allocated, buffers);
  // Borrowed parts are charged to no one here, neither the array nor what the parts hold.
  if (parts.IsBorrowed()) return;
  parts.AddMemUsage(used, allocated, buffers);
  for (ObjPart const& p : parts) p.AddMemUsage(used, allocated, buffers);
}

void ObjParts::ShrinkParts() {
  int const np = parts.count;
  if (np >= 2) {
    // 1. Faces per part: the live faces of the list, and those the history holds.
    TAry<int> used(np, true, 0);
    auto count = [&](DuFace const* f) {
      if (!(f->flags & kDuRemoved)) ++used.data[ClampPart(GetFacePart(f), np)];
    };
    if (owner) {
      for (DuFace const* f = owner->faceList; f; f = f->next) count(f);
      if (VirtHistory const* h = owner->GetHistory()) {
        PtrTAry<DuFace> held;
        // Faces held by the history keep their parts in use, so these are not dropped while only
        // hidden faces need them.
        h->GetHiddenFaces(held);
        for (DuFace const* f : held) count(f);
      }
    }
    // 2. Each part maps to the lowest-indexed part equal to it (-1: unused). A chained hash set
    // over the representatives, each chain searched from its most recent entry. Its
    // FindHashPrime(parts) buckets never hold more than twice as many entries, so it never grows.
    ObjPartHhFunc const hash(PartAll);
    TAry<int> rep(np, true, -1);
    TAry<int> chain(np, true, -1);
    int const buckets = FindHashPrime(np);
    TAry<int> heads(buckets, true, -1);
    for (int p = 0; p < np; ++p) {
      if (used.data[p] == 0) continue;
      // Hash and comparison use the same mask, so a part is searched only in the bucket where an
      // equal one would be.
      unsigned const b = hash.Hash(&parts.data[p], buckets);
      int found = -1;
      for (int q = heads.data[b]; q != -1 && found == -1; q = chain.data[q])
        if (Compatible(parts.data[q], parts.data[p], PartAll)) found = q;
      if (found != -1) {
        rep.data[p] = found;
        continue;
      }
      chain.data[p] = heads.data[b];
      heads.data[b] = p;
      rep.data[p] = p;
    }
    // 3. Drop the parts that are not their own representative, keeping the order of the rest;
    // each part's new index. Parts move as raw memory.
    TAry<int> newIndex(np, true, 0);
    int kept = 0;
    for (int p = 0; p < np; ++p) {
      ObjPart* const at = &parts.data[p];
      // With parts A, B, A, C, all in use, rep is 0, 1, 0, 3. A, B and C move to 0, 1 and 2, and
      // the loop after the move gives the second A index 0.
      if (rep.data[p] == p) {
        newIndex.data[p] = kept;
        // kept is below p here, so the target slot was already moved away or destroyed and nothing
        // live is overwritten.
        if (kept != p)
          std::memcpy(static_cast<void*>(&parts.data[kept]), static_cast<void*>(at),
                      sizeof(ObjPart));
        ++kept;
      } else {
        at->~ObjPart();
      }
    }
    // Dropped parts are already destroyed and the others live on in their new places, so only the
    // count may change here, without running destructors.
    parts.SetCount(kept);
    for (int p = 0; p < np; ++p)
      if (rep.data[p] >= 0 && rep.data[p] != p) newIndex.data[p] = newIndex.data[rep.data[p]];
    // An id of a dropped unused part (only removed faces carry one) becomes 0.
    if (kept == 0) {
      partIds.Flush();
      parts.AddNew();
    } else if (kept == 1) {
      // With one part left, GetFacePart returns 0 without any ids.
      partIds.Flush();
    } else {
      for (int& id : partIds) {
        int const old = ClampPart(id, np);
        id = rep.data[old] >= 0 ? newIndex.data[old] : 0;
      }
    }
  }
  // Also reached with fewer than two parts: coordinates are kept as long as at least one part has
  // a texture.
  for (ObjPart const& p : parts)
    if (p.texture) return;
  tcs.Dealloc();
  tcIdx.Dealloc();
}

void ObjParts::Invariant(bool) const {}

void ObjParts::MergeTxtCoords(float) {}

// ---- CopyTextures.

void CopyTextures::operator()(ObjParts* layer) {
  if (!layer) return;
  for (ObjPart& p : layer->parts) {
    TxtInfo* const source = p.texture;
    if (!source) continue;
    uintptr_t const key = reinterpret_cast<uintptr_t>(source);
    TxtInfo* clone;
    // Clones are found by the source's address, so parts sharing a texture share its clone, across
    // several layers handed to the same object too.
    if (auto const* node = m_clones.Find(key)) {
      clone = node->value.clone.Get();
    } else {
      Clone c;
      c.source = source;
      c.clone = source->Clone(TxtInfoCloneFlags());
      m_clones.Add(key, c);
      clone = c.clone.Get();
    }
    p.SetTexture(clone);
  }
}

// ---- Property functions.

PartMask GetCompatibleMask(ObjPart const& a, ObjPart const& b) {
  if (&a == &b) return PartMask(PartAll);
  unsigned m = 0;
  // Textures match by identity; two textures with the same content count as different.
  if (a.texture == b.texture) m |= PartTexture;
  if (a.lightmap == b.lightmap) m |= PartLightmap;
  if (a.bumpmap == b.bumpmap) m |= PartBumpmap;
  DuMat const& x = a.mat;
  DuMat const& y = b.mat;
  bool const xd = x.mask.Has(MatDiffuse), yd = y.mask.Has(MatDiffuse);
  // Color and opacity depend on one mask bit: both match if neither part sets it, and neither
  // matches if only one does.
  if (!xd && !yd) {
    m |= PartDiffuse | PartOpacity;
  } else if (xd && yd) {
    if (SameRgb(x.diffuse, y.diffuse)) m |= PartDiffuse;
    if (x.diffuse.a == y.diffuse.a) m |= PartOpacity;
  }
  auto field = [&](MatMaskValEnum bit, bool equal, _PartMask part) {
    bool const xs = x.mask.Has(bit), ys = y.mask.Has(bit);
    // Two unset values match whatever they hold; a set one does not match an unset one.
    if (xs == ys && (!xs || equal)) m |= part;
  };
  field(MatAmbient, x.ambient == y.ambient, PartAmbient);
  field(MatSpecular, x.specular == y.specular, PartSpecular);
  field(MatShininess, x.shininess == y.shininess, PartShininess);
  if (a.clientTag == b.clientTag && a.clientFlag == b.clientFlag) m |= PartTag;
  if (a.mapping == b.mapping || (a.mapping && b.mapping && a.mapping->IsEqual(b.mapping)))
    m |= PartMapping;
  if (a.name == b.name) m |= PartName;
  return PartMask(static_cast<uint16_t>(m));
}

bool Compatible(ObjPart const& a, ObjPart const& b, PartMask const& mask) {
  if (&a == &b) return true;
  // An empty mask matches nothing except the same part.
  if (mask.IsEmpty()) return false;
  return GetCompatibleMask(a, b).Has(mask);
}

void CopyPropsToFrom(ObjPart& dst, ObjPart const& src, PartMask const& mask) {
  // For the same part, deleting the mapping first would destroy the source, hence the second test.
  if (mask.Has(PartMapping) && &src != &dst) {
    IProjMapping* const copy = CloneOf(src.mapping);  // may throw: nothing changed yet
    delete dst.mapping;
    dst.mapping = copy;
  }
  // Unlike SetTexture, Hold neither rescales nor deletes the mapping, which is governed by its own
  // mask bit.
  if (mask.Has(PartTexture)) Hold(dst.texture, src.texture);
  if (mask.Has(PartLightmap)) Hold(dst.lightmap, src.lightmap);
  if (mask.Has(PartBumpmap)) Hold(dst.bumpmap, src.bumpmap);
  if (mask.Has(PartTag)) {
    dst.clientTag = src.clientTag;
    dst.clientFlag = src.clientFlag;
  }
  if (mask.Has(PartName)) dst.name = src.name;
  if (mask.Has(PartAmbient)) TakeMatField(dst.mat, src.mat, MatAmbient);
  if (mask.Has(PartSpecular)) TakeMatField(dst.mat, src.mat, MatSpecular);
  if (mask.Has(PartShininess)) TakeMatField(dst.mat, src.mat, MatShininess);
  if (mask.Any(PartMask(static_cast<uint16_t>(PartDiffuse | PartOpacity)))) {
    if (!src.mat.mask.Has(MatDiffuse)) {
      dst.mat.mask.Clear(MatDiffuse);
    } else {
      // Color and opacity share one value, so the half not asked for comes from dst, or from the
      // default if dst has none. With only PartOpacity set, r, g and b stay and a is taken from
      // src.
      FColor c = dst.mat.mask.Has(MatDiffuse) ? dst.mat.diffuse : DuMat::dflt.diffuse;
      if (mask.Has(PartDiffuse))
        c.r = src.mat.diffuse.r, c.g = src.mat.diffuse.g, c.b = src.mat.diffuse.b;
      if (mask.Has(PartOpacity)) c.a = src.mat.diffuse.a;
      dst.mat.diffuse = c;
      dst.mat.mask.Set(MatDiffuse);
    }
  }
}

PartMask MatMaskToPartMask(QFlags<MatMaskValEnum, unsigned char> const& m) {
  // Fixed at compile time: no first-use construction, no lock.
  static constexpr struct {
    MatMaskValEnum mat;
    _PartMask part;
  } kTable[] = {{MatDiffuse, PartDiffuse},
                {MatOpacity, PartOpacity},
                {MatAmbient, PartAmbient},
                {MatSpecular, PartSpecular},
                {MatShininess, PartShininess}};
  unsigned out = 0;
  for (auto const& e : kTable)
    if (m.Has(e.mat)) out |= e.part;
  return PartMask(static_cast<uint16_t>(out));
}

unsigned ObjPartHhFunc::Hash(ObjPart const* part, int buckets) const {
  uint32_t h = 0;
  DuMat const& m = part->mat;
  if (mask.Any(PartMask(PartMaterial))) {
    if (m.mask.Has(MatDiffuse)) h = detail::PackColorBits(m.diffuse);
    // Rotates the hash left by 15 bits before mixing in the next color, so the same colors in
    // swapped roles tend to give different values.
    if (m.mask.Has(MatSpecular)) h = (h << 15) ^ (h >> 17) ^ detail::PackColorBits(m.specular);
    if (m.mask.Has(MatAmbient)) h = (h << 15) ^ (h >> 17) ^ detail::PackColorBits(m.ambient);
  }
  if (mask.Has(PartTexture)) h ^= LowBits(part->texture) << 31;
  if (mask.Has(PartLightmap)) h ^= LowBits(part->lightmap) << 30;
  if (mask.Has(PartBumpmap)) h ^= LowBits(part->bumpmap) << 29;
  if (mask.Has(PartTag)) h ^= static_cast<uint32_t>(part->clientTag);
  if (mask.Has(PartMapping) && part->mapping) {
    // Only the size goes in, not the address, because separate mapping objects can be equal by
    // IsEqual and must then hash alike.
    IPoint const s = part->mapping->GetSize();
    uint32_t const w = static_cast<uint32_t>(s.x), hh = static_cast<uint32_t>(s.y);
    h ^= w * w + hh * hh;
  }
  if (mask.Has(PartName)) {
    char const* c = part->name.GetChars();
    // The signed char cast makes the result the same on platforms where plain char is unsigned.
    for (int i = 0, n = part->name.GetLength(); i < n; ++i)
      h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c[i])));
  }
  // Without a positive bucket count the full hash is returned.
  return buckets > 0 ? h % static_cast<unsigned>(buckets) : h;
}

}  // namespace orv
