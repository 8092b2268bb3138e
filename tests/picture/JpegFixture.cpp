/*
 * Writes a picture held in memory to a JPEG file, so that tests have input to read; false means
 * the file could not be opened or closed properly.
 */
#include "tests/picture/PictureTestSupport.h"

// The JPEG fixtures through libjpeg.

#include <cstdio>

#include <jpeglib.h>

namespace PictureTestSupport {

bool WriteJpeg(const std::string& path, const CPixelImage& image, int quality) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The standard handler ends the process on a fatal libjpeg error, so such errors never reach
    // the return value.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    bool gray = image.type == ImageType::Gray8;
    info.input_components = gray ? 1 : 3;
    info.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space set above, and they would overwrite a quality
    // or sampling chosen earlier.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution chroma: the tests' pictures have sharp colour edges.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // Rows are taken as tightly packed, without padding.
    size_t rowBytes = static_cast<size_t>(image.width) * info.input_components;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = image.pixels + rowBytes * info.next_scanline;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Closing writes out buffered data, so a full disk may show only here.
    return std::fclose(file) == 0;
}

}  // namespace PictureTestSupport
