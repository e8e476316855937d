// The simp writers: one mesh object with its blocks in a fixed order, point clouds, the
// material and parts blocks.
#include <orv/meshproc/simpwrite.h>

#include <orv/core/errorx.h>
#include <orv/core/pathutil.h>
#include <orv/core/safesave.h>
#include <orv/core/strmap.h>
#include <orv/core/warnings.h>
#include <orv/mesh/strips.h>

#include "textwriter.h"

#include <cmath>
#include <fstream>
#include <ostream>

namespace orv {

SimpTxtNameCB::~SimpTxtNameCB() = default;

SimpWriteOpts::~SimpWriteOpts() = default;

int PackColor(FVector const& color) {
  auto byte = [](float c) -> uint32_t {
    if (!(c > 0.0f)) return 0;  // NaN and values up to 0
    if (c >= 1.0f) return 255;
    return static_cast<uint32_t>(std::lround(c * 255.0f));
  };
  uint32_t const packed = 0xFF000000u | byte(color.z) << 16 | byte(color.y) << 8 | byte(color.x);
  return static_cast<int>(packed);
}

void WriteSimpSeparator(std::ostream& out, SimpSeparator& state) {
  std::streamoff const pos = out.tellp();
  if (pos >= 0 && pos - state.lastBreak > detail::SimpItemBlock::kWrap) {
    out.put('\n');
    state.lastBreak = pos;
  } else {
    out.put(state.separator);
  }
}

namespace {

using detail::SimpItemBlock;
using detail::SimpTextWriter;

// One call of a writer: the output, the options and the count of characters that had to be
// replaced so that the text stays readable.
struct WriteContext {
  SimpTextWriter& w;
  SimpWriteOpts const& opts;
  int replaced = 0;

  // A line of free text (a name, a property): a "\n", and a "\r" that would end up right
  // before the line break, become blanks, and in a key a "=" becomes "_", so that the text
  // reads back as one line and one key.
  void FreeText(strptr text, bool key) {
    for (int i = 0; i < text.length; ++i) {
      char c = text.chars[i];
      bool const last = i + 1 == text.length;
      if (c == '\n' || (c == '\r' && last && !key)) {
        c = ' ';
        ++replaced;
      } else if (key && c == '=') {
        c = '_';
        ++replaced;
      }
      w.Char(c);
    }
  }
  // Adds the warning when anything was replaced.
  void Report() const {
    if (replaced == 0) return;
    cstring text("WriteSimpFile: ");
    text << replaced << " line breaks or '=' in names and properties were written as blanks or '_'";
    AddWarning(text, true);
  }
};

template <class T>
void WriteItems(SimpTextWriter& w, aryptr<T> items) {
  SimpItemBlock block(w, items.count);
  for (T const& v : items) block.Item(v);
  block.End();
}

// The count and a newline, then every colour packed, each followed by a newline once the
// position is more than 60 characters past the last break, else by a blank; a newline at the end.
void WriteColors(SimpTextWriter& w, aryptr<FVector> colors) {
  w.Int(colors.count);
  w.Char('\n');
  int64_t last = w.Pos();
  for (FVector const& c : colors) {
    w.Int(PackColor(c));
    int64_t const p = w.Pos();
    if (p - last > SimpItemBlock::kWrap) {
      w.Char('\n');
      last = p;
    } else {
      w.Char(' ');
    }
  }
  w.Char('\n');
}

void WriteRGBA(SimpTextWriter& w, char const* tag, FColor const& c) {
  w.Text(tag);
  w.Char(' '), w.Float(c.r), w.Char(' '), w.Float(c.g), w.Char(' '), w.Float(c.b);
  w.Char(' '), w.Float(c.a), w.Char('\n');
}

void WriteMaterial(SimpTextWriter& w, DuMat const* mat) {
  if (mat != nullptr) {
    if (mat->mask & MatAmbient) WriteRGBA(w, "RGBA_ambient", mat->ambient);
    if (mat->mask & MatDiffuse) WriteRGBA(w, "RGBA_diffuse", mat->diffuse);
    if (mat->mask & MatSpecular) WriteRGBA(w, "RGBA_specular", mat->specular);
    if (mat->mask & MatShininess) {
      w.Text("shininess ");
      w.Int(mat->shininess);
      w.Char('\n');
    }
  }
  w.Line("done");
}

// The name stored for a texture: the callback's, else the texture's own (all its characters);
// a null view when the callback asks for a generated one.
strptr TextureName(WriteContext const& cx, DuTrans* object, TxtInfo* texture) {
  if (cx.opts.txtNameCB != nullptr) {
    char const* name = cx.opts.txtNameCB->GetName(object, texture);
    return name != nullptr ? strptr(name) : strptr();
  }
  cstring const& own = texture->GetName();
  return strptr(own.GetChars(), own.GetLength());
}

void WriteNameLine(WriteContext& cx, strptr name) {
  cx.FreeText(name, false);
  cx.w.Char('\n');
}

void WriteGeneratedName(WriteContext& cx, int number) {
  cstring file("tmp");
  file << number << cx.opts.txtSuffix;
  WriteNameLine(cx, DirFileJoin(cx.opts.txtDir, file));
}

void WriteParts(WriteContext& cx, DuTrans* object) {
  SimpTextWriter& w = cx.w;
  w.Line("-1 ### parts");
  w.Int(object->parts.count);
  w.Char('\n');
  for (int i = 0; i < object->parts.count; ++i) {
    ObjPart const& part = object->parts[i];
    if (!part.mat.mask.IsEmpty()) {
      w.Line("-1 ### part material");
      WriteMaterial(w, &part.mat);
    }
    if (part.texture != nullptr) {
      w.Line("-1 ### (string) texture filename");
      strptr const name = TextureName(cx, object, part.texture);
      if (name.chars == nullptr)
        WriteGeneratedName(cx, i);
      else
        WriteNameLine(cx, name);
    }
    w.Text("end part #");
    w.Int(i);
    w.Char('\n');
  }
}

// The part of f when it names one of the parts, else -1.
int PartOf(DuTrans const* object, DuFace const* f) {
  int const p = object->GetFacePart(f);
  return p >= 0 && p < object->parts.count ? p : -1;
}

// Faces that are no part of the visible surface.
bool Unwritten(DuFace const* f) { return (f->flags & (kDuHidden | kDuRemoved)) != 0; }

void WriteFaces(SimpTextWriter& w, DuTrans* object, bool strips) {
  if (strips) {
    w.Line("-1 ### (a,b,c,d...-1) triangle strips");
    TAry<int> all, one;
    {
      // Attributes are not compared: the file holds no per-face block here.
      DuStripifier s(static_cast<DuTriang*>(object));
      s.ClearFlags(1);
      s.Stripify(0);
      for (DuFace* f = object->faceList; f != nullptr; f = f->next) {
        if (!s.IsHead(f)) continue;
        s.GetStripIndices(f, one);
        for (int v : one) all.Add(v);
        all.Add(-1);
      }
    }
    WriteItems<int>(w, all);
    return;
  }
  w.Line("-1 ### (a,b,c) vertex indices");
  PtrTAry<DuFace> byIndex;
  object->GetIndFaceList(byIndex);
  SimpItemBlock block(w, byIndex.count);
  for (DuFace* f : byIndex) {
    if (f == nullptr || Unwritten(f))
      block.Item(IVector(-1, -1, -1));
    else
      block.Item(IVector(f->vert[0]->index, f->vert[1]->index, f->vert[2]->index));
  }
  block.End();
}

void WriteObject(WriteContext& cx, DuTrans* object) {
  SimpTextWriter& w = cx.w;
  bool perFace = false;  // a block keyed by face index was written: faces as triples

  w.Line("-1 ### (x,y,z) 3d coordinates");
  WriteItems<FVector>(w, object->coords);
  if (object->tcs.count != 0) {
    w.Line("-1 ### (x,y) texture coordinates");
    WriteItems<FPoint>(w, object->tcs);
  }
  if (object->partIds.count != 0) {
    w.Line("-1 ### (i) material ids");
    WriteItems<int>(w, object->partIds);
    perFace = true;
  }
  if (object->tcIdx.count != 0) {
    for (DuFace* f = object->faceList; f != nullptr; f = f->next) {
      int const p = PartOf(object, f);
      if ((p < 0 || object->parts[p].texture == nullptr) && f->index >= 0 &&
          f->index < object->tcIdx.count)
        object->tcIdx[f->index] = IVector(-1, -1, -1);
    }
    w.Line("-1 ### (a,b,c) per-face texture coordinate indices");
    WriteItems<IVector>(w, object->tcIdx);
    perFace = true;
  }

  if (object->parts.count == 1) {
    ObjPart const& part = object->parts[0];
    if (!part.mat.mask.IsEmpty()) {
      w.Line("-1 ### overall material");
      WriteMaterial(w, &part.mat);
    }
    if (part.texture != nullptr) {
      w.Line("-1 ### (string) texture filename");
      strptr const name = TextureName(cx, object, part.texture);
      if (name.chars == nullptr || name.length == 0)
        WriteGeneratedName(cx, 0);
      else
        WriteNameLine(cx, name);
    }
  } else {
    WriteParts(cx, object);
  }

  float const crease = std::isnan(object->creaseAngle) ? 0.0f : object->creaseAngle;
  if (crease == 0.0f && object->smoothIds.count == 0) {
    w.Line("-1 ### is flat shaded");
  } else {
    object->ComputeNorms(false);
    w.Line("-1 ### (x,y,z) normal vectors");
    WriteItems<FVector>(w, object->normals);
    if (object->normIdx.count != 0) {
      w.Line("-1 ### (a,b,c) per-face normal indices");
      WriteItems<IVector>(w, object->normIdx);
      perFace = true;
    }
    if (object->smoothIds.count != 0) {
      w.Line("-1 ### (smoothid) smoothing group triangles");
      WriteItems<int>(w, object->smoothIds);
      perFace = true;
    }
    // Also for 180 (per-vertex normals): a file without the line reads back with the default
    // crease of 60 degrees.
    w.Line("-1 ### crease angle");
    w.Float(object->creaseAngle);
    w.Char('\n');
  }

  if (object->vertColors.count != 0) {
    w.Line("-1 ### (b<<16|g<<8|r) vertex colors");
    WriteColors(w, object->vertColors);
  }
  if (object->faceColors.count != 0) {
    w.Line("-1 ### (b<<16|g<<8|r) face colors");
    WriteColors(w, object->faceColors);
    perFace = true;
  }
  if (object->properties.GetCount() != 0) {
    w.Line("-1 ### object properties");
    w.Int(object->properties.GetCount());
    w.Char('\n');
    for (StrMap<cstring>::Iter it(object->properties); !it.AtEnd(); it.Next()) {
      cx.FreeText(it.GetKey(), true);
      w.Char('=');
      cx.FreeText(*it.GetValue(), false);
      w.Char('\n');
    }
  }

  char const* const suffix = object->nVerts > 0 ? " with triangulation" : "";
  bool faces = true;
  if (object->IsPointSet()) {
    w.Text("-1 ### is a point set");
    w.Line(suffix);
    faces = *suffix != '\0';
  } else if (object->IsLineSegs()) {
    w.Text("-1 ### is a line segment set");
    w.Line(suffix);
    WriteItems<int>(w, object->lineSegs);
    faces = *suffix != '\0';
  } else if (object->IsLineSet()) {
    w.Text("-1 ### is a line set");
    w.Line(suffix);
    faces = *suffix != '\0';
  }
  if (faces) WriteFaces(w, object, cx.opts.writeStrips && !perFace);
  w.Char('\n');
}

void CheckStream(SimpTextWriter& w, char const* message) {
  if (!w.Flush()) throw ErrorX(message);
}

template <class P>
void WriteCloudOf(std::ostream& out, aryptr<P> points) {
  SimpTextWriter w(out);
  w.Line("-1 ### (x,y,z) 3d coordinates");
  SimpItemBlock block(w, points.count);
  for (P const& p : points) block.Item(FVector(p.x, p.y, 0.0f));
  block.End();
  w.Line("-1 ### is a point set");
  CheckStream(w, "WriteCloud: the stream failed");
}

}  // namespace

void WriteSimpMaterial(std::ostream& out, DuMat const* mat) {
  SimpTextWriter w(out);
  WriteMaterial(w, mat);
  w.Flush();
}

void WriteSimpParts(std::ostream& out, DuTrans* object, SimpWriteOpts const& opts) {
  if (object == nullptr) return;
  SimpTextWriter w(out);
  WriteContext cx{w, opts};
  WriteParts(cx, object);
  w.Flush();
  cx.Report();
}

void WriteSimpFile(std::ostream& out, DuTrans* object, SimpWriteOpts const& opts) {
  if (object == nullptr) throw ErrorX("WriteSimpFile: no object");
  SimpTextWriter w(out);
  WriteContext cx{w, opts};
  WriteObject(cx, object);
  CheckStream(w, "WriteSimpFile: the stream failed");
  cx.Report();
}

void WriteSimpFile(strptr path, DuTrans* object, SimpWriteOpts const& opts) {
  if (object == nullptr) throw ErrorX("WriteSimpFile: no object");
  cstring const target(path);
  SimpWriteOpts local = opts;
  if (local.txtDir.IsEmpty()) local.txtDir = cstring(GetFilePath(target));
  auto fail = [&target]() { return ErrorX(FormatMsg("Cannot write file %1", target)); };
  TempSaveFile save(target);
  cstring temp = save.SaveToName();
  temp.Replace("\\", "/");
  {
    std::ofstream f(temp.GetChars(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!f) throw fail();
    WriteSimpFile(f, object, local);
    f.close();
    if (f.fail()) throw fail();
  }
  // Until Finish succeeds the target keeps its old contents; the destructor removes the rest.
  if (!save.Finish()) throw fail();
}

void WriteCloud(std::ostream& out, aryptr<FPoint> points) { WriteCloudOf(out, points); }

void WriteCloud(std::ostream& out, aryptr<FVector> points) {
  SimpTextWriter w(out);
  w.Line("-1 ### (x,y,z) 3d coordinates");
  WriteItems<FVector>(w, points);
  w.Line("-1 ### is a point set");
  CheckStream(w, "WriteCloud: the stream failed");
}

}  // namespace orv
