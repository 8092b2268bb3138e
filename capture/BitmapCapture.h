#pragma once

#include "capture/VideoCaptureInterface.h"

#include <string>

// A camera played by one image file (mono) or two image files of equal size (stereo). The
// files are read by OpenCamera; every capture delivers the same pictures. A colour picture
// can be delivered as loaded (RGB24) or in the planar layout (RGB24Planar): the caller chooses
// by the type of the image it hands over.
class CBitmapCapture : public CVideoCaptureInterface {
public:
    // Copies the file names; a null secondName means mono. The capture starts closed.
    // A null firstName is taken as an empty name, which no open can load.
    explicit CBitmapCapture(const char* firstName, const char* secondName = nullptr);
    // Releases the pictures and their planar copies.
    ~CBitmapCapture() override;
    CBitmapCapture(const CBitmapCapture&) = delete;
    CBitmapCapture& operator=(const CBitmapCapture&) = delete;

    // (Re)loads the file(s) with CPixelImage::LoadFromFile and builds the planar copy of each
    // RGB24 picture. False, and closed, when a file cannot be loaded or the two stereo pictures
    // differ in width or height (their types are not compared). Prints nothing.
    bool OpenCamera() override;
    // Does nothing; the capture stays in its state.
    void CloseCamera() override;
    // Copies the first picture into images[0] and, in stereo mode, the second into images[1].
    // Each image must be compatible (same width, height and type) with the picture or with its
    // planar copy and have a buffer; otherwise prints "error: images are not compatible in
    // CBitmapCapture::CaptureImage\n" and returns false (images[0] may already be filled when
    // images[1] fails). False without a message when the capture is not open.
    bool CaptureImage(CPixelImage** images) override;

    // The first picture's width, height and ImageType value (RGB24 for a colour file), or -1
    // when not open.
    int GetWidth() override;
    int GetHeight() override;
    int GetType() override;
    // 2 in stereo mode, 1 otherwise.
    int GetCameraCount() override;

private:
    CPixelImage* firstImage;    // owned; the first file's picture once opened
    CPixelImage* firstPlanar;   // owned or null; RGB24Planar copy of an RGB24 first picture
    CPixelImage* secondImage;   // owned in stereo mode, else null
    CPixelImage* secondPlanar;  // owned or null; as firstPlanar for the second picture
    std::string firstFileName;
    std::string secondFileName;  // empty in mono mode
    bool stereo;
    bool opened;
};
