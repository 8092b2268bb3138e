// Encoding through libavcodec and muxing through libavformat. Pictures are converted from RGB24
// to the encoder's pixel format by libswscale; frame i gets the presentation time i in a time
// base of one frame.

#include "capture/VideoWriter.h"

#include "image/AtomicFile.h"
#include "image/PixelImage.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Rates outside this range are written at the default rate (above) or at the lowest (below):
// a frame a day is the slowest the containers' time bases still hold exactly.
constexpr double kDefaultFramesPerSecond = 25.0;
constexpr double kMaxFramesPerSecond = 1000.0;
constexpr double kMinFramesPerSecond = 1.0 / 86400.0;
// The largest denominator of the rate as a fraction: thousandths of a frame per second at
// ordinary rates, and at least as fine as the lowest rate's one frame in 86400 seconds.
constexpr int kMaxRateDenominator = 100000;
// MPEG-4 part 2 codes at most an hour between two frames in its stream.
constexpr AVRational kMpeg4SlowestRate = {1, 3600};

// The frame rate as a fraction; one frame lasts its inverse.
AVRational FrameRate(double framesPerSecond) {
    if (!(framesPerSecond > 0.0) || !(framesPerSecond < kMaxFramesPerSecond)) {
        framesPerSecond = kDefaultFramesPerSecond;
    }
    if (framesPerSecond < kMinFramesPerSecond) framesPerSecond = kMinFramesPerSecond;
    return av_d2q(framesPerSecond, kMaxRateDenominator);
}

}  // namespace

struct CVideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int width = 0;  // size of the pictures handed in
    int height = 0;
    int64_t nextPts = 0;
    // One frame at the file's rate: the stream's timestamps count in it (the encoder's time
    // base is one frame as well, of the rate it codes, which may be faster; see Open).
    AVRational frameDuration = {1, 25};
    bool headerWritten = false;
    bool failed = false;
    // The file is written under a temporary name and replaces the target when it is complete.
    std::unique_ptr<CAtomicFile> output;

    ~State() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends frame (null to flush) and writes every packet the encoder hands back.
    int Encode(AVFrame* input) {
        int code = avcodec_send_frame(codec, input);
        if (code < 0) return code;
        for (;;) {
            code = avcodec_receive_packet(codec, packet);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return 0;
            if (code < 0) return code;
            // Every frame lasts one tick; without a duration the MP4 muxer drops the last.
            if (packet->duration == 0) packet->duration = 1;
            av_packet_rescale_ts(packet, frameDuration, stream->time_base);
            packet->stream_index = stream->index;
            code = av_interleaved_write_frame(format, packet);
            if (code < 0) return code;
            // A failed write of the buffered output (a full disk) shows only here.
            if (format->pb != nullptr && format->pb->error < 0) return format->pb->error;
        }
    }
};

CVideoWriter::CVideoWriter() = default;

CVideoWriter::~CVideoWriter() {
    if (state) Close();
}

bool CVideoWriter::Fail(const std::string& reason) {
    errorText = "cannot write video '" + fileName + "': " + reason;
    if (state) state->failed = true;
    return false;
}

const std::string& CVideoWriter::ErrorText() const { return errorText; }

std::string CVideoWriter::EncoderName() const {
    return state && state->codec != nullptr ? state->codec->codec->name : "";
}

bool CVideoWriter::Open(const std::string& name, int width, int height, double framesPerSecond) {
    if (state) Close();
    fileName = name;
    errorText.clear();
    if (width < 2 || height < 2) return Fail("the pictures are too small");
    av_log_set_level(AV_LOG_QUIET);

    auto opened = std::make_unique<State>();
    opened->width = width;
    opened->height = height;
    int code = avformat_alloc_output_context2(&opened->format, nullptr, nullptr, name.c_str());
    if (code < 0 || opened->format == nullptr) {
        return Fail("unknown video format (use a name ending in .mp4, .mkv or .avi)");
    }

    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (encoder == nullptr) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (encoder == nullptr) return Fail("no video encoder available");

    opened->stream = avformat_new_stream(opened->format, nullptr);
    opened->codec = avcodec_alloc_context3(encoder);
    opened->frame = av_frame_alloc();
    opened->packet = av_packet_alloc();
    if (!opened->stream || !opened->codec || !opened->frame || !opened->packet) {
        return Fail("out of memory");
    }

    const AVRational rate = FrameRate(framesPerSecond);
    AVCodecContext* codec = opened->codec;
    // 4:2:0 chroma needs even sizes; the last column or row is dropped otherwise.
    codec->width = width & ~1;
    codec->height = height & ~1;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // A clip slower than MPEG-4 part 2 can code is coded at its slowest rate; the container's
    // timestamps, counted in frames of the real rate, keep the clip's own.
    const AVRational codedRate =
        encoder->id == AV_CODEC_ID_MPEG4 && av_cmp_q(rate, kMpeg4SlowestRate) < 0
            ? kMpeg4SlowestRate
            : rate;
    opened->frameDuration = av_inv_q(rate);
    codec->time_base = av_inv_q(codedRate);
    codec->framerate = codedRate;
    codec->gop_size = 12;
    // Reordered frames need a decoding time ahead of the presentation time; at rates below a
    // frame per second that lead no longer fits the MP4 muxer's 32-bit offsets.
    if (av_q2d(rate) < 1.0) codec->max_b_frames = 0;
    if (opened->format->oformat->flags & AVFMT_GLOBALHEADER) {
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (encoder->id == AV_CODEC_ID_H264) {
        // Annotations are thin lines: a high quality keeps them legible.
        av_opt_set(codec->priv_data, "crf", "18", 0);
        av_opt_set(codec->priv_data, "preset", "fast", 0);
    } else {
        codec->bit_rate = 8000000;
    }
    code = avcodec_open2(codec, encoder, nullptr);
    if (code < 0) return Fail("cannot start the encoder (" + AvErrorText(code) + ")");
    code = avcodec_parameters_from_context(opened->stream->codecpar, codec);
    if (code < 0) return Fail("cannot set up the stream (" + AvErrorText(code) + ")");
    opened->stream->time_base = opened->frameDuration;
    // The rate in the container too (Matroska's default duration), where the coded stream
    // cannot say it: MPEG-4 part 2 knows no rate below a frame per second.
    opened->stream->avg_frame_rate = rate;

    opened->frame->format = codec->pix_fmt;
    opened->frame->width = codec->width;
    opened->frame->height = codec->height;
    code = av_frame_get_buffer(opened->frame, 0);
    if (code < 0) return Fail("out of memory");
    opened->scaler = sws_getContext(
        codec->width, codec->height, AV_PIX_FMT_RGB24, codec->width, codec->height, codec->pix_fmt,
        SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (opened->scaler == nullptr) return Fail("cannot convert the pictures");

    if (!(opened->format->oformat->flags & AVFMT_NOFILE)) {
        opened->output = std::make_unique<CAtomicFile>(name);
        if (!opened->output->Create()) return Fail(std::strerror(errno));
        // "file:" keeps a colon in the name from being read as a protocol.
        code = avio_open(&opened->format->pb, ("file:" + opened->output->Path()).c_str(),
                         AVIO_FLAG_WRITE);
        if (code < 0) return Fail(AvErrorText(code));
    }
    state = std::move(opened);
    code = avformat_write_header(state->format, nullptr);
    if (code < 0) {
        Fail("cannot write the header (" + AvErrorText(code) + ")");
        Close();
        return false;
    }
    state->headerWritten = true;
    return true;
}

bool CVideoWriter::Write(const CPixelImage* picture) {
    if (!state) return Fail("not open");
    if (state->failed) return false;
    if (picture == nullptr || picture->pixels == nullptr || picture->type != ImageType::RGB24 ||
        picture->width != state->width || picture->height != state->height) {
        return Fail("a picture differs in size or type from the first");
    }
    int code = av_frame_make_writable(state->frame);
    if (code < 0) return Fail("out of memory");
    const uint8_t* source[4] = {picture->pixels, nullptr, nullptr, nullptr};
    const int strides[4] = {3 * picture->width, 0, 0, 0};
    sws_scale(state->scaler, source, strides, 0, state->codec->height, state->frame->data,
              state->frame->linesize);
    state->frame->pts = state->nextPts++;
    code = state->Encode(state->frame);
    if (code < 0) return Fail(AvErrorText(code));
    return true;
}

bool CVideoWriter::Close() {
    if (!state) return false;
    bool good = !state->failed;
    // The first failure's reason is kept.
    const auto check = [this, &good](int code) {
        if (code >= 0 || !good) return;
        good = false;
        errorText = "cannot write video '" + fileName + "': " + AvErrorText(code);
    };
    if (state->headerWritten) {
        if (good) check(state->Encode(nullptr));
        check(av_write_trailer(state->format));
    }
    if (state->format->pb != nullptr) {
        check(state->format->pb->error);
        check(avio_closep(&state->format->pb));
    }
    if (good && state->output && !state->output->Commit()) {
        good = false;
        errorText = "cannot write video '" + fileName + "': " + std::strerror(errno);
    }
    // Without a commit the temporary file goes with the state; the target stays as it was.
    state.reset();
    if (!good && errorText.empty()) errorText = "cannot write video '" + fileName + "'";
    return good;
}
