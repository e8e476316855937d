// The text input of the simp reader: lines and numbers taken from a std::istream or a C file,
// with the stream semantics the format relies on (a failed read leaves the input failed, the end
// of the input sets eof), in the "C" locale whatever the process locale, and fast enough for
// files of millions of triangles.
//
//   SimpTextReader in(stream);
//   SimpLine line;
//   while (in.ReadLine(line)) { ... }          // pieces of at most 1023 characters
//   int n;
//   float x;
//   if (in.ReadInt(n) && in.ReadFloat(x)) ...  // white space (line breaks included) skipped
//   in.Finish();                               // unread characters handed back to the stream
//
// The reader pulls blocks of characters into a buffer of its own. From a stream it takes only
// what the stream has buffered already (or one character when it has nothing), so Finish can
// give the unread rest back with sputbackc and the stream stands right after the last character
// used; on a stream that refuses a character back, what was pulled beyond it is lost.
#ifndef ORV_MESHPROC_LINEREADER_H
#define ORV_MESHPROC_LINEREADER_H

#include <orv/core/cstring.h>

#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <streambuf>

namespace orv::detail {

// One line as the format reads it: at most kMax characters, the line break not included.
struct SimpLine {
  static constexpr int kMax = 1023;
  char text[kMax + 1];
  int length = 0;
  // This piece continues a line longer than kMax characters (it is not the line's start).
  bool continued = false;

  SimpLine() { text[0] = '\0'; }
  // True when the text holds word.
  bool Contains(char const* word) const;
  // The line starts with '#' or holds no "-1 ": a comment or data, not a keyword line.
  bool IsKeywordLine() const;
};

// Number scanners over [p, end), without skipping white space: the characters used, 0 when no
// number starts at p (ok false then). ok is also false when the value does not fit; the nearest
// limit is stored. Their grammars are those of SimpTextReader's number reads below.
int ScanInt(char const* p, char const* end, int& v, bool& ok);
int ScanUInt(char const* p, char const* end, unsigned& v, bool& ok);
int ScanFloat(char const* p, char const* end, float& v, bool& ok);

class SimpTextReader {
 public:
  // Reads from the stream's buffer; the stream's state is left alone until Finish.
  explicit SimpTextReader(std::istream& in);
  // Reads from an open C file (the reader owns nothing).
  explicit SimpTextReader(std::FILE* file);
  // Finish.
  ~SimpTextReader();
  SimpTextReader(SimpTextReader const&) = delete;
  SimpTextReader& operator=(SimpTextReader const&) = delete;

  // A read failed (a number that does not parse, the end of the input) or SetFail was called.
  bool Failed() const { return m_fail; }
  // The input reported an error (an exception from the stream, a read error of the file).
  bool Bad() const { return m_bad; }
  // The end of the input was met.
  bool Eof() const { return m_eof; }
  bool Good() const { return !m_fail && !m_bad; }
  void SetFail() { m_fail = true; }

  // The next line, or the next piece of kMax characters of a longer line; the line break is
  // consumed and a '\r' before it dropped. False (failed, and the line unchanged) at the end of
  // the input with nothing read, or when the reader has failed already.
  bool ReadLine(SimpLine& line);
  // The rest of the current line, whatever its length up to maxChars ('\r' before the break
  // dropped). False (failed) when nothing is left or the line is longer than maxChars.
  bool ReadWholeLine(cstring& out, int64_t maxChars);
  // Skips characters up to and including the next '\n', at most n of them (the '\n' counted).
  void Ignore(int n);

  // Formatted numbers: white space is skipped, then the longest text that forms the number is
  // consumed. False and failed (with 0 stored) when there is no number, the input ends first or
  // the value does not fit (then the nearest limit is stored). Ints and unsigned ints are
  // decimal with an optional sign (a '-' before an unsigned value negates it modulo 2^32);
  // floats are decimal with an optional exponent, or "inf", "infinity", "nan" in any case, or
  // the Windows forms "1.#INF", "-1.#IND", "1.#QNAN"; a decimal value beyond the float range
  // fails, one below it reads as 0.
  bool ReadInt(int& v);
  bool ReadUInt(unsigned& v);
  bool ReadFloat(float& v);

  // Goes back to the start of the number read last, so that it is read again (by a line read,
  // say). Only right after a successful number read.
  void RewindNumber() { m_cur = m_token; }

  // Gives the characters read from a stream but not used back to it and sets the stream's
  // eofbit, failbit and badbit after the reader's state. Called once; later calls do nothing.
  void Finish();

 private:
  // Pulls more characters, keeping those from m_cur on at the buffer's start. False at the end
  // of the input (eof set) or on an error (bad set).
  bool Fill();
  // Skips white space; false (failed) when the input ends first.
  bool SkipSpace();
  // Makes the run of characters that may belong to a number, from m_cur, contiguous: its length
  // (at most kMaxToken; a longer run is cut there).
  int NumberRun();
  template <class T, class Scan>
  bool ReadNumber(T& v, Scan scan);

  static constexpr int kChunk = 1 << 16;
  static constexpr int kMaxToken = 4096;

  std::istream* m_stream = nullptr;
  std::streambuf* m_sb = nullptr;
  std::FILE* m_file = nullptr;
  char* m_buf = nullptr;    // kChunk + kMaxToken characters and a NUL
  char* m_cur = nullptr;    // the next character to use
  char* m_end = nullptr;    // one past the last character pulled
  char* m_token = nullptr;  // the start of the number read last
  bool m_fail = false;
  bool m_bad = false;
  bool m_eof = false;
  bool m_finished = false;
  bool m_cutLine = false;  // the last ReadLine stopped inside a line
};

}  // namespace orv::detail

#endif  // ORV_MESHPROC_LINEREADER_H
