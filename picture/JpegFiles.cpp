#include "picture/PictureCodecs.h"

// JPEG through the classic libjpeg interface with an error manager that jumps back here
// instead of ending the process; warnings about corrupt data are treated as errors, so a
// truncated file fails instead of yielding a half-gray picture.

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace PictureCodecs {
namespace {

// Memory libjpeg may use for one picture (coefficient buffers of progressive files).
constexpr long kMaxJpegMemory = 512L * 1024L * 1024L;
// Scans a progressive JPEG may have; crafted files with thousands of tiny scans would
// otherwise take minutes to decode.
constexpr int kMaxJpegScans = 500;

struct JpegErrorManager {
    jpeg_error_mgr standard;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Level -1 is a warning about corrupt data: abort like an error. Trace messages are dropped.
void JpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0) JpegErrorExit(info);
}

void JpegProgress(j_common_ptr info) {
    if (!info->is_decompressor) return;
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxJpegScans) {
        JpegErrorManager* manager = reinterpret_cast<JpegErrorManager*>(info->err);
        std::snprintf(manager->message, sizeof(manager->message),
                      "more than %d scans in a progressive file", kMaxJpegScans);
        std::longjmp(manager->jump, 1);
    }
}

// Decodes the whole file into image. The decompressor and the error manager are set up the
// way libjpeg's documentation shows (error manager before setjmp, the decompressor object
// only ever reached through its address); the pixel buffer belongs to image, so after a jump
// nothing but those two needs releasing.
bool DecodeJpeg(std::FILE* file, CPixelImage* image, std::string* reason) {
    jpeg_decompress_struct info;
    JpegErrorManager manager;
    jpeg_progress_mgr progress;
    info.err = jpeg_std_error(&manager.standard);
    manager.standard.error_exit = JpegErrorExit;
    manager.standard.emit_message = JpegEmitMessage;
    manager.message[0] = '\0';
    progress.progress_monitor = JpegProgress;
    if (setjmp(manager.jump) != 0) {
        *reason = std::string("invalid JPEG file: ") + manager.message;
        jpeg_destroy_decompress(&info);
        image->FreePixels();
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegMemory;
    info.progress = &progress;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (!SizeWithinBounds(info.image_width, info.image_height)) {
        *reason = TooLarge(info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    bool gray = info.jpeg_color_space == JCS_GRAYSCALE;
    info.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    int components = gray ? 1 : 3;
    if (info.output_components != components ||
        !SizeWithinBounds(info.output_width, info.output_height)) {
        *reason = "invalid JPEG file: unexpected output layout";
        jpeg_destroy_decompress(&info);
        return false;
    }
    AllocatePicture(image, static_cast<int>(info.output_width),
                    static_cast<int>(info.output_height),
                    gray ? ImageType::Gray8 : ImageType::RGB24);
    size_t rowBytes = static_cast<size_t>(image->width) * components;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->pixels + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool ReadJpeg(std::FILE* file, CPixelImage* image, std::string* reason) {
    return DecodeJpeg(file, image, reason);
}

}  // namespace PictureCodecs
