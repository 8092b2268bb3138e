#pragma once

#include <memory>
#include <string>

class CPixelImage;

// Writes RGB24 pictures of one size as a video file. The container follows the file name's
// extension (".mp4", ".mkv", ".avi", ...); the codec is H.264 where libavcodec has an encoder
// for it, MPEG-4 part 2 otherwise. Nothing is printed: a failure leaves its reason in
// ErrorText(), which names the file.
class CVideoWriter {
public:
    CVideoWriter();
    // Finishes the file when it is still open (see Close).
    ~CVideoWriter();
    CVideoWriter(const CVideoWriter&) = delete;
    CVideoWriter& operator=(const CVideoWriter&) = delete;

    // Creates fileName for frames of width x height at framesPerSecond (taken as 25 when not
    // positive or from 1000 up, and as one frame a day below that). Odd sizes are written one pixel
    // smaller where the codec needs even ones.
    bool Open(const std::string& fileName, int width, int height, double framesPerSecond);
    // Encodes one RGB24 picture of the opened size.
    bool Write(const CPixelImage* picture);
    // Flushes the encoder and completes the file; true when every frame reached the file. The
    // file is written under a temporary name in its folder and takes the file name only here,
    // when it is complete: after a failure (or without Close) an existing file keeps its old
    // content and the temporary file is removed.
    bool Close();

    const std::string& ErrorText() const;
    // The name of the encoder in use, empty when not open.
    std::string EncoderName() const;

private:
    struct State;
    bool Fail(const std::string& reason);

    std::unique_ptr<State> state;
    std::string fileName;
    std::string errorText;
};
