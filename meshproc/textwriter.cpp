// Buffered text output of the simp and VRML writers.
#include "textwriter.h"

#include <ostream>

namespace orv::detail {

SimpTextWriter::~SimpTextWriter() {
  try {
    Flush();
  } catch (...) {
    // A stream with exceptions enabled throws from write; a destructor must not.
  }
}

void SimpTextWriter::Text(char const* p, int n) {
  while (n > 0) {
    if (m_n == kSize) Flush();
    int const k = n < kSize - m_n ? n : kSize - m_n;
    std::memcpy(m_buf + m_n, p, static_cast<size_t>(k));
    m_n += k, p += k, n -= k;
  }
}

void SimpTextWriter::Float(float v) {
  Room(32);
  // Shortest round-trip form, independent of the locale ("1e+20", "inf", "nan").
  m_n = static_cast<int>(std::to_chars(m_buf + m_n, m_buf + kSize, v).ptr - m_buf);
}

bool SimpTextWriter::Flush() {
  if (m_n > 0) {
    m_out.write(m_buf, m_n);
    m_flushed += m_n;
    m_n = 0;
  }
  return m_out.good();
}

}  // namespace orv::detail
