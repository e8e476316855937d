// The JPEG decoder behind jpeg_custom::read_jpeg_snap, with the choice the file entry points
// need: whether a decoding error is passed on or ends the decoding quietly.
#ifndef ORV_IMAGING_JPEG_CODEC_H
#define ORV_IMAGING_JPEG_CODEC_H

#include <orv/imaging/imageio.h>

namespace orv::detail {

// jpeg_custom::read_jpeg_snap when passErrors is false. With passErrors, an ErrorX is passed on
// to the caller after the decoder is destroyed, and the rows not decoded are left alone (the
// caller discards the image).
void ReadJpeg(VirtByteSource* src, VirtPixelDest* dst, bool passErrors);

}  // namespace orv::detail

#endif  // ORV_IMAGING_JPEG_CODEC_H
