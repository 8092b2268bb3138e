#pragma once

#include <string>
#include <vector>

// The cameras of a Windows machine as DirectShow lists them (the video input device category),
// in its order: the order in which FFmpeg's DirectShow input searches them by name.
namespace DirectShowCameras {

// The friendly name of every camera, in UTF-8; empty when there is none or DirectShow cannot
// list them.
std::vector<std::string> FriendlyNames();

// The camera that source names among cameras (friendly names in DirectShow's order):
// "/dev/videoN" the camera N (from 0), "video=NAME" the first camera called NAME. Gives its
// name and how many cameras before it have the same name (DirectShow's input picks one of
// several cameras of a name by that number); false when there is no such camera.
bool Pick(const std::vector<std::string>& cameras, const std::string& source, std::string* name,
          int* sameNameBefore);

// text, in the ANSI code page that the programs' command lines come in, in UTF-8 (the names'
// encoding above and that of FFmpeg's DirectShow input).
std::string Utf8FromAnsi(const std::string& text);

}  // namespace DirectShowCameras
