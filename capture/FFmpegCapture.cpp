// Video files and Video4Linux2 devices through libavformat (demuxing), libavcodec (decoding)
// and libswscale (conversion to the requested layout). Every blocking call of libavformat is
// bounded by an interrupt callback with a deadline that is set before the call.
//
// A file is read through a descriptor this code opened itself (without blocking, so a FIFO
// cannot hold the open) and only when it is a regular file. libavformat never opens a path or
// URL of its own: its open callback refuses every request, and only container formats that
// hold their frames in the file itself are accepted. Playlists (HLS, DASH), concat scripts,
// image sequences and every other demuxer that would read further files or URLs named by the
// data are "not a video". The decoder refuses frames above the pixel bound before it
// allocates them, mid-stream as at the start; such a frame counts as damaged and is skipped.

#include "capture/FFmpegCapture.h"

#include "image/ImageProcessor.h"

#ifdef _WIN32
#include "capture/DirectShowCameras.h"
#endif

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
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

struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// The demuxers a file may be played with: containers that hold their frames in the file and
// open nothing else (the MP4/QuickTime demuxer follows external data references only when
// asked to, which this code never does).
constexpr const char* kFileDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg,asf,nut,yuv4mpegpipe";
// Bytes read from the file per request of libavformat.
constexpr int kReadBufferBytes = 64 * 1024;
// Damaged packets in a row after which a file counts as unreadable rather than damaged.
constexpr int kMaxDamagedInARow = 1000;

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
    // The file ends within its header: it holds no frame.
    if (code == AVERROR_EOF) return "not a video (no frames)";
    if (device) return "cannot open the device (" + AvErrorText(code) + ")";
    return "cannot open (" + AvErrorText(code) + ")";
}

#ifdef _WIN32
// Reads a regular file for libavformat through a handle of its own (not inherited by child
// processes, as a descriptor opened with O_CLOEXEC on POSIX).
struct FileInput {
    HANDLE file = INVALID_HANDLE_VALUE;
    AVIOContext* io = nullptr;

    ~FileInput() {
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    static int Read(void* opaque, uint8_t* buffer, int size) {
        FileInput* self = static_cast<FileInput*>(opaque);
        DWORD got = 0;
        if (!ReadFile(self->file, buffer, static_cast<DWORD>(size), &got, nullptr)) {
            return AVERROR(EIO);
        }
        return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        FileInput* self = static_cast<FileInput*>(opaque);
        if (whence & AVSEEK_SIZE) {
            LARGE_INTEGER size;
            if (!GetFileSizeEx(self->file, &size)) return AVERROR(EIO);
            return static_cast<int64_t>(size.QuadPart);
        }
        DWORD method = FILE_BEGIN;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                method = FILE_BEGIN;
                break;
            case SEEK_CUR:
                method = FILE_CURRENT;
                break;
            case SEEK_END:
                method = FILE_END;
                break;
            default:
                return AVERROR(EINVAL);
        }
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        LARGE_INTEGER at;
        if (!SetFilePointerEx(self->file, distance, &at, method)) return AVERROR(EINVAL);
        return static_cast<int64_t>(at.QuadPart);
    }
};

// The reason of a failed CreateFile, in the words of OpenFailureReason.
std::string WindowsOpenFailureReason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
            return OpenFailureReason(AVERROR(ENOENT), false, false);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return OpenFailureReason(AVERROR(EACCES), false, false);
        default:
            return "cannot open (Windows error " + std::to_string(error) + ")";
    }
}

// Opens source and keeps it only when it is a regular file on a disk: folders are "not a
// video", and pipes, consoles and other devices (which can stall a read for as long as their
// writer likes) are not regular files. Opening a named pipe does not wait for a writer.
std::unique_ptr<FileInput> OpenRegularFile(const std::string& source, std::string* reason) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder as well, so that it is told apart below.
    const HANDLE file = CreateFileA(source.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = WindowsOpenFailureReason(GetLastError());
        return nullptr;
    }
    auto input = std::make_unique<FileInput>();
    input->file = file;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *reason = "not a video (not a regular file)";
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
        *reason = "cannot open (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        *reason = "not a video";
        return nullptr;
    }
    return input;
}
#else
// Reads a regular file for libavformat through a descriptor of its own.
struct FileInput {
    int descriptor = -1;
    AVIOContext* io = nullptr;

    ~FileInput() {
        if (io != nullptr) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (descriptor >= 0) close(descriptor);
    }
    static int Read(void* opaque, uint8_t* buffer, int size) {
        FileInput* self = static_cast<FileInput*>(opaque);
        for (;;) {
            const ssize_t got = read(self->descriptor, buffer, static_cast<size_t>(size));
            if (got > 0) return static_cast<int>(got);
            if (got == 0) return AVERROR_EOF;
            if (errno != EINTR) return AVERROR(errno);
        }
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        FileInput* self = static_cast<FileInput*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat info;
            if (fstat(self->descriptor, &info) != 0) return AVERROR(errno);
            return static_cast<int64_t>(info.st_size);
        }
        const off_t at =
            lseek(self->descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }
};

// Opens source and keeps it only when it is a regular file.
std::unique_ptr<FileInput> OpenRegularFile(const std::string& source, std::string* reason) {
    // Without O_NONBLOCK a FIFO would hold the open until a writer appears.
    const int descriptor = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *reason = OpenFailureReason(AVERROR(errno), false, false);
        return nullptr;
    }
    auto input = std::make_unique<FileInput>();
    input->descriptor = descriptor;
    struct stat info;
    if (fstat(descriptor, &info) != 0) {
        *reason = OpenFailureReason(AVERROR(errno), false, false);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "not a video";
        return nullptr;
    }
    // Pipes, FIFOs, sockets and devices other than cameras can stall a read for as long as
    // their writer likes, and a pipe cannot be played from the start again.
    if (!S_ISREG(info.st_mode)) {
        *reason = "not a video (not a regular file)";
        return nullptr;
    }
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return input;
}
#endif

// Opens the regular file source for reading and finds its demuxer, one of kFileDemuxers; null
// with the reason otherwise.
std::unique_ptr<FileInput> OpenFileInput(const std::string& source, const AVInputFormat** format,
                                         std::string* reason) {
    std::unique_ptr<FileInput> input = OpenRegularFile(source, reason);
    if (!input) return nullptr;
    unsigned char* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr) {
        *reason = "out of memory";
        return nullptr;
    }
    input->io = avio_alloc_context(buffer, kReadBufferBytes, 0, input.get(), &FileInput::Read,
                                   nullptr, &FileInput::Seek);
    if (input->io == nullptr) {
        av_free(buffer);
        *reason = "out of memory";
        return nullptr;
    }
    const AVInputFormat* probed = nullptr;
    const int code = av_probe_input_buffer2(input->io, &probed, source.c_str(), nullptr, 0, 0);
    if (code < 0 || probed == nullptr || av_match_list(probed->name, kFileDemuxers, ',') <= 0) {
        *reason = "not a video";
        return nullptr;
    }
    *format = probed;
    return input;
}

#ifdef _WIN32
// The DirectShow name of the camera source names and the options that pick it: "/dev/videoN"
// is the camera N (from 0) in DirectShow's list, "video=NAME" the first camera of that friendly
// name. DirectShow's input finds a camera by its friendly name, so one of several cameras with
// the same name is picked by its number among them. False with the reason when there is no
// such camera.
bool DirectShowCamera(const std::string& source, std::string* url, AVDictionary** options,
                      std::string* reason) {
    // A name on the command line comes in the ANSI code page, DirectShow's names in UTF-8.
    const std::string name = source.compare(0, 6, "video=") == 0
                                 ? "video=" + DirectShowCameras::Utf8FromAnsi(source.substr(6))
                                 : source;
    std::string camera;
    int sameNameBefore = 0;
    if (!DirectShowCameras::Pick(DirectShowCameras::FriendlyNames(), name, &camera,
                                 &sameNameBefore)) {
        *reason = "no such file or device";
        return false;
    }
    *url = "video=" + camera;
    if (sameNameBefore > 0) av_dict_set_int(options, "video_device_number", sameNameBefore, 0);
    return true;
}
#endif

// libavformat's request to open a further path or URL (a playlist's segment, a concat
// script's file, a data reference): always refused.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

}  // namespace

struct CFFmpegCapture::State {
    // Declared before the format context, which reads through it, so it is released after.
    std::unique_ptr<FileInput> input;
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
    long long damaged = 0;  // packets or frames the decoder refused
    int damagedInARow = 0;
    bool endedEarly = false;       // a read failed, or frames were missing at the end
    long long declaredFrames = 0;  // the frames the container says it holds; 0 when unknown
    bool flushing = false;         // the demuxer is at its end; the decoder hands out what it holds
    int64_t deadline = 0;          // av_gettime_relative() value after which blocking calls give up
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
#ifdef _WIN32
    if (name.compare(0, 6, "video=") == 0) return true;
#endif
    return name.compare(0, 10, "/dev/video") == 0;
}

bool CFFmpegCapture::Fail(const std::string& reason) {
    errorText = reason + ": " + source;
    return false;
}

bool CFFmpegCapture::End() {
    // A source that opens but never yields a frame cannot be played at all.
    if (state->delivered == 0) return Fail("not a video (no frames)");
    // Fewer frames than the container declares: the rest was lost to damage or truncation (one
    // frame is allowed for the rounding of a declared duration).
    if (state->declaredFrames > 0 &&
        state->delivered + state->damaged + 1 < state->declaredFrames) {
        state->endedEarly = true;
    }
    atEnd = true;
    errorText = "end of video: " + source;
    return false;
}

bool CFFmpegCapture::CountDamaged() {
    state->damaged++;
    return ++state->damagedInARow <= kMaxDamagedInARow;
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
    // The name libavformat opens: the source itself, or a camera's DirectShow name.
    std::string url = source;
    AVDictionary* rawOptions = nullptr;
    if (device) {
#ifdef _WIN32
        inputFormat = av_find_input_format("dshow");
        if (inputFormat == nullptr) return Fail("no DirectShow support");
        std::string reason;
        if (!DirectShowCamera(source, &url, &rawOptions, &reason)) return Fail(reason);
#else
        inputFormat = av_find_input_format("video4linux2");
        if (inputFormat == nullptr) return Fail("no Video4Linux2 support");
#endif
    }
    std::unique_ptr<AVDictionary, DictionaryFreer> options(rawOptions);

    if (!device) {
        std::string reason;
        opened->input = OpenFileInput(source, &inputFormat, &reason);
        if (!opened->input) return Fail(reason);
    }

    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) return Fail("out of memory");
    // A camera is read without blocking, so a device that stops delivering cannot hold a read
    // past its deadline (the reads are retried until then).
    if (device) format->flags |= AVFMT_FLAG_NONBLOCK;
    format->interrupt_callback.callback = &State::Interrupt;
    format->interrupt_callback.opaque = opened.get();
    if (!device) {
        format->pb = opened->input->io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &RefuseOpen;
        // The same rules once more inside libavformat, should a format open its own input.
        rawOptions = options.release();
        av_dict_set(&rawOptions, "format_whitelist", kFileDemuxers, 0);
        av_dict_set(&rawOptions, "protocol_whitelist", "none", 0);
        options.reset(rawOptions);
    }
    opened->Arm();
    // avformat_open_input frees the context when it fails.
    rawOptions = options.release();
    int code = avformat_open_input(&format, url.c_str(), inputFormat, &rawOptions);
    options.reset(rawOptions);
    if (code < 0) return Fail(OpenFailureReason(code, device, opened->timedOut));
    opened->format.reset(format);

    // Stream analysis decodes a few frames: the same pixel bound applies to its decoders.
    std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
    for (AVDictionary*& streamOption : streamOptions) {
        av_dict_set_int(&streamOption, "max_pixels", kMaxPixels, 0);
    }
    opened->Arm();
    code =
        avformat_find_stream_info(format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& streamOption : streamOptions) av_dict_free(&streamOption);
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
    if (avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
        return Fail(std::string("unsupported codec ") + decoder->name);
    }
    // The decoder refuses a larger frame before it allocates it, wherever it is in the stream.
    codec->max_pixels = kMaxPixels;
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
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
    if (!device) {
        // Frames by the duration count at the container's own average rate where it has one
        // (Matroska's default duration): the rate guessed from the coded stream can be far off
        // for slow clips, as MPEG-4 part 2 codes no rate below a frame per second.
        const AVRational average = stream->avg_frame_rate;
        const double declaredRate =
            average.num > 0 && average.den > 0 ? av_q2d(average) : opened->framesPerSecond;
        if (stream->nb_frames > 0) {
            opened->declaredFrames = stream->nb_frames;
        } else if (declaredRate > 0.0) {
            double seconds = 0.0;
            if (stream->duration > 0) {
                seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            } else if (format->duration > 0) {
                seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
            }
            opened->declaredFrames = std::llround(seconds * declaredRate);
        }
    }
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
        // The decoder wants input after the flush packet (EAGAIN) or has handed out all it
        // held: nothing more will come.
        if (code == AVERROR_EOF || (code == AVERROR(EAGAIN) && state->flushing)) return End();
        if (code != AVERROR(EAGAIN)) {
            // A damaged or oversized frame is skipped; the decoder goes on with the next one.
            if (!CountDamaged()) return Fail("cannot decode (" + AvErrorText(code) + ")");
            continue;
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
            state->endedEarly = true;
            state->flushing = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (state->packet->stream_index == state->streamIndex) {
            code = avcodec_send_packet(codec, state->packet.get());
            // Damaged packets are skipped; the decoder resynchronises on the next key frame.
            if (code < 0 && code != AVERROR(EAGAIN) && !CountDamaged()) {
                av_packet_unref(state->packet.get());
                return Fail("cannot decode (" + AvErrorText(code) + ")");
            }
        }
        av_packet_unref(state->packet.get());
    }
    state->damagedInARow = 0;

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
long long CFFmpegCapture::DamagedFrames() const { return state ? state->damaged : 0; }
long long CFFmpegCapture::DeclaredFrames() const { return state ? state->declaredFrames : 0; }
bool CFFmpegCapture::EndedEarly() const { return state && state->endedEarly; }
const std::string& CFFmpegCapture::Source() const { return source; }
