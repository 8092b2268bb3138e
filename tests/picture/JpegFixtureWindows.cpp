/*
 * Writes a picture to a JPEG file through COM interfaces. WriteJpeg sets up the COM session, the
 * factory and the file stream, then hands them to Encode, which configures one frame, feeds it the
 * pixels row by row and commits. An HRESULT is carried from step to step, so after a failure the
 * later encoding calls are skipped and the releases still run.
 */
#include "tests/picture/PictureTestSupport.h"

// The JPEG fixtures on Windows, through the encoder of the Windows Imaging Component: the
// quality as its "ImageQuality" option (0 to 1), full-resolution chroma asked for where the
// encoder takes that option.

#include <cstdio>
#include <vector>

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

namespace PictureTestSupport {
namespace {

constexpr float kPercent = 100.0f;

template <typename Interface>
void Release(Interface* pointer) {
    // Pointers start as null and stay so when an earlier step failed, so cleanup can run
    // unconditionally.
    if (pointer != nullptr) pointer->Release();
}

// Sets one encoder option; false when the encoder does not take it.
bool SetOption(IPropertyBag2* options, const wchar_t* name, VARIANT value) {
    PROPBAG2 option = {};
    option.pstrName = const_cast<LPOLESTR>(name);
    return SUCCEEDED(options->Write(1, &option, &value));
}

HRESULT Encode(IWICImagingFactory* factory, IWICStream* stream, const CPixelImage& image,
               int quality) {
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    HRESULT result = factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &encoder);
    if (SUCCEEDED(result)) result = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(result)) result = encoder->CreateNewFrame(&frame, &options);
    if (SUCCEEDED(result)) {
        VARIANT value = {};
        value.vt = VT_R4;
        // The option takes a fraction: quality 90 becomes 0.9.
        value.fltVal = static_cast<float>(quality) / kPercent;
        result = SetOption(options, L"ImageQuality", value) ? S_OK : E_FAIL;
        VARIANT chroma = {};
        chroma.vt = VT_UI1;
        chroma.bVal = WICJpegYCrCbSubsampling444;
        // The result is dropped on purpose: a refused chroma option still leaves a usable JPEG,
        // while a refused quality fails the encoding.
        SetOption(options, L"JpegYCrCbSubsampling", chroma);
    }
    // The options count only if written before this call, which hands them to the frame.
    if (SUCCEEDED(result)) result = frame->Initialize(options);
    const bool gray = image.type == ImageType::Gray8;
    const UINT width = static_cast<UINT>(image.width);
    if (SUCCEEDED(result)) result = frame->SetSize(width, static_cast<UINT>(image.height));
    WICPixelFormatGUID format = gray ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(result)) result = frame->SetPixelFormat(&format);
    // SetPixelFormat may replace the format with the nearest one the encoder supports. The rows
    // below are laid out for exactly these two, so a substitute is an error.
    if (SUCCEEDED(result) &&
        !IsEqualGUID(format, gray ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR)) {
        result = E_FAIL;
    }
    const UINT rowBytes = width * (gray ? 1u : 3u);
    std::vector<unsigned char> row(rowBytes);
    for (int y = 0; y < image.height && SUCCEEDED(result); y++) {
        const unsigned char* in = image.pixels + static_cast<size_t>(y) * rowBytes;
        // The colour index mirrors the channel within its pixel: i = 3 reads byte 5, i = 4 reads
        // 4, i = 5 reads 3.
        for (UINT i = 0; i < rowBytes; i++) {
            // Colour rows as blue, green, red.
            row[i] = gray ? in[i] : in[i - i % 3 + 2 - i % 3];
        }
        result = frame->WritePixels(1, rowBytes, rowBytes, row.data());
    }
    // The frame has to be committed before the encoder that contains it.
    if (SUCCEEDED(result)) result = frame->Commit();
    if (SUCCEEDED(result)) result = encoder->Commit();
    Release(options);
    Release(frame);
    Release(encoder);
    return result;
}

}  // namespace

bool WriteJpeg(const std::string& path, const CPixelImage& image, int quality) {
    const HRESULT session = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    std::wstring widePath(path.begin(), path.end());
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(result)) result = factory->CreateStream(&stream);
    if (SUCCEEDED(result)) result = stream->InitializeFromFilename(widePath.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(result)) result = Encode(factory, stream, image, quality);
    Release(stream);
    Release(factory);
    // Only a successful CoInitializeEx is balanced, and only after the interfaces are released.
    if (SUCCEEDED(session)) CoUninitialize();
    return SUCCEEDED(result);
}

}  // namespace PictureTestSupport
