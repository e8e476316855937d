// PipeBitStream: the BitStream a consumer thread decodes while a producer fills its BytePipeMT.
#include <orv/core/bytepipe.h>

#include <orv/core/errorx.h>

namespace orv {

namespace {

void LogShortRead(int line, int bytes) {
  if (!LogEnabledQ()) return;
  cstring& entry = lock_log();
  entry << "pipebitstream.cpp(" << line << "):"
        << " was trying to read " << bytes << " bytes..."
        << "\r\n";
  unlock_log(entry);
}

}  // namespace

PipeBitStream::PipeBitStream(BytePipeMT* p, int bytes) : BitStream(bytes), pipe(p) {
  mode = ReadMode;
  bits.size = 0;
  limit = kOpenLimit;
}

PipeBitStream::~PipeBitStream() = default;

void PipeBitStream::Underflow(int n) {
  if (!blocking) throw BitStreamX("underflow in non-blocking code");
  if (bits.pos / 8 > 0) DiscardReadBytes(bits.pos / 8);
  while (bits.size - bits.pos < n) {
    int room = (bits.capacity - bits.size) / 8;
    // Wait only for the bytes these n bits need: asking the pipe to fill the whole buffer would
    // stall a reader until a buffer's worth had arrived (or for good, on a small pipe).
    int need = (n - (bits.size - bits.pos) + 7) / 8;
    int got = room > 0 && pipe ? pipe->ReadAtLeast(bits.data + bits.size / 8, room, need) : 0;
    if (got > 0) {
      SupplyBytes(got);
      continue;
    }
    LogShortRead(__LINE__, room);
    if (got < 0) throw ErrorX("Underflow: pipe suspended");
    throw ErrorX("Underflow: end of file reached");
  }
}

void PipeBitStream::Overflow(int) { throw BitStreamX("Overflow: the pipe stream only reads"); }

void PipeBitStream::AddMemUsage(double& used, double& allocated, double& buffers) const {
  if (pipe) pipe->AddMemUsage(used, allocated, buffers);
}

}  // namespace orv
