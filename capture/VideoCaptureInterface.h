#pragma once

class CPixelImage;

// Abstract source of camera frames: opened once, then asked for frames as often as the caller
// likes. The frame size and type are known after a successful open, so the caller can create
// matching images before the first capture.
class CVideoCaptureInterface {
public:
    virtual ~CVideoCaptureInterface() = default;

    // Prepares the source; true when frames can be captured.
    virtual bool OpenCamera() = 0;
    // Ends capturing.
    virtual void CloseCamera() = 0;
    // Fills images[0] .. images[GetCameraCount() - 1] with the current frame of each camera;
    // the caller owns the images and creates them with the right size and type. True when
    // every image was filled.
    virtual bool CaptureImage(CPixelImage** images) = 0;

    // Frame width and height in pixels, or -1 before a successful open.
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // The frame's ImageType value, or -1 before a successful open.
    virtual int GetType() = 0;
    // Number of images CaptureImage fills.
    virtual int GetCameraCount() = 0;
};
