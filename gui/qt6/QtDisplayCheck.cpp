#include "gui/qt6/QtDisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

namespace QtDisplayCheck {

bool WindowSystemReachable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool xcbRequested = IsSet(platform) && std::strncmp(platform, "xcb", 3) == 0;
    if (IsSet(platform) && !xcbRequested) {
        return true;
    }
    if (!xcbRequested && IsSet(std::getenv("WAYLAND_DISPLAY"))) {
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (!IsSet(display)) {
        printf("error: no window system, DISPLAY is not set, for CreateApplicationHandler\n");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) {
        printf("error: cannot connect to the X server of display %s for CreateApplicationHandler\n",
               display);
        return false;
    }
    return true;
}

}  // namespace QtDisplayCheck
