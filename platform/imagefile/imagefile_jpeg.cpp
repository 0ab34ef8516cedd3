// JPEG through libjpeg-turbo. Errors leave through longjmp from the error
// handler, so the decoding function holds no object with a destructor; the
// rows go straight into the caller's picture as blue, green, red, alpha.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/imagefile/imagefile.h"

namespace platform::imagefile {

namespace {

// A progressive file may hold any number of scans, each a pass over the
// whole picture; real files have about ten.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr common) { std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1); }

// Warnings are not printed. Data that ends before the picture does is an
// error: libjpeg would fill the rest with grey, so a few bytes could claim a
// picture of any size.
void OnMessage(j_common_ptr common, int level) {
  if (level < 0 && common->err->msg_code == JWRN_JPEG_EOF) Fail(common);
}

void OnProgress(j_common_ptr common) {
  if (!common->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxScans) Fail(common);
}

}  // namespace

bool ReadJpeg(const uint8_t* data, size_t size, ImageInfo* info, DecodedImage* image) {
  jpeg_decompress_struct jpeg;
  ErrorManager errors;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnProgress;
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Fail;
  errors.manager.emit_message = OnMessage;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&jpeg);
    if (image != nullptr) image->pixels.clear();
    return false;
  }
  jpeg_create_decompress(&jpeg);
  jpeg.progress = &progress;
  jpeg_mem_src(&jpeg, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&jpeg, TRUE) != JPEG_HEADER_OK || !DimensionsFit(jpeg.image_width, jpeg.image_height)) {
    jpeg_destroy_decompress(&jpeg);
    return false;
  }
  SetDecodedInfo(info, jpeg.image_width, jpeg.image_height, FileType::Jpg);
  if (image == nullptr) {
    jpeg_destroy_decompress(&jpeg);
    return true;
  }
  // CMYK files are turned into RGB here;
  // everything else libjpeg converts itself.
  const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
  jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&jpeg);
  const JDIMENSION width = jpeg.output_width;
  image->width = width;
  image->height = jpeg.output_height;
  image->pixels.clear();
  // The row buffer belongs to libjpeg's memory pool, freed with the decoder.
  JSAMPARRAY row = (*jpeg.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&jpeg), JPOOL_IMAGE, width * 4, 1);
  while (jpeg.output_scanline < jpeg.output_height) {
    jpeg_read_scanlines(&jpeg, row, 1);
    // The picture grows with the rows actually decoded.
    const size_t start = image->pixels.size();
    image->pixels.resize(start + width);
    uint32_t* out = image->pixels.data() + start;
    const uint8_t* in = row[0];
    for (JDIMENSION x = 0; x < width; ++x, in += 4) {
      if (cmyk) {
        // Adobe's files store the inks inverted (255 is no ink).
        const uint32_t flip = jpeg.saw_Adobe_marker ? 0 : 255;
        const uint32_t c = in[0] ^ flip, m = in[1] ^ flip, y = in[2] ^ flip, k = in[3] ^ flip;
        out[x] = 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
      } else {
        out[x] = static_cast<uint32_t>(in[3]) << 24 | static_cast<uint32_t>(in[2]) << 16 |
                 static_cast<uint32_t>(in[1]) << 8 | in[0];
      }
    }
  }
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  return true;
}

}  // namespace platform::imagefile
