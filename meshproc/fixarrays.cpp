// Property-array repairs: fitting arrays to the index spans, clamping indices and colours, the
// wrapping flags of textures, and empty histories, each reported by one message.
#include <orv/meshproc/fixarrays.h>

#include <orv/core/errorx.h>
#include <orv/core/warnings.h>
#include <orv/mesh/history.h>
#include <orv/mesh/propspan.h>

#include <cmath>
#include <vector>

namespace orv {

// Repairs the property arrays, materials, texture flags and history of meshes in place, and
// reports what it changed. FixArrays does most of the work: it replaces NaNs, fits arrays to the
// vertex and face spans, and only then clamps the indices that point into them. FixBadParts,
// FixWrapping and FixHistory are separate passes that also accept null meshes. The passes count
// their changes, and the helpers stay silent on a count of zero. Messages end up here and become a
// warning when verbose, or else a log line if logging is on.
void ReportFix(bool verbose, cstring const& text) {
  if (verbose) {
    AddWarning(strptr(text), true);
  } else if (LogEnabledQ()) {
    cstring& entry = lock_log();
    entry << text << "\r\n";
    unlock_log(entry);
  }
}

namespace {

// Makes the array exactly n long, padding with zero or dropping the tail; a negative n counts as
// 0. Going from 5 to 8 normals reports "Normals were padded from 5 to 8 elements.", and an equal
// length reports nothing.
template <class T>
void Fit(TAry<T>& array, int n, strptr name, bool verbose, T const& zero) {
  if (n < 0) n = 0;
  int const old = array.count;
  if (old == n) return;
  cstring text;
  text << name;
  if (old < n) {
    array.AbsReserve(n);
    while (array.count < n) array.qAdd(zero);
    text << " were padded from ";
  } else {
    array.SetCount(n);
    text << " were shrunk from ";
  }
  text << old << " to " << n << " elements.";
  ReportFix(verbose, text);
}

void ReportCount(bool verbose, int count, char const* what) {
  if (count == 0) return;
  cstring text;
  text << count << what;
  ReportFix(verbose, text);
}

// Puts the count in place of each %1, so a count of 3 turns "Fixed %1 bad" into "Fixed 3 bad".
void ReportPercent(bool verbose, int count, char const* pattern) {
  if (count == 0) return;
  cstring number;
  number << count;
  cstring text;
  for (char const* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == '1') {
      text << number;
      ++p;
    } else {
      text << *p;
    }
  }
  ReportFix(verbose, text);
}

// Only NaN is replaced; infinities pass through unchanged. The result is summed per component, so
// one vector can add 3.
int FixNan(float& v) {
  if (!std::isnan(v)) return 0;
  v = 0;
  return 1;
}
int FixNans(TAry<FVector>& a) {
  int fixed = 0;
  for (FVector& v : a) fixed += FixNan(v.x) + FixNan(v.y) + FixNan(v.z);
  return fixed;
}
int FixNans(TAry<FPoint>& a) {
  int fixed = 0;
  for (FPoint& v : a) fixed += FixNan(v.x) + FixNan(v.y);
  return fixed;
}

bool AnyTexture(ObjParts const& p) {
  for (ObjPart const& part : p.parts)
    if (part.texture) return true;
  return false;
}

// A power of two has a single bit set: 8 & 7 is 0, but 6 & 5 is 4. Zero is refused, which matters
// for textures without an image.
bool PowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Clamps the three indices of each triple to [0, n); the number changed.
int ClampTriple(IVector& t, int n) {
  int changed = 0;
  for (int* i : {&t.a, &t.b, &t.c}) {
    int const was = *i;
    ClampIndex(*i, n);
    if (*i != was) ++changed;
  }
  return changed;
}

}  // namespace

void FitArrayLength(TAry<int>& array, int n, strptr name, bool verbose) {
  Fit(array, n, name, verbose, 0);
}
void FitArrayLength(TAry<FVector>& array, int n, strptr name, bool verbose) {
  Fit(array, n, name, verbose, FVector(0, 0, 0));
}
void FitArrayLength(TAry<FPoint>& array, int n, strptr name, bool verbose) {
  Fit(array, n, name, verbose, FPoint(0, 0));
}

// Counts the colour once, however many of its channels were out of range.
int ClampColor01(FColor& c) {
  FColor const was = c;  // a NaN channel compares unequal to its clamp, so it counts
  c.r = Clamp01(c.r), c.g = Clamp01(c.g), c.b = Clamp01(c.b), c.a = Clamp01(c.a);
  return was != c ? 1 : 0;
}

// With n = 4, 7 becomes 3 and -2 becomes 0. The upper test must come first: for n = 0 it yields
// -1, which the second test lifts to 0. That 0 is still no valid index, so callers have to deal
// with empty arrays themselves.
void ClampIndex(int& i, int n) {
  if (i >= n) i = n - 1;
  if (i < 0) i = 0;
}

bool SetColorIfDiffers(FColor& target, FColor const& value) {
  if (target == value) return false;
  target = value;
  return true;
}

bool SetIntIfDiffers(int& target, int const& value) {
  if (target == value) return false;
  target = value;
  return true;
}

void FixArrays(DuTrans* mesh, bool verbose) {
  if (!mesh) return;
  // Created before the spans are measured and kept in scope until the last array is done.
  HistMaxPos full(mesh->GetHistory());
  int const vspan = VertPropSpan(*mesh);
  int const fspan = FacePropSpan(*mesh);
  // An empty optional array means the property is absent, so it is not padded into existence.
  if (mesh->smoothIds.count != 0) FitArrayLength(mesh->smoothIds, fspan, "Smooth IDs", verbose);
  ReportCount(verbose, FixNans(mesh->coords), " invalid (NAN) floating-point numbers were fixed.");
  ReportCount(verbose, FixNans(mesh->tcs), " invalid (NAN) floating-point numbers were fixed.");
  FitArrayLength(mesh->coords, vspan, "Coordinates", verbose);
  // Only without per-corner indices does entry i belong to vertex i; an indexed array may have any
  // length.
  if (mesh->tcs.count != 0 && mesh->tcIdx.count == 0)
    FitArrayLength(mesh->tcs, vspan, "Texture Coordinates", verbose);
  if (mesh->normsValid) {
    ReportCount(verbose, FixNans(mesh->normals),
                " invalid (NAN) floating-point numbers were fixed.");
    // Empty normals are flat shading, not normals to pad.
    if (mesh->normIdx.count == 0 && mesh->normals.count != 0)
      FitArrayLength(mesh->normals, vspan, "Normals", verbose);
  }
  if (mesh->vertColors.count != 0)
    FitArrayLength(mesh->vertColors, vspan, "Per-Vertex Colors", verbose);
  if (mesh->faceColors.count != 0)
    FitArrayLength(mesh->faceColors, fspan, "Per-Face Colors", verbose);
  int const numParts = mesh->parts.count;
  // Several parts need an id for each face, and padded faces fall to part 0. With one part or none
  // the ids carry no information, so the clamping below sees only meshes with at least two parts.
  if (numParts > 1) {
    FitArrayLength(mesh->partIds, fspan, "Material IDs", verbose);
  } else if (mesh->partIds.count != 0) {
    ReportFix(verbose, "Material IDs were removed because there is only one part");
    mesh->partIds.Flush();
  }
  {
    int fixed = 0;
    for (int& id : mesh->partIds) {
      int const was = id;
      ClampIndex(id, numParts);
      if (id != was) ++fixed;
    }
    ReportCount(verbose, fixed, " invalid material IDs were fixed");
  }
  if (mesh->normsValid && mesh->normIdx.count != 0) {
    int fixed = 0;
    if (mesh->normals.count == 0) {
      // Triples into no normals cannot be mended: drop them, the normals are computed again.
      fixed = 3 * mesh->normIdx.count;
      mesh->normIdx.Dealloc();
      mesh->normsValid = false;
    } else {
      for (IVector& t : mesh->normIdx) fixed += ClampTriple(t, mesh->normals.count);
    }
    ReportCount(verbose, fixed, " invalid per-corner normal indices were fixed");
  }
  if (mesh->tcIdx.count != 0) {
    int fixed = 0;
    bool const none = mesh->tcs.count == 0;
    for (int i = 0; i < mesh->tcIdx.count; ++i) {
      int const part = mesh->partIds.count == 0  ? 0
                       : i < mesh->partIds.count ? mesh->partIds.data[i]
                                                 : 0;
      // Triples of faces whose part has no texture are left as they are, even if out of range.
      if (part < 0 || part >= numParts || !mesh->parts.data[part].texture) continue;
      if (none) {
        fixed += 3;
        continue;
      }
      fixed += ClampTriple(mesh->tcIdx.data[i], mesh->tcs.count);
    }
    // Textured triples into no coordinates cannot be mended: the triples go.
    if (none && fixed != 0) mesh->tcIdx.Dealloc();
    ReportCount(verbose, fixed, " invalid per-corner texture coordinate indices were fixed");
  }
  // Without a texture in any part the coordinates serve no purpose, so both arrays are freed.
  if ((mesh->tcs.count != 0 || mesh->tcIdx.count != 0) && !AnyTexture(*mesh)) {
    ReportFix(verbose,
              "Some triangles have texture information, but there are no texture "
              "coordinates");
    mesh->tcs.Dealloc();
    mesh->tcIdx.Dealloc();
  }
}

// A texture is dropped from its part when the mesh has no coordinates at all. Material values are
// checked only where the mask says they are set; shininess is held to 0 to 127, so 200 becomes
// 127.
void FixBadParts(aryptr<DuTrans*> meshes, bool verbose) {
  int removed = 0, changed = 0;
  for (int m = 0; m < meshes.count; ++m) {
    DuTrans* const mesh = meshes[m];
    if (!mesh) continue;
    for (ObjPart& part : mesh->parts) {
      if (mesh->tcs.count == 0 && part.texture) {
        part.SetTexture(nullptr);
        ++removed;
      }
      DuMat& mat = part.mat;
      if (mat.mask.Has(MatDiffuse)) changed += ClampColor01(mat.diffuse);
      if (mat.mask.Has(MatAmbient)) changed += ClampColor01(mat.ambient);
      if (mat.mask.Has(MatSpecular)) changed += ClampColor01(mat.specular);
      if (mat.mask.Has(MatShininess)) {
        int const s = mat.shininess < 0 ? 0 : mat.shininess > 127 ? 127 : mat.shininess;
        if (SetIntIfDiffers(mat.shininess, s)) ++changed;
      }
    }
  }
  ReportPercent(verbose, removed, "Removed %1 textured parts with no texture coordiantes");
  ReportPercent(verbose, changed, "Fixed %1 bad material colors");
}

// Works in three steps: remember and clear the flags of all textures and bump maps, set them again
// where a face needs them, then count the differences. A flag is needed when a face has
// coordinates outside 0 to 1 on an image whose sides are not both powers of two.
void FixWrapping(aryptr<DuTrans*> meshes, bool verbose) {
  // Every distinct texture once, with the flags it had.
  struct Saved {
    TxtInfo* txt;
    int opt4, opt5;
  };
  std::vector<Saved> saved;
  auto save = [&saved](TxtInfo* t) {
    if (!t) return;
    // A texture shared by parts or meshes must be saved once: a second visit would record the
    // cleared flags as the old ones.
    for (Saved const& s : saved)
      if (s.txt == t) return;
    saved.push_back({t, t->params.opt4, t->params.opt5});
    t->params.opt4 = t->params.opt5 = 0;
  };
  for (int m = 0; m < meshes.count; ++m)
    if (meshes[m])
      for (ObjPart& part : meshes[m]->parts) save(part.texture), save(part.bumpmap);
  for (int m = 0; m < meshes.count; ++m) {
    DuTrans* const mesh = meshes[m];
    if (!mesh) continue;
    int const numParts = mesh->parts.count;
    if (numParts == 0) continue;  // no part, no texture
    HistMaxPos full(mesh->GetHistory());
    for (DuFace* f = mesh->faceList; f; f = f->next) {
      int part = 0;
      if (mesh->partIds.count != 0 && f->index >= 0 && f->index < mesh->partIds.count)
        part = mesh->partIds.data[f->index];
      // Faces without a usable part id are treated as belonging to the first part.
      if (part < 0 || part >= numParts) part = 0;
      ObjPart& p = mesh->parts.data[part];
      if (!p.texture) continue;
      Snap const* snap = p.texture->GetSnap();
      // A texture without an image gets size 0, which fails the power-of-two test, so its
      // coordinates are still examined.
      int const w = snap ? snap->width : 0, h = snap ? snap->height : 0;
      if (PowerOfTwo(w) && PowerOfTwo(h)) continue;
      bool outside = false;
      for (int k = 0; k < 3 && !outside; ++k) {
        int tc = -1;
        if (mesh->tcIdx.count != 0) {
          if (f->index < 0 || f->index >= mesh->tcIdx.count) break;
          IVector const& t = mesh->tcIdx.data[f->index];
          tc = k == 0 ? t.a : k == 1 ? t.b : t.c;
        } else {
          tc = f->vert[k]->index;
        }
        if (tc < 0 || tc >= mesh->tcs.count) continue;
        FPoint const& uv = mesh->tcs.data[tc];
        // Written as a negated range test so that a NaN coordinate also counts as outside.
        outside = !(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1);
      }
      if (!outside) continue;
      p.texture->params.opt4 = p.texture->params.opt5 = 1;
      if (p.bumpmap) p.bumpmap->params.opt4 = p.bumpmap->params.opt5 = 1;
    }
  }
  int differ = 0;
  // Comparing with the saved values leaves out flags that were cleared and set again. A texture
  // that had 1 and 1 but needs neither adds 2.
  for (Saved const& s : saved)
    differ += (s.txt->params.opt4 != s.opt4) + (s.txt->params.opt5 != s.opt5);
  ReportCount(verbose, differ, " bad wrapping flags were fixed.");
}

void FixHistory(DuTrans* mesh, bool verbose) {
  if (!mesh) return;
  VirtHistory* const h = mesh->GetHistory();
  // Equal lowest and highest positions mean there is no step to replay. A mesh without faces keeps
  // its history even then.
  if (!h || h->GetMinPos() != h->GetMaxPos() || mesh->nFaces < 1) return;
  mesh->DeleteHistory(nullptr);
  ReportFix(verbose, "Empty history was deleted");
}

}  // namespace orv
