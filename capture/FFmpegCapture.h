#pragma once

#include "capture/VideoCaptureInterface.h"
#include "image/PixelImage.h"

#include <memory>
#include <string>

// A camera played by a video file (anything the FFmpeg libraries read: MP4, MKV, AVI, ...) or a
// camera: a Video4Linux2 device ("/dev/video0") on Linux, a DirectShow camera on Windows
// ("/dev/video0" for the first camera DirectShow lists, "video=NAME" by its name). Every capture
// delivers the next frame, converted to the type chosen at construction (RGB24, Gray8 or
// RGB24Planar) and to the size of the first frame. The end of a file and a lost device make a
// capture fail; AtEnd() tells the two apart. No call blocks longer than the read timeout. Files are
// played only when they are regular files in a container format that keeps its frames in the file
// itself: playlists, concat scripts, FIFOs and pipes are "not a video", and so is a file without a
// single frame. Nothing is printed: a failure leaves its reason in ErrorText(), which names the
// source.
class CFFmpegCapture : public CVideoCaptureInterface {
public:
    // Frames larger than this are refused, at open as the matcher refuses such pictures, and in
    // the stream by the decoder before it allocates them.
    static constexpr int kMaxSide = 32768;
    static constexpr long long kMaxPixels = 8192LL * 8192LL;
    // How long one open or one read may wait for data, in milliseconds.
    static constexpr int kDefaultTimeoutMs = 10000;

    // The capture starts closed. source is a file name or a device name; names that start with
    // "/dev/video" are opened through Video4Linux2, on Windows through DirectShow as the camera
    // of that number in its list, and there names that start with "video=" as the camera of
    // the friendly name that follows.
    explicit CFFmpegCapture(std::string source, ImageType frameType = ImageType::RGB24,
                            int timeoutMs = kDefaultTimeoutMs);
    ~CFFmpegCapture() override;
    CFFmpegCapture(const CFFmpegCapture&) = delete;
    CFFmpegCapture& operator=(const CFFmpegCapture&) = delete;

    // Opens the source and its best video stream; false with ErrorText() set otherwise. Opening
    // an open capture reopens it from the start.
    bool OpenCamera() override;
    // Releases the source; the capture can be opened again.
    void CloseCamera() override;
    // Decodes the next frame into images[0], which must have the capture's width, height and
    // type and a buffer. False at the end of the file (AtEnd()), on a read or decode failure or
    // a timeout (ErrorText()), and when the capture is not open.
    bool CaptureImage(CPixelImage** images) override;

    // The first frame's size and the type chosen at construction, or -1 when not open.
    int GetWidth() override;
    int GetHeight() override;
    int GetType() override;
    // Always 1.
    int GetCameraCount() override;

    // True once a capture failed because the file has no more frames.
    bool AtEnd() const;
    // Why the last open or capture failed, for example "no such file or device: clip.mp4";
    // empty after a success.
    const std::string& ErrorText() const;
    // The stream's nominal frame rate, or 0 when it does not declare one.
    double FramesPerSecond() const;
    // Frames delivered since the open.
    long long FramesDelivered() const;
    // Packets or frames of the video the decoder refused since the open (damaged data, frames
    // above kMaxPixels): they are skipped, and the capture goes on with the next frame.
    long long DamagedFrames() const;
    // The number of frames the file's container declares (directly or by its duration), 0 when
    // it declares none or the source is a device.
    long long DeclaredFrames() const;
    // True when reading stopped at damaged or truncated data before the end of the file, or the
    // end came with fewer frames than declared; the capture then ends as at the end of a file.
    bool EndedEarly() const;
    // The source name given at construction.
    const std::string& Source() const;
    // True for names that are opened as cameras.
    static bool IsDeviceName(const std::string& name);

private:
    struct State;
    bool Fail(const std::string& reason);
    // The decoder has no more frames: the end of the file, or a failure when there was none.
    bool End();
    // Counts one refused packet or frame; false when too many came in a row to go on.
    bool CountDamaged();

    std::string source;
    ImageType frameType;
    int timeoutMs;
    std::unique_ptr<State> state;  // null when closed
    std::string errorText;
    bool atEnd = false;
};
