// The JPEG decoder behind jpeg_custom::read_jpeg_snap, with the choice the file entry points
// need: whether a decoding error is passed on or ends the decoding quietly.
#ifndef ORV_IMAGING_JPEG_CODEC_H
#define ORV_IMAGING_JPEG_CODEC_H

#include <orv/imaging/imageio.h>

struct jpeg_compress_struct;

namespace orv::detail {

// jpeg_custom::read_jpeg_snap when passErrors is false. With passErrors, an ErrorX is passed on
// to the caller after the decoder is destroyed, and the rows not decoded are left alone (the
// caller discards the image).
void ReadJpeg(VirtByteSource* src, VirtPixelDest* dst, bool passErrors);

// Creates a compression object writing to dst for an image of the given size and component
// count (grey or RGB), with libjpeg's defaults set. Runs inside RunJpeg; throws ErrorX
// "write jpeg: snap must have 1 or 3 comps" for any other count.
void SetUpCompress(jpeg_compress_struct* cinfo, VirtByteDest* dst, int width, int height,
                   int comps);

}  // namespace orv::detail

#endif  // ORV_IMAGING_JPEG_CODEC_H
