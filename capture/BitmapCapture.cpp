// A camera played by image files. OpenCamera reads each file once; for an RGB24 picture it
// also keeps an RGB24Planar copy, so CaptureImage can serve either layout with a plain copy of
// the whole buffer. The copy and the interleaved-to-planar conversion are the same operations
// as the whole-image ImageProcessor::CopyImage and the RGB24-to-RGB24Planar case of
// ImageProcessor::ConvertImage, written out here for the two fixed cases the capture needs.

#include "capture/BitmapCapture.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "image/PixelImage.h"

namespace {

// Number of pixel bytes of an image (without the spare byte of an owned buffer).
size_t PixelBytes(const CPixelImage* image) {
    return static_cast<size_t>(image->width) * static_cast<size_t>(image->height) *
           static_cast<size_t>(image->bytesPerPixel);
}

// Replaces *planar by the RGB24Planar copy of picture when picture is RGB24, else by null.
void RebuildPlanarCopy(const CPixelImage* picture, CPixelImage** planar) {
    delete *planar;
    *planar = nullptr;
    if (picture->type != ImageType::RGB24) return;
    CPixelImage* copy = new CPixelImage(picture->width, picture->height, ImageType::RGB24Planar);
    const size_t count = static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height);
    const unsigned char* rgb = picture->pixels;
    unsigned char* red = copy->pixels;
    unsigned char* green = red + count;
    unsigned char* blue = green + count;
    for (size_t i = 0; i < count; ++i) {
        red[i] = rgb[3 * i];
        green[i] = rgb[3 * i + 1];
        blue[i] = rgb[3 * i + 2];
    }
    *planar = copy;
}

// Copies picture (or, failing that, its planar copy) into target when target is compatible with
// it and has a buffer; otherwise prints the capture's message and returns false.
bool Deliver(const CPixelImage* picture, const CPixelImage* planar, CPixelImage* target) {
    const CPixelImage* source = nullptr;
    if (target != nullptr && target->pixels != nullptr) {
        if (target->IsCompatible(picture)) {
            source = picture;
        } else if (planar != nullptr && target->IsCompatible(planar)) {
            source = planar;
        }
    }
    if (source == nullptr) {
        std::printf("error: images are not compatible in CBitmapCapture::CaptureImage\n");
        return false;
    }
    std::memcpy(target->pixels, source->pixels, PixelBytes(source));
    return true;
}

}  // namespace

CBitmapCapture::CBitmapCapture(const char* firstName, const char* secondName)
    : firstImage(new CPixelImage()),
      firstPlanar(nullptr),
      secondImage(secondName != nullptr ? new CPixelImage() : nullptr),
      secondPlanar(nullptr),
      firstFileName(firstName != nullptr ? firstName : ""),
      secondFileName(secondName != nullptr ? secondName : ""),
      stereo(secondName != nullptr),
      opened(false) {}

CBitmapCapture::~CBitmapCapture() {
    delete firstImage;
    delete firstPlanar;
    delete secondImage;
    delete secondPlanar;
}

bool CBitmapCapture::OpenCamera() {
    opened = false;
    // Planar copies of an earlier open must not outlive the pictures they were made from.
    delete firstPlanar;
    firstPlanar = nullptr;
    delete secondPlanar;
    secondPlanar = nullptr;

    if (!firstImage->LoadFromFile(firstFileName.c_str())) return false;
    RebuildPlanarCopy(firstImage, &firstPlanar);

    if (stereo) {
        if (!secondImage->LoadFromFile(secondFileName.c_str())) return false;
        if (secondImage->width != firstImage->width || secondImage->height != firstImage->height) {
            return false;
        }
        RebuildPlanarCopy(secondImage, &secondPlanar);
    }
    opened = true;
    return true;
}

void CBitmapCapture::CloseCamera() {}

bool CBitmapCapture::CaptureImage(CPixelImage** images) {
    if (!opened) return false;
    if (!Deliver(firstImage, firstPlanar, images != nullptr ? images[0] : nullptr)) return false;
    if (stereo && !Deliver(secondImage, secondPlanar, images[1])) return false;
    return true;
}

int CBitmapCapture::GetWidth() { return opened ? firstImage->width : -1; }

int CBitmapCapture::GetHeight() { return opened ? firstImage->height : -1; }

int CBitmapCapture::GetType() { return opened ? static_cast<int>(firstImage->type) : -1; }

int CBitmapCapture::GetCameraCount() { return stereo ? 2 : 1; }
