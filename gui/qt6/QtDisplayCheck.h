#pragma once

// Qt ends the process with an uncatchable fatal error when none of the platform plugins it
// tries can start, so the toolkit asks first, before any application object exists.

namespace QtDisplayCheck {

// True when Qt can be started on at least one of the platforms it will try. QT_QPA_PLATFORM
// (a ";"-separated list, each entry "name[:options]") replaces Qt's own choice; without it Qt
// tries Wayland when WAYLAND_DISPLAY is set, then X11. An X11 entry needs an X server that
// answers on DISPLAY, a Wayland entry an installed Wayland plugin and a compositor socket
// that accepts a connection, any other entry its installed plugin. Otherwise prints one line
// "error: ... for CreateApplicationHandler\n" naming the cause found for the last platform
// tried and returns false.
// A successful X11 check keeps its connection open until ReleaseCheckConnection, so that the
// server does not reset (an X server whose last client leaves does) just as Qt connects.
bool WindowSystemReachable();

// Closes the connection a successful X11 check kept; call once Qt has connected (after the
// application object exists) or has given up.
void ReleaseCheckConnection();

}  // namespace QtDisplayCheck
