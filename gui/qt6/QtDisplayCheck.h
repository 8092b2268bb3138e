#pragma once

// Qt ends the process with an uncatchable fatal error when its platform plugin cannot reach a
// window system, so the toolkit asks first, before any application object exists.

namespace QtDisplayCheck {

// True when Qt can be started: QT_QPA_PLATFORM names a platform other than xcb (trusted),
// WAYLAND_DISPLAY is set, or an X server answers on DISPLAY. Otherwise prints one line
// "error: ... for CreateApplicationHandler\n" naming the cause and returns false.
bool WindowSystemReachable();

}  // namespace QtDisplayCheck
