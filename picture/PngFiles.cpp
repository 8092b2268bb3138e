#include "picture/PictureCodecs.h"

// PNG through libpng's simplified interface, which keeps libpng's setjmp/longjmp error
// handling inside the library and reports by result. Alpha is composited onto black and
// 16-bit samples are reduced to 8 bits by libpng.

#include <cstring>

#include <png.h>

namespace PictureCodecs {

bool ReadPng(std::FILE* file, CPixelImage* image, std::string* reason) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_stdio(&png, file) == 0) {
        *reason = std::string("invalid PNG file: ") + png.message;
        png_image_free(&png);
        return false;
    }
    if (!SizeWithinBounds(png.width, png.height)) {
        *reason = TooLarge(png.width, png.height);
        png_image_free(&png);
        return false;
    }
    bool gray = (png.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    AllocatePicture(image, static_cast<int>(png.width), static_cast<int>(png.height),
                    gray ? ImageType::Gray8 : ImageType::RGB24);
    const png_color black = {0, 0, 0};
    // Pixels not covered by compositing start black as well.
    std::memset(image->pixels, 0,
                static_cast<size_t>(image->width) * image->height * image->bytesPerPixel);
    if (png_image_finish_read(&png, &black, image->pixels, 0, nullptr) == 0) {
        *reason = std::string("invalid PNG file: ") + png.message;
        png_image_free(&png);
        image->FreePixels();
        return false;
    }
    return true;
}

bool WritePng(std::FILE* file, const CPixelImage* image, std::string* reason) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image->width);
    png.height = static_cast<png_uint_32>(image->height);
    png.format = image->type == ImageType::Gray8 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    if (png_image_write_to_stdio(&png, file, 0, image->pixels, 0, nullptr) == 0) {
        *reason = std::string("cannot write PNG file: ") + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace PictureCodecs
