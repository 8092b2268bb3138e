// Video files and Video4Linux2 devices through libavformat (demuxing), libavcodec (decoding)
// and libswscale (conversion to the requested layout). Every blocking call of libavformat is
// bounded by an interrupt callback with a deadline that is set before the call.

#include "capture/FFmpegCapture.h"

#include "image/ImageProcessor.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace {

// libavdevice registers its formats in one process-wide table.
void RegisterDevicesOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The libraries' own log lines would mix with the programs' output; failures are
        // reported through ErrorText() instead.
        av_log_set_level(AV_LOG_QUIET);
        avdevice_register_all();
    });
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The reason of a failed open, in the words a user of the programs understands.
std::string OpenFailureReason(int code, bool device, bool timedOut) {
    if (timedOut) return "timed out";
    if (code == AVERROR(ENOENT) || code == AVERROR(ENODEV) || code == AVERROR(ENXIO)) {
        return "no such file or device";
    }
    if (code == AVERROR(EBUSY)) return "device busy";
    if (code == AVERROR(EACCES) || code == AVERROR(EPERM)) return "permission denied";
    if (code == AVERROR(EISDIR)) return "not a video";
    if (code == AVERROR_INVALIDDATA || code == AVERROR_DEMUXER_NOT_FOUND) return "not a video";
    if (device) return "cannot open the device (" + AvErrorText(code) + ")";
    return "cannot open (" + AvErrorText(code) + ")";
}

}  // namespace

struct CFFmpegCapture::State {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<AVFrame, FrameFreer> frame;
    std::unique_ptr<AVPacket, PacketFreer> packet;
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    int streamIndex = -1;
    int width = 0;
    int height = 0;
    std::unique_ptr<CPixelImage> rgb;  // the decoded frame when another layout is delivered
    double framesPerSecond = 0.0;
    long long delivered = 0;
    bool flushing = false;  // the demuxer is at its end; the decoder hands out what it holds
    int64_t deadline = 0;   // av_gettime_relative() value after which blocking calls give up
    bool timedOut = false;
    int timeoutMs = 0;

    void Arm() {
        timedOut = false;
        deadline = av_gettime_relative() + static_cast<int64_t>(timeoutMs) * 1000;
    }
    static int Interrupt(void* opaque) {
        State* self = static_cast<State*>(opaque);
        if (av_gettime_relative() <= self->deadline) return 0;
        self->timedOut = true;
        return 1;
    }
};

CFFmpegCapture::CFFmpegCapture(std::string sourceName, ImageType type, int timeout)
    : source(std::move(sourceName)), frameType(type), timeoutMs(timeout > 0 ? timeout : 1) {}

CFFmpegCapture::~CFFmpegCapture() = default;

bool CFFmpegCapture::IsDeviceName(const std::string& name) {
    return name.compare(0, 10, "/dev/video") == 0;
}

bool CFFmpegCapture::Fail(const std::string& reason) {
    errorText = reason + ": " + source;
    return false;
}

bool CFFmpegCapture::OpenCamera() {
    CloseCamera();
    atEnd = false;
    errorText.clear();
    RegisterDevicesOnce();

    auto opened = std::make_unique<State>();
    opened->timeoutMs = timeoutMs;
    const bool device = IsDeviceName(source);
    const AVInputFormat* inputFormat = nullptr;
    if (device) {
        inputFormat = av_find_input_format("video4linux2");
        if (inputFormat == nullptr) return Fail("no Video4Linux2 support");
    }

    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) return Fail("out of memory");
    // A camera is read without blocking, so a device that stops delivering cannot hold a read
    // past its deadline (the reads are retried until then).
    if (device) format->flags |= AVFMT_FLAG_NONBLOCK;
    format->interrupt_callback.callback = &State::Interrupt;
    format->interrupt_callback.opaque = opened.get();
    opened->Arm();
    // avformat_open_input frees the context when it fails.
    int code = avformat_open_input(&format, source.c_str(), inputFormat, nullptr);
    if (code < 0) return Fail(OpenFailureReason(code, device, opened->timedOut));
    opened->format.reset(format);

    opened->Arm();
    code = avformat_find_stream_info(format, nullptr);
    if (code < 0) return Fail(opened->timedOut ? "timed out" : "not a video");

    const AVCodec* decoder = nullptr;
    code = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (code == AVERROR_STREAM_NOT_FOUND) return Fail("not a video");
    if (code == AVERROR_DECODER_NOT_FOUND || (code >= 0 && decoder == nullptr)) {
        const AVCodecDescriptor* descriptor = nullptr;
        for (unsigned i = 0; i < format->nb_streams; i++) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                descriptor = avcodec_descriptor_get(format->streams[i]->codecpar->codec_id);
                break;
            }
        }
        return Fail(std::string("unsupported codec") +
                    (descriptor != nullptr ? std::string(" ") + descriptor->name : std::string()));
    }
    if (code < 0) return Fail("not a video");
    opened->streamIndex = code;
    AVStream* stream = format->streams[code];
    // libavformat plays text files as terminal animations; a recognition source is a picture.
    if (stream->codecpar->codec_id == AV_CODEC_ID_ANSI) return Fail("not a video");

    const int width = stream->codecpar->width;
    const int height = stream->codecpar->height;
    if (width <= 0 || height <= 0) return Fail("not a video (no frame size)");
    if (width > kMaxSide || height > kMaxSide ||
        static_cast<long long>(width) * height > kMaxPixels) {
        return Fail("frames too large (" + std::to_string(width) + " x " + std::to_string(height) +
                    ")");
    }

    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr) return Fail("out of memory");
    opened->codec.reset(codec);
    if (avcodec_parameters_to_context(codec, stream->codecpar) < 0 ||
        avcodec_open2(codec, decoder, nullptr) < 0) {
        return Fail(std::string("unsupported codec ") + decoder->name);
    }
    opened->frame.reset(av_frame_alloc());
    opened->packet.reset(av_packet_alloc());
    if (!opened->frame || !opened->packet) return Fail("out of memory");

    opened->width = width;
    opened->height = height;
    if (frameType != ImageType::RGB24) {
        opened->rgb = std::make_unique<CPixelImage>(width, height, ImageType::RGB24);
    }
    AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) opened->framesPerSecond = av_q2d(rate);
    state = std::move(opened);
    return true;
}

void CFFmpegCapture::CloseCamera() { state.reset(); }

bool CFFmpegCapture::CaptureImage(CPixelImage** images) {
    if (!state) return false;
    CPixelImage* target = images != nullptr ? images[0] : nullptr;
    if (target == nullptr || target->pixels == nullptr || target->width != state->width ||
        target->height != state->height || target->type != frameType) {
        errorText = "images are not compatible with the video: " + source;
        return false;
    }

    AVFrame* frame = state->frame.get();
    AVCodecContext* codec = state->codec.get();
    // Pulls frames out of the decoder, feeding it packets until one comes or the input ends.
    for (;;) {
        int code = avcodec_receive_frame(codec, frame);
        if (code == 0) break;
        if (code == AVERROR_EOF) {
            atEnd = true;
            errorText = "end of video: " + source;
            return false;
        }
        if (code != AVERROR(EAGAIN)) return Fail("cannot decode (" + AvErrorText(code) + ")");
        if (state->flushing) {
            // The decoder wants input after the flush packet: nothing more will come.
            atEnd = true;
            errorText = "end of video: " + source;
            return false;
        }
        state->Arm();
        code = av_read_frame(state->format.get(), state->packet.get());
        while (code == AVERROR(EAGAIN) && !State::Interrupt(state.get())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            code = av_read_frame(state->format.get(), state->packet.get());
        }
        if (code == AVERROR(EAGAIN)) code = AVERROR_EXIT;
        if (code == AVERROR_EOF) {
            state->flushing = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (code < 0) {
            if (state->timedOut) return Fail("timed out");
            if (IsDeviceName(source)) return Fail("device lost (" + AvErrorText(code) + ")");
            // A damaged or truncated file: what was decoded so far stands, the rest is lost.
            state->flushing = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (state->packet->stream_index == state->streamIndex) {
            code = avcodec_send_packet(codec, state->packet.get());
            // Damaged packets are skipped; the decoder resynchronises on the next key frame.
            (void)code;
        }
        av_packet_unref(state->packet.get());
    }

    // Frames are converted to RGB24 here and to the other layouts by the image library, so a
    // video frame becomes gray or planar exactly as a bitmap picture does. Frames whose size
    // changes in the stream are scaled to the size of the first one.
    SwsContext* scaler = sws_getCachedContext(
        state->scaler.release(), frame->width, frame->height,
        static_cast<AVPixelFormat>(frame->format), state->width, state->height, AV_PIX_FMT_RGB24,
        SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    state->scaler.reset(scaler);
    if (scaler == nullptr) {
        av_frame_unref(frame);
        return Fail("cannot convert the frames");
    }
    CPixelImage* rgb = frameType == ImageType::RGB24 ? target : state->rgb.get();
    uint8_t* planes[4] = {rgb->pixels, nullptr, nullptr, nullptr};
    int strides[4] = {3 * rgb->width, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (rgb != target) ImageProcessor::ConvertImage(rgb, target);
    av_frame_unref(frame);
    state->delivered++;
    errorText.clear();
    return true;
}

int CFFmpegCapture::GetWidth() { return state ? state->width : -1; }
int CFFmpegCapture::GetHeight() { return state ? state->height : -1; }
int CFFmpegCapture::GetType() { return state ? static_cast<int>(frameType) : -1; }
int CFFmpegCapture::GetCameraCount() { return 1; }

bool CFFmpegCapture::AtEnd() const { return atEnd; }
const std::string& CFFmpegCapture::ErrorText() const { return errorText; }
double CFFmpegCapture::FramesPerSecond() const { return state ? state->framesPerSecond : 0.0; }
long long CFFmpegCapture::FramesDelivered() const { return state ? state->delivered : 0; }
const std::string& CFFmpegCapture::Source() const { return source; }
