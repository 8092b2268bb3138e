#include "image/PixelImage.h"

#include <cstddef>
#include <cstring>

namespace {

int BytesPerPixelOf(ImageType type) { return type == ImageType::Gray8 ? 1 : 3; }

}  // namespace

CPixelImage::CPixelImage()
    : width(0), height(0), bytesPerPixel(0), pixels(nullptr), type(ImageType::Gray8),
      ownsPixels(false) {}

CPixelImage::CPixelImage(int width_, int height_, ImageType type_, bool headerOnly)
    : width(width_), height(height_), bytesPerPixel(BytesPerPixelOf(type_)), pixels(nullptr),
      type(type_), ownsPixels(false) {
    if (!headerOnly) {
        const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
        const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
        pixels = new unsigned char[w * h * static_cast<size_t>(bytesPerPixel) + 1];
        ownsPixels = true;
    }
}

CPixelImage::~CPixelImage() { FreePixels(); }

void CPixelImage::FreePixels() {
    if (pixels != nullptr) {
        if (ownsPixels) delete[] pixels;
        pixels = nullptr;
    }
    ownsPixels = false;
}

bool CPixelImage::IsCompatible(const CPixelImage* other) const {
    return width == other->width && height == other->height && type == other->type;
}

bool CPixelImage::LoadFromFile(const char* fileName) {
    (void)fileName;
    return false;  // the readers arrive with their own change
}

bool CPixelImage::LoadBMP(const char* fileName) {
    (void)fileName;
    FreePixels();
    return false;
}

bool CPixelImage::LoadPNM(const char* fileName) {
    (void)fileName;
    FreePixels();
    return false;
}
