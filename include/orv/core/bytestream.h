// The byte interfaces through which image readers and writers (the JPEG glue among them) take
// and hand over bytes: VirtByteSource and VirtByteDest. They are declared here, in the core,
// because the bit-stream adapters (BitStreamByteSource, BitStreamByteDest in
// <orv/core/bitstream.h>) implement them; the imaging headers re-export them.
//
//   struct ArraySource : orv::VirtByteSource {
//     int Read(void* buf, int n) override { ... copy up to n bytes, return how many ... }
//   };
//
//   orv::BitStreamByteDest dest(&stream);
//   if (!dest.Write(bytes, n) || !dest.Sync()) ... report the failure ...
#ifndef ORV_CORE_BYTESTREAM_H
#define ORV_CORE_BYTESTREAM_H

#include <orv/config.h>

namespace orv {

// A byte source. It owns nothing of the caller's.
class ORV_API VirtByteSource {
 public:
  // Copies up to n bytes (n > 0) into buf and returns how many it delivered (1 to n);
  // -1 when no byte is available yet (the consumer suspends and asks again later);
  // 0 when it can deliver nothing (the consumer counts a failed read).
  [[nodiscard]] virtual int Read(void* buf, int n) = 0;
  virtual ~VirtByteSource();
};

// A byte sink.
class ORV_API VirtByteDest {
 public:
  // Takes all n bytes of buf and returns true, or returns false when it cannot store them.
  [[nodiscard]] virtual bool Write(void const* buf, int n) = 0;
  // Pushes everything written so far on to the final destination; true on success.
  [[nodiscard]] virtual bool Sync() = 0;
  virtual ~VirtByteDest();
};

}  // namespace orv

#endif  // ORV_CORE_BYTESTREAM_H
