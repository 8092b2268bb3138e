// Window-system check before Qt starts.
//
// Qt's platform list is tried entry by entry; the process survives when one entry starts.
// Each entry is checked here the way its plugin would fail:
//   xcb       DISPLAY set and xcb_connect succeeds (what the xcb plugin does first);
//   wayland*  a libqwayland*.so plugin is installed and the compositor's socket
//             (WAYLAND_DISPLAY, relative to XDG_RUNTIME_DIR unless absolute) accepts a
//             connection;
//   other     libq<name>.so is installed (offscreen, minimal, vnc, ... start without a
//             display).
// Plugins are looked up in QT_QPA_PLATFORM_PLUGIN_PATH, in the "platforms" folder of every
// QT_PLUGIN_PATH entry and of Qt's own plugin folder, as Qt's plugin loader does.

#include "gui/qt6/QtDisplayCheck.h"

#include "diagnostics/Diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Names of Qt's platform plugins for the two window systems (wayland has variants such as
// wayland-egl).
constexpr char kX11Platform[] = "xcb";
constexpr char kWaylandPlatform[] = "wayland";
// The compositor a Wayland client connects to when WAYLAND_DISPLAY is not set.
constexpr char kDefaultWaylandDisplay[] = "wayland-0";

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// The folders that may hold platform plugins, in Qt's search order.
QStringList PlatformPluginFolders() {
    QStringList folders;
    const QString platformPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!platformPath.isEmpty()) {
        folders << platformPath;
    }
    const QStringList pluginPaths =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& path : pluginPaths) {
        folders << path + QStringLiteral("/platforms");
    }
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return folders;
}

// True when a file matching pattern ("libqxcb.so", "libqwayland*.so") is in a plugin folder.
bool PluginInstalled(const QString& pattern) {
    for (const QString& folder : PlatformPluginFolders()) {
        if (!QDir(folder).entryList(QStringList{pattern}, QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

// A connection attempt to the compositor's socket; true when it is accepted.
bool WaylandSocketAccepts(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socketHandle = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketHandle < 0) {
        return false;
    }
    const bool accepted =
        connect(socketHandle, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(socketHandle);
    return accepted;
}

// The check's X connection, kept open until Qt has its own: an X server resets itself when
// its last client disconnects and refuses connections while it does (a virtual server such
// as Xvfb started without -noreset), so closing the check's connection just before Qt
// connects could make Qt fail on a server that answered a moment before.
xcb_connection_t* heldConnection = nullptr;

void HoldConnection(xcb_connection_t* connection) {
    if (heldConnection != nullptr) {
        xcb_disconnect(heldConnection);
    }
    heldConnection = connection;
}

// The reason a platform cannot start, printed when no platform can; empty while it can.
using Cause = std::string;

Cause CheckX11() {
    const char* display = std::getenv("DISPLAY");
    if (!IsSet(display)) {
        return "error: no window system, DISPLAY is not set, for CreateApplicationHandler\n";
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return "error: cannot connect to the X server of display " + std::string(display) +
               " for CreateApplicationHandler\n";
    }
    HoldConnection(connection);
    return Cause();
}

Cause CheckWayland() {
    if (!PluginInstalled(QStringLiteral("libqwayland*.so"))) {
        return "error: the Qt platform plugin wayland is not installed for "
               "CreateApplicationHandler\n";
    }
    const char* variable = std::getenv("WAYLAND_DISPLAY");
    const std::string name = IsSet(variable) ? variable : kDefaultWaylandDisplay;
    std::string path = name;
    if (path[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        path = IsSet(runtime) ? std::string(runtime) + "/" + path : std::string();
    }
    if (!WaylandSocketAccepts(path)) {
        return "error: cannot connect to the Wayland compositor " + name +
               " for CreateApplicationHandler\n";
    }
    return Cause();
}

Cause CheckPlatform(const QByteArray& entry) {
    const qsizetype optionsStart = entry.indexOf(':');
    const QByteArray name = (optionsStart < 0 ? entry : entry.left(optionsStart)).trimmed();
    if (name == kX11Platform) {
        return CheckX11();
    }
    if (name.startsWith(kWaylandPlatform)) {
        return CheckWayland();
    }
    if (name.isEmpty() || !PluginInstalled(QStringLiteral("libq") + QString::fromUtf8(name) +
                                           QStringLiteral(".so"))) {
        return "error: the Qt platform plugin " + name.toStdString() +
               " is not installed for CreateApplicationHandler\n";
    }
    return Cause();
}

}  // namespace

namespace QtDisplayCheck {

bool WindowSystemReachable() {
    QList<QByteArray> platforms;
    const QByteArray requested = qgetenv("QT_QPA_PLATFORM");
    if (!requested.isEmpty()) {
        platforms = requested.split(';');
    } else {
        if (IsSet(std::getenv("WAYLAND_DISPLAY"))) {
            platforms << kWaylandPlatform;
        }
        platforms << kX11Platform;
    }
    Cause cause;
    for (const QByteArray& platform : platforms) {
        cause = CheckPlatform(platform);
        if (cause.empty()) {
            return true;
        }
    }
    Diagnostics::Print("%s", cause.c_str());
    return false;
}

void ReleaseCheckConnection() {
    if (heldConnection != nullptr) {
        xcb_disconnect(heldConnection);
        heldConnection = nullptr;
    }
}

}  // namespace QtDisplayCheck
