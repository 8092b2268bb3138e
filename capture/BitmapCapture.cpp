// A camera played by image files. OpenCamera reads each file once; for an RGB24 picture it
// also keeps an RGB24Planar copy (ImageProcessor::ConvertImage), so CaptureImage can serve
// either layout with a whole-image ImageProcessor::CopyImage. Compatibility is checked here
// first, so the copy never prints a message of its own.

#include "capture/BitmapCapture.h"

#include "diagnostics/Diagnostics.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"

namespace {

// Replaces *planar by the RGB24Planar copy of picture when picture is RGB24, else by null.
void RebuildPlanarCopy(const CPixelImage* picture, CPixelImage** planar) {
    delete *planar;
    *planar = nullptr;
    if (picture->type != ImageType::RGB24) return;
    CPixelImage* copy = new CPixelImage(picture->width, picture->height, ImageType::RGB24Planar);
    ImageProcessor::ConvertImage(picture, copy);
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
        Diagnostics::Print("error: images are not compatible in CBitmapCapture::CaptureImage\n");
        return false;
    }
    ImageProcessor::CopyImage(source, target);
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
