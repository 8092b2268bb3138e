#include "picture/PictureCodecs.h"

// PNG and JPEG on Windows through the platform's own codecs, the Windows Imaging Component
// (WIC), behind the same interface the libpng and libjpeg readers have elsewhere. JPEG only in
// a build without libjpeg for the target (HARRISSIFT_PICTURE_JPEG_WIC): with it, JpegFiles.cpp
// reads JPEG on Windows as on Linux.
//
// WIC cannot be told our limits: its decoders allocate the whole picture as soon as they are
// given the file. So every file is first walked by PictureStructure, which reads the size from
// the header and checks it against PictureLimits, and refuses what the Linux readers refuse
// while decoding (a file cut short, corrupt critical PNG chunks, more than 500 JPEG scans) with
// their reasons; only then does WIC decode it. The pixels come out as the Linux readers deliver
// them: gray files as Gray8, everything else as RGB24, PNG alpha composited onto black.
//
// Results against the Linux readers (measured under Wine, whose WIC is its own, and so
// checked by the tests there): PNG files give the same pixels, 8-bit ones with alpha too (the
// compositing is libpng's), 16-bit ones with partial alpha and those with a non-sRGB gAMA chunk
// do not; JPEG files differ from libjpeg's pixels in a few values by one level (see the
// README). Files are
// read and written through an IStream over the open C file, so the caller's handling of the
// file (opened once, regular files only, written under a temporary name) stays as it is.

#include "picture/PictureStructure.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <io.h>
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

namespace PictureCodecs {
namespace {

// A COM interface pointer released when it goes out of scope.
template <typename Interface>
class CComRef {
public:
    CComRef() = default;
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    ~CComRef() {
        if (pointer != nullptr) pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    Interface* Get() const { return pointer; }
    // For the functions that hand out a new reference.
    Interface** Out() { return &pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&pointer); }

private:
    Interface* pointer = nullptr;
};

// COM for the calling thread for as long as the object lives. A thread that has COM already
// (a window's thread, in its own apartment) keeps it as it is.
class CComSession {
public:
    CComSession() {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        initialised = SUCCEEDED(result);
        usable = initialised || result == RPC_E_CHANGED_MODE;
    }
    CComSession(const CComSession&) = delete;
    CComSession& operator=(const CComSession&) = delete;
    ~CComSession() {
        if (initialised) CoUninitialize();
    }
    bool Usable() const { return usable; }

private:
    bool initialised = false;
    bool usable = false;
};

// An IStream over an open C file, for WIC's decoders and encoders. It lives on the caller's
// stack: every WIC object that holds it is released before it goes, and nothing deletes it
// through the interface (COM interfaces have no virtual destructor, by design).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class CFileStream final : public IStream {
public:
    explicit CFileStream(std::FILE* open) : file(open) {}

    // The C library's error of the last failed write (0 when none failed).
    int WriteError() const { return writeError; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ISequentialStream) ||
            IsEqualIID(id, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    HRESULT STDMETHODCALLTYPE Read(void* bytes, ULONG count, ULONG* got) override {
        const size_t read = std::fread(bytes, 1, count, file);
        if (got != nullptr) *got = static_cast<ULONG>(read);
        if (read < count && std::ferror(file) != 0) return STG_E_READFAULT;
        return read == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* written) override {
        const size_t put = std::fwrite(bytes, 1, count, file);
        if (written != nullptr) *written = static_cast<ULONG>(put);
        if (put == count) return S_OK;
        writeError = errno != 0 ? errno : EIO;
        return STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* position) override {
        const int whence = origin == STREAM_SEEK_SET   ? SEEK_SET
                           : origin == STREAM_SEEK_CUR ? SEEK_CUR
                           : origin == STREAM_SEEK_END ? SEEK_END
                                                       : -1;
        if (whence < 0) return STG_E_INVALIDFUNCTION;
        if (_fseeki64(file, move.QuadPart, whence) != 0) return STG_E_SEEKERROR;
        const long long at = _ftelli64(file);
        if (at < 0) return STG_E_SEEKERROR;
        if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(at);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* info, DWORD) override {
        if (info == nullptr) return STG_E_INVALIDPOINTER;
        std::memset(info, 0, sizeof(*info));
        const long long bytes = _filelengthi64(_fileno(file));
        if (bytes < 0) return STG_E_ACCESSDENIED;
        info->type = STGTY_STREAM;
        info->cbSize.QuadPart = static_cast<ULONGLONG>(bytes);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
        return std::fflush(file) == 0 ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    std::FILE* file;
    ULONG references = 1;
    int writeError = 0;
};
#pragma GCC diagnostic pop

// The name of a WIC failure, for the reason a caller prints.
std::string WicError(HRESULT result) {
    struct Name {
        HRESULT result;
        const char* text;
    };
    static const Name kNames[] = {
        {WINCODEC_ERR_BADHEADER, "bad header"},
        {WINCODEC_ERR_BADIMAGE, "bad image data"},
        {WINCODEC_ERR_BADSTREAMDATA, "bad stream data"},
        {WINCODEC_ERR_STREAMREAD, "read error"},
        {WINCODEC_ERR_STREAMWRITE, "write error"},
        {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "unknown picture format"},
        {WINCODEC_ERR_COMPONENTNOTFOUND, "no codec for this format"},
        {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "unsupported pixel format"},
        {WINCODEC_ERR_UNSUPPORTEDOPERATION, "unsupported operation"},
        {WINCODEC_ERR_FRAMEMISSING, "no picture in the file"},
        {E_OUTOFMEMORY, "out of memory"},
    };
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
    for (const Name& name : kNames) {
        if (name.result == result) {
            return std::string(name.text) + " (Windows Imaging Component " + code + ")";
        }
    }
    return std::string("Windows Imaging Component error ") + code;
}

bool CreateFactory(CComRef<IWICImagingFactory>* factory, std::string* failure) {
    const HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IWICImagingFactory, factory->OutVoid());
    if (FAILED(result)) {
        *failure = "the Windows Imaging Component is not available: " + WicError(result);
        return false;
    }
    return true;
}

// Rows converted at a time where a picture goes through an intermediate format.
constexpr UINT kRowsPerCopy = 64;
constexpr int kOpaque = 255;

constexpr uint16_t kOpaque16 = 65535;

// The gamma libpng takes for an 8-bit file without gamma information (and for an sRGB one), and
// gives its output: 1 / 2.2 in its fixed point.
constexpr double kPngScreenGamma = 0.45455;

// 8-bit gamma tables as libpng builds them: value i becomes 255 (i / 255)^gamma, rounded.
struct CGammaTables {
    unsigned char toLinear[256];
    unsigned char fromLinear[256];
    CGammaTables() {
        for (int i = 0; i < 256; i++) {
            toLinear[i] = Correct(i, 1.0 / kPngScreenGamma);
            fromLinear[i] = Correct(i, kPngScreenGamma);
        }
    }
    static unsigned char Correct(int value, double gamma) {
        return static_cast<unsigned char>(
            std::floor(kOpaque * std::pow(value / static_cast<double>(kOpaque), gamma) + 0.5));
    }
};

// Composites a non-premultiplied 8-bit colour value onto black as the Linux build (libpng's
// simplified interface) does: in linear light of 8 bits, through libpng's gamma tables and its
// rounding of the blend; opaque values stay as they are.
unsigned char OntoBlack(unsigned value, unsigned alpha) {
    static const CGammaTables tables;
    if (alpha == kOpaque) return static_cast<unsigned char>(value);
    const unsigned blend = tables.toLinear[value] * alpha + 128;
    return tables.fromLinear[((blend + (blend >> 8)) >> 8) & 0xFF];
}

// Composites a non-premultiplied 16-bit colour value onto black and rounds it to 8 bits.
unsigned char Deep16OntoBlack(uint64_t value, uint64_t alpha) {
    const uint64_t whole = uint64_t{kOpaque16} * kOpaque16;
    return static_cast<unsigned char>((value * alpha * kOpaque + whole / 2) / whole);
}

// Decodes the first frame of the file in container format into image as Gray8 (gray) or RGB24,
// transparency composited onto black. kind names the format in the reasons ("PNG", "JPEG").
bool Decode(std::FILE* file, const GUID& container, const char* kind, uint32_t width,
            uint32_t height, bool gray, bool sixteenBits, CPixelImage* image, std::string* reason) {
    const std::string invalid = std::string("invalid ") + kind + " file: ";
    CComSession session;
    if (!session.Usable()) {
        *reason = invalid + "COM cannot be used on this thread";
        return false;
    }
    std::string failure;
    CComRef<IWICImagingFactory> factory;
    if (!CreateFactory(&factory, &failure)) {
        *reason = invalid + failure;
        return false;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        *reason = invalid + "read error";
        return false;
    }
    CFileStream stream(file);
    {
        CComRef<IWICBitmapDecoder> decoder;
        CComRef<IWICBitmapFrameDecode> frame;
        CComRef<IWICBitmapSource> converted;
        HRESULT result = factory->CreateDecoder(container, nullptr, decoder.Out());
        if (SUCCEEDED(result))
            result = decoder->Initialize(&stream, WICDecodeMetadataCacheOnDemand);
        if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame.Out());
        UINT frameWidth = 0;
        UINT frameHeight = 0;
        if (SUCCEEDED(result)) result = frame->GetSize(&frameWidth, &frameHeight);
        if (SUCCEEDED(result) && (frameWidth != width || frameHeight != height)) {
            *reason = invalid + "the decoder's size differs from the header's";
            return false;
        }
        // 16-bit pictures are read in their decoder's own format (16-bit samples, gray, RGB or
        // RGBA), which not every WIC converts; everything else is converted to BGRA with
        // straight alpha, which every decoder's format converts to. Gray or RGB is made here,
        // 16-bit samples rounded to 8 bits.
        int deepChannels = 0;
        WICPixelFormatGUID native = GUID_WICPixelFormatUndefined;
        if (SUCCEEDED(result) && sixteenBits) result = frame->GetPixelFormat(&native);
        if (IsEqualGUID(native, GUID_WICPixelFormat16bppGray)) deepChannels = 1;
        if (IsEqualGUID(native, GUID_WICPixelFormat48bppRGB)) deepChannels = 3;
        if (IsEqualGUID(native, GUID_WICPixelFormat64bppRGBA)) deepChannels = 4;
        if (SUCCEEDED(result)) {
            result =
                WICConvertBitmapSource(deepChannels > 0 ? native : GUID_WICPixelFormat32bppBGRA,
                                       frame.Get(), converted.Out());
        }
        if (FAILED(result)) {
            *reason = invalid + WicError(result);
            return false;
        }
        AllocatePicture(image, static_cast<int>(width), static_cast<int>(height),
                        gray ? ImageType::Gray8 : ImageType::RGB24);
        const size_t rowBytes = static_cast<size_t>(width) * image->bytesPerPixel;
        const UINT sourceRowBytes = width * (deepChannels > 0 ? 2 * deepChannels : 4);
        std::vector<unsigned char> block(static_cast<size_t>(sourceRowBytes) * kRowsPerCopy);
        for (UINT y = 0; y < height && SUCCEEDED(result); y += kRowsPerCopy) {
            const UINT rows = height - y < kRowsPerCopy ? height - y : kRowsPerCopy;
            const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(width),
                                  static_cast<INT>(rows)};
            result =
                converted->CopyPixels(&rect, sourceRowBytes, sourceRowBytes * rows, block.data());
            if (FAILED(result)) break;
            unsigned char* out = image->pixels + static_cast<size_t>(y) * rowBytes;
            const size_t pixels = static_cast<size_t>(width) * rows;
            // Opaque pixels keep their values exactly.
            for (size_t i = 0; i < pixels; i++) {
                unsigned char rgb[3];
                if (deepChannels > 0) {
                    uint16_t samples[4] = {0, 0, 0, kOpaque16};
                    std::memcpy(samples, &block[2 * deepChannels * i], 2 * deepChannels);
                    if (deepChannels == 1) samples[1] = samples[2] = samples[0];
                    for (int c = 0; c < 3; c++) rgb[c] = Deep16OntoBlack(samples[c], samples[3]);
                } else {
                    const unsigned char* bgra = &block[4 * i];
                    for (int c = 0; c < 3; c++) rgb[c] = OntoBlack(bgra[2 - c], bgra[3]);
                }
                if (gray) {
                    out[i] = rgb[0];
                } else {
                    std::memcpy(out + 3 * i, rgb, 3);
                }
            }
        }
        if (FAILED(result)) {
            *reason = invalid + WicError(result);
            image->FreePixels();
            return false;
        }
    }
    return true;
}

// PNG colour types (the header's byte 9).
constexpr int kPngGray = 0;
constexpr int kPngGrayAlpha = 4;

}  // namespace

#ifdef HARRISSIFT_PICTURE_PNG
bool ReadPng(std::FILE* file, CPixelImage* image, std::string* reason) {
    PictureStructure::PngLayout layout;
    if (!PictureStructure::CheckPng(file, &layout, reason)) return false;
    const bool gray = layout.colourType == kPngGray || layout.colourType == kPngGrayAlpha;
    return Decode(file, GUID_ContainerFormatPng, "PNG", layout.width, layout.height, gray,
                  layout.bitDepth == 16, image, reason);
}
#endif

#ifdef HARRISSIFT_PICTURE_JPEG_WIC
bool ReadJpeg(std::FILE* file, CPixelImage* image, std::string* reason) {
    PictureStructure::JpegLayout layout;
    if (!PictureStructure::CheckJpeg(file, &layout, reason)) return false;
    if (layout.components != 1 && layout.components != 3) {
        *reason = "invalid JPEG file: Unsupported color conversion request";
        return false;
    }
    return Decode(file, GUID_ContainerFormatJpeg, "JPEG", layout.width, layout.height,
                  layout.components == 1, false, image, reason);
}
#endif

#ifdef HARRISSIFT_PICTURE_PNG
bool WritePng(std::FILE* file, const CPixelImage* image, std::string* reason) {
    const std::string cannot = "cannot write PNG file: ";
    CComSession session;
    if (!session.Usable()) {
        *reason = cannot + "COM cannot be used on this thread";
        return false;
    }
    std::string failure;
    CComRef<IWICImagingFactory> factory;
    if (!CreateFactory(&factory, &failure)) {
        *reason = cannot + failure;
        return false;
    }
    const bool gray = image->type == ImageType::Gray8;
    const UINT width = static_cast<UINT>(image->width);
    const UINT height = static_cast<UINT>(image->height);
    CFileStream stream(file);
    HRESULT result = S_OK;
    {
        CComRef<IWICBitmapEncoder> encoder;
        CComRef<IWICBitmapFrameEncode> frame;
        result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out());
        if (SUCCEEDED(result)) result = encoder->Initialize(&stream, WICBitmapEncoderNoCache);
        if (SUCCEEDED(result)) result = encoder->CreateNewFrame(frame.Out(), nullptr);
        if (SUCCEEDED(result)) result = frame->Initialize(nullptr);
        if (SUCCEEDED(result)) result = frame->SetSize(width, height);
        // The encoder may answer with a format of its choice; only the one asked for is used.
        WICPixelFormatGUID format =
            gray ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
        if (SUCCEEDED(result)) result = frame->SetPixelFormat(&format);
        if (SUCCEEDED(result) && !IsEqualGUID(format, gray ? GUID_WICPixelFormat8bppGray
                                                           : GUID_WICPixelFormat24bppBGR)) {
            result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        // Rows as the encoder takes them: gray as they are, colour as blue, green, red.
        const UINT rowBytes = width * (gray ? 1u : 3u);
        std::vector<unsigned char> row(rowBytes);
        for (UINT y = 0; y < height && SUCCEEDED(result); y++) {
            const unsigned char* in = image->pixels + static_cast<size_t>(y) * rowBytes;
            if (gray) {
                std::memcpy(row.data(), in, rowBytes);
            } else {
                for (UINT x = 0; x < width; x++) {
                    row[3 * x] = in[3 * x + 2];
                    row[3 * x + 1] = in[3 * x + 1];
                    row[3 * x + 2] = in[3 * x];
                }
            }
            result = frame->WritePixels(1, rowBytes, rowBytes, row.data());
        }
        if (SUCCEEDED(result)) result = frame->Commit();
        if (SUCCEEDED(result)) result = encoder->Commit();
    }
    if (stream.WriteError() != 0) {
        *reason = cannot + std::strerror(stream.WriteError());
        return false;
    }
    if (FAILED(result)) {
        *reason = cannot + WicError(result);
        return false;
    }
    return true;
}
#endif

}  // namespace PictureCodecs
