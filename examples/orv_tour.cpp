// A first tour of orv_coredll, run as `orv_tour <data directory>` (./run demo does so):
//  1. counts the words of data/words.txt with the token parser and a string map;
//  2. codes the text's bytes with the Huffman histogram coder and decodes them back;
//  3. reads data/points.txt, finds its principal axes and fits a plane to it;
//  4. cuts an L-shaped polygon into triangles by ear clipping;
//  5. evaluates an expression typed as text.
#include <orv/core.h>
#include <orv/geometry.h>
#include <orv/textformats.h>

#include <cstdio>

namespace {

void CountWords(orv::cstring const& text) {
  orv::TokenParser tp;
  orv::cstring ops[] = {".", ",", ":", ";"};
  tp.SetOps(orv::aryptr<orv::cstring>(ops, 4), orv::aryptr<int>());
  tp.Set(text, 0);
  orv::StrMap<int> counts(false);  // case-insensitive keys
  int words = 0;
  for (tp.NextToken(); !(tp.kind & orv::TokEnd); tp.NextToken()) {
    if (!(tp.kind & orv::TokIdent)) continue;
    ++*counts.Add(tp.tokText);
    ++words;
  }
  // The most frequent words: sort the counts, carrying the words along.
  orv::TAry<int> freq;
  orv::TAry<orv::cstring> names;
  for (orv::StrMap<int>::Iter it(counts); !it.AtEnd(); it.Next()) {
    freq.Add(-*static_cast<int*>(it.GetValue()));
    names.Add(it.GetKey());
  }
  orv::CoSort(freq, names);
  std::printf("words: %d, distinct: %d; most frequent:", words, freq.count);
  for (int i = 0; i < 5 && i < freq.count; ++i)
    std::printf(" %s (%d)", static_cast<char const*>(names[i]), -freq[i]);
  std::printf("\n");
}

void CodeBytes(orv::cstring const& text) {
  orv::TAry<int> bytes;
  for (int i = 0; i < text.GetLength(); ++i) bytes.Add(static_cast<unsigned char>(text[i]));
  orv::BitStream stream;
  orv::HistogramEncoder enc(4, false, true);
  enc.Encode(bytes);
  enc.WriteHeader(stream);
  for (int v : bytes) enc.WriteNext(stream, v);
  int const bits = stream.GetStreamPos();
  stream.Reset(orv::ReadMode);
  orv::HistogramDecoder dec(true);
  dec.ReadHeader(stream);
  int same = 0;
  for (int v : bytes) same += dec.ReadNext() == v;
  std::printf("huffman: %d bytes in %d bits (%.2f bits per byte), %d of %d decoded back\n",
              bytes.count, bits, bits / double(bytes.count), same, bytes.count);
}

void FitPoints(orv::cstring const& text) {
  orv::ParserBase p;
  p.comments.SetLanguage(orv::CommentInfo::LangHash);
  p.Set(text, 0);
  orv::TAry<orv::FVector> points;
  for (p.SkipWs(); p.PeekChar() >= 0; p.SkipWs()) {
    float x, y, z;
    p >> x >> y >> z;
    points.Add(orv::FVector(x, y, z));
  }
  orv::Tensor cov = orv::Tensor::Inertia(points);
  orv::DVector axes[3], lambda;
  cov.EigenSystem(axes, &lambda);
  orv::cstring line;
  line << "points: " << points.count << "; variances " << lambda << "; flattest axis " << axes[0];
  std::printf("%s\n", static_cast<char const*>(line));
  orv::FitPlane plane;
  if (plane.Compute(points)) {
    orv::cstring n;
    n << "plane normal " << plane.normal;
    std::printf("%s\n", static_cast<char const*>(n));
  }
}

void CutPolygon() {
  orv::FPoint ring[] = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  orv::TAry<orv::IVector> tris;
  orv::TriangulatePolygon(orv::aryptr<orv::FPoint>(ring, 6), tris);
  std::printf("ear clipping: %d corners give %d triangles:", 6, tris.count);
  for (orv::IVector const& t : tris) std::printf(" (%d %d %d)", t.a, t.b, t.c);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  orv::cstring dir = argc > 1 ? argv[1] : "data";
  try {
    CountWords(orv::FileToStringX(orv::DirFileJoin(dir, "words.txt")));
    CodeBytes(orv::FileToStringX(orv::DirFileJoin(dir, "words.txt")));
    FitPoints(orv::FileToStringX(orv::DirFileJoin(dir, "points.txt")));
    CutPolygon();
    double v = 0;
    if (EvalDouble("2 * (3 + 4) ^ 2 - 1 / 4", v)) std::printf("2 * (3 + 4) ^ 2 - 1 / 4 = %g\n", v);
  } catch (orv::ErrorX const& e) {
    orv::cstring msg;
    msg << e;
    std::fprintf(stderr, "orv_tour: %s\n", static_cast<char const*>(msg));
    return 1;
  }
  return 0;
}
