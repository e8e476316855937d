// The text output of the simp and VRML writers: a block buffer in front of a std::ostream,
// numbers formatted in the "C" locale (ints in decimal, floats in their shortest form that reads
// back to the same float), and the item and colour block layouts of the simp format.
//
//   SimpTextWriter w(out);
//   w.Line("-1 ### (x,y,z) 3d coordinates");
//   SimpItemBlock items(w, n);
//   for (...) items.Item(v);
//   items.End();
//   w.Flush();                      // false when the stream failed
#ifndef ORV_MESHPROC_TEXTWRITER_H
#define ORV_MESHPROC_TEXTWRITER_H

#include <orv/core/strptr.h>
#include <orv/geometry/vector.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <iosfwd>

namespace orv::detail {

class SimpTextWriter {
 public:
  explicit SimpTextWriter(std::ostream& out) : m_out(out) {}
  // Flush; failures are for the caller's own Flush to see.
  ~SimpTextWriter();
  SimpTextWriter(SimpTextWriter const&) = delete;
  SimpTextWriter& operator=(SimpTextWriter const&) = delete;

  void Char(char c) {
    Room(1);
    m_buf[m_n++] = c;
  }
  void Text(char const* p, int n);
  void Text(strptr s) { Text(s.chars, s.length); }
  // text and a newline.
  void Line(char const* text) {
    Text(text, static_cast<int>(std::strlen(text)));
    Char('\n');
  }
  void Int(int v) {
    Room(16);
    m_n = static_cast<int>(std::to_chars(m_buf + m_n, m_buf + kSize, v).ptr - m_buf);
  }
  void Float(float v);
  // The components separated by one blank.
  void Vec(FVector const& v) { Float(v.x), Char(' '), Float(v.y), Char(' '), Float(v.z); }
  void Vec(FPoint const& p) { Float(p.x), Char(' '), Float(p.y); }
  void Vec(IVector const& v) { Int(v.a), Char(' '), Int(v.b), Char(' '), Int(v.c); }

  // Characters written through this writer so far: the stream position relative to the start.
  int64_t Pos() const { return m_flushed + m_n; }
  // Hands the buffer to the stream; true when the stream is still good.
  bool Flush();

 private:
  void Room(int n) {
    if (m_n + n > kSize) Flush();
  }

  static constexpr int kSize = 1 << 16;
  std::ostream& m_out;
  int m_n = 0;
  int64_t m_flushed = 0;
  char m_buf[kSize];
};

// An item block: the count and two blanks, then " " + item for every item; after an item a
// newline when the position is more than 60 characters past the last break (that position
// becoming the last break; the first is right after the count's blanks); a newline at the end.
class SimpItemBlock {
 public:
  SimpItemBlock(SimpTextWriter& w, int count) : m_w(w) {
    w.Int(count);
    w.Char(' '), w.Char(' ');
    m_last = w.Pos();
  }
  template <class T>
  void Item(T const& v) {
    m_w.Char(' ');
    Put(v);
    int64_t const p = m_w.Pos();
    if (p - m_last > kWrap) {
      m_w.Char('\n');
      m_last = p;
    }
  }
  void End() { m_w.Char('\n'); }

  static constexpr int kWrap = 60;

 private:
  void Put(int v) { m_w.Int(v); }
  void Put(float v) { m_w.Float(v); }
  template <class V>
  void Put(V const& v) {
    m_w.Vec(v);
  }

  SimpTextWriter& m_w;
  int64_t m_last;
};

}  // namespace orv::detail

#endif  // ORV_MESHPROC_TEXTWRITER_H
