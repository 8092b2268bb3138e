#pragma once

#include <string>
#include <vector>

// The cameras of a Windows machine as DirectShow lists them (the video input device category),
// in its order: the order in which FFmpeg's DirectShow input searches them by name.
namespace DirectShowCameras {

// The friendly name of every camera, in UTF-8; empty when there is none or DirectShow cannot
// list them.
std::vector<std::string> FriendlyNames();

// text, in the ANSI code page that the programs' command lines come in, in UTF-8 (the names'
// encoding above and that of FFmpeg's DirectShow input).
std::string Utf8FromAnsi(const std::string& text);

}  // namespace DirectShowCameras
