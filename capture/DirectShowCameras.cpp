// Lists the cameras through the system device enumerator of DirectShow, as FFmpeg's DirectShow
// input does when it looks for a camera by name.

#include "capture/DirectShowCameras.h"

#include <string>

#include <dshow.h>
#include <windows.h>

namespace DirectShowCameras {

namespace {

// Releases a COM interface pointer when it goes out of scope.
template <typename Interface>
struct Released {
    Interface* pointer = nullptr;
    ~Released() {
        if (pointer != nullptr) pointer->Release();
    }
};

// Converts in two calls: the first only measures, the second fills a string of that size. Text
// that cannot be converted comes back empty.
std::string Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length of -1 makes the count include the terminating null, so 1 means empty text and 0 a
    // failure.
    if (bytes <= 1) return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], bytes, nullptr, nullptr);
    // Drops the null that was written too: "Cam" takes 4 bytes and keeps 3.
    result.resize(static_cast<size_t>(bytes - 1));
    return result;
}

}  // namespace

bool Pick(const std::vector<std::string>& cameras, const std::string& source, std::string* name,
          int* sameNameBefore) {
    // The list's size stands for "not found" until a branch below sets a position.
    size_t index = cameras.size();
    if (source.compare(0, 6, "video=") == 0) {
        for (size_t i = 0; i < cameras.size() && index == cameras.size(); i++) {
            if (cameras[i] == source.substr(6)) index = i;
        }
    } else if (source.compare(0, 10, "/dev/video") == 0) {
        const std::string number = source.substr(10);
        // At most four digits, so std::stoi can neither throw nor overflow.
        if (!number.empty() && number.size() <= 4 &&
            number.find_first_not_of("0123456789") == std::string::npos) {
            index = static_cast<size_t>(std::stoi(number));
        }
    }
    // Catches both an unmatched name and a number past the end; the outputs are then left
    // untouched.
    if (index >= cameras.size()) return false;
    *name = cameras[index];
    *sameNameBefore = 0;
    // For cameras A, B, A, "/dev/video2" gives name A and a count of 1. A "video=" source gives 0,
    // since its search stops at the first match.
    for (size_t i = 0; i < index; i++) {
        if (cameras[i] == cameras[index]) ++*sameNameBefore;
    }
    return true;
}

std::string Utf8FromAnsi(const std::string& text) {
    if (text.empty()) return text;
    const int length =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Text that cannot be converted is returned unchanged.
    if (length <= 0) return text;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return Utf8(wide.c_str());
}

std::vector<std::string> FriendlyNames() {
    std::vector<std::string> names;
    // The thread may have COM set up already, in either model; it is left as it was.
    const HRESULT initialised = CoInitialize(nullptr);
    {
        // The inner block makes these pointers release before CoUninitialize runs below.
        Released<ICreateDevEnum> enumerator;
        Released<IEnumMoniker> devices;
        // Compared with S_OK because CreateClassEnumerator returns S_FALSE, a success code, with a
        // null enumerator when the category is empty.
        if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&enumerator.pointer)) == S_OK &&
            enumerator.pointer->CreateClassEnumerator(CLSID_VideoInputDeviceCategory,
                                                      &devices.pointer, 0) == S_OK) {
            for (;;) {
                // Declared inside the loop so that each pass releases its device, also on break
                // and continue.
                Released<IMoniker> device;
                if (devices.pointer->Next(1, &device.pointer, nullptr) != S_OK) break;
                Released<IPropertyBag> properties;
                if (device.pointer->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                  reinterpret_cast<void**>(&properties.pointer)) !=
                    S_OK) {
                    continue;
                }
                VARIANT name;
                // Makes the VariantClear below valid even when Read fails.
                VariantInit(&name);
                if (properties.pointer->Read(L"FriendlyName", &name, nullptr) == S_OK &&
                    name.vt == VT_BSTR) {
                    names.push_back(Utf8(name.bstrVal));
                }
                // Frees the string that Read allocated, which Utf8 has already copied.
                VariantClear(&name);
            }
        }
    }
    // S_FALSE, for COM already set up in this model, also needs this balancing call; a refused
    // different model must not get one.
    if (SUCCEEDED(initialised)) CoUninitialize();
    return names;
}

}  // namespace DirectShowCameras
