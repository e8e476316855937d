// Anchors the virtual tables of the byte interfaces in the library.
#include <orv/core/bytestream.h>

namespace orv {

VirtByteSource::~VirtByteSource() = default;
VirtByteDest::~VirtByteDest() = default;

}  // namespace orv
