// Without a reachable window system Qt would end the process; the factory must refuse first.
// The check never starts Qt, so these tests run without any display.

#include "gui/GuiFactory.h"
#include "gui/qt6/QtDisplayCheck.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <QDir>
#include <QLibraryInfo>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets the three variables the check reads; null unsets one.
void SetEnvironment(const char* platform, const char* wayland, const char* display) {
    // Null and "" act differently here: null removes the variable, while "" leaves it set with an
    // empty value. EmptyVariablesCountAsUnset depends on that difference.
    auto apply = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            // The last argument makes setenv replace an existing value. With 0, a value inherited
            // from the shell or left by an earlier test would win.
            setenv(name, value, 1);
        }
    };
    apply("QT_QPA_PLATFORM", platform);
    apply("WAYLAND_DISPLAY", wayland);
    apply("DISPLAY", display);
}

// Runs the factory with stdout captured and returns what it printed. A non-null handler fails the
// test but does not end it, so the delete releases the handler in that case and does nothing for
// null.
std::string CreateHandlerOutput() {
    testing::internal::CaptureStdout();
    CApplicationHandlerInterface* handler = CreateApplicationHandler();
    EXPECT_EQ(handler, nullptr);
    delete handler;
    return testing::internal::GetCapturedStdout();
}

TEST(QtNoDisplayTest, UnsetDisplayIsReportedAndGivesNoHandler) {
    SetEnvironment(nullptr, nullptr, nullptr);
    EXPECT_EQ(CreateHandlerOutput(),
              "error: no window system, DISPLAY is not set, for CreateApplicationHandler\n");
}

TEST(QtNoDisplayTest, EmptyVariablesCountAsUnset) {
    SetEnvironment("", "", "");
    EXPECT_EQ(CreateHandlerOutput(),
              "error: no window system, DISPLAY is not set, for CreateApplicationHandler\n");
}

// Needs a machine where no X server answers on :9731. The message must repeat the display string
// as it was set.
TEST(QtNoDisplayTest, DisplayWithoutServerIsReported) {
    SetEnvironment(nullptr, nullptr, ":9731");
    EXPECT_EQ(CreateHandlerOutput(),
              "error: cannot connect to the X server of display :9731 for "
              "CreateApplicationHandler\n");
}

// WAYLAND_DISPLAY is set as well, but the expected text speaks only of the X server: a platform
// named in QT_QPA_PLATFORM decides which system is checked.
TEST(QtNoDisplayTest, RequestedXcbPlatformIsCheckedToo) {
    SetEnvironment("xcb", "wayland-0", ":9731");
    EXPECT_EQ(CreateHandlerOutput(),
              "error: cannot connect to the X server of display :9731 for "
              "CreateApplicationHandler\n");
}

// Entries of QT_QPA_PLATFORM whose plugin is installed start without a display; Qt falls
// back along the list, so one usable entry is enough.
struct PlatformCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters and digits.
    const char* name;
    // Value for QT_QPA_PLATFORM: semicolons separate the entries, and a colon starts an entry's
    // options.
    const char* platform;
    bool reachable;
};

class QtPlatformListTest : public testing::TestWithParam<PlatformCase> {};

// Calls the check itself and not the factory, so the rows that succeed create no handler.
TEST_P(QtPlatformListTest, OneInstalledEntryIsEnough) {
    SetEnvironment(GetParam().platform, nullptr, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QtDisplayCheck::WindowSystemReachable(), GetParam().reachable);
    const std::string output = testing::internal::GetCapturedStdout();
    // Both failing rows end in nosuchplatform, so one text serves them. For "xcb;nosuchplatform"
    // the xcb entry fails first because DISPLAY is unset, yet only the message of the second entry
    // may appear.
    EXPECT_EQ(output, GetParam().reachable ? ""
                                           : "error: the Qt platform plugin nosuchplatform is "
                                             "not installed for CreateApplicationHandler\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, QtPlatformListTest,
    testing::Values(PlatformCase{"Offscreen", "offscreen", true},
                    PlatformCase{"Minimal", "minimal", true},
                    PlatformCase{"WithOptions", "offscreen:fontengine=freetype", true},
                    PlatformCase{"FallbackToInstalled", "nosuchplatform;offscreen", true},
                    PlatformCase{"NotInstalled", "nosuchplatform", false},
                    PlatformCase{"OnlyTheLastCauseIsPrinted", "xcb;nosuchplatform", false}),
    [](const testing::TestParamInfo<PlatformCase>& row) { return std::string(row.param.name); });

TEST(QtNoDisplayTest, MissingPluginIsReportedAndGivesNoHandler) {
    SetEnvironment("nosuchplatform", nullptr, nullptr);
    EXPECT_EQ(CreateHandlerOutput(),
              "error: the Qt platform plugin nosuchplatform is not installed for "
              "CreateApplicationHandler\n");
}

// A folder with a stand-in Wayland plugin file and a runtime folder for the compositor's
// socket; Qt itself is never started on them.
class QtWaylandCheckTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string; the copy taken afterwards holds the real folder name.
        std::string pattern = testing::TempDir() + "guiwaylandXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ASSERT_EQ(mkdir((folder + "/platforms").c_str(), 0700), 0);
        std::ofstream(folder + "/platforms/libqwayland-generic.so") << "stand-in\n";
        socketPath = folder + "/wayland-test";
        // A relative WAYLAND_DISPLAY is looked up in this folder, so "wayland-test" leads to
        // socketPath.
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        if (listener >= 0) {
            close(listener);
        }
        unsetenv("QT_PLUGIN_PATH");
        // Closing a bound socket leaves its file behind, so it is unlinked here; in tests that
        // never called Listen the call merely fails. The files must go first because rmdir removes
        // only empty folders.
        unlink(socketPath.c_str());
        unlink((folder + "/platforms/libqwayland-generic.so").c_str());
        rmdir((folder + "/platforms").c_str());
        rmdir(folder.c_str());
    }
    // A compositor stand-in: a socket that accepts connections into its backlog.
    void Listen() {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, because the copy below takes size() + 1 bytes to include the terminating
        // zero.
        ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        // Nothing calls accept: the kernel completes a connect as long as the backlog has room. A
        // failed ASSERT in this helper leaves only the helper, and the calling test goes on.
        ASSERT_EQ(listen(listener, 4), 0);
    }

    // The cases without a Wayland plugin need a Qt installation without one.
    void SkipWhereWaylandIsInstalled() {
        const QDir system(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
        if (!system.entryList({"libqwayland*.so"}, QDir::Files).isEmpty()) {
            GTEST_SKIP() << "a Wayland platform plugin is installed";
        }
    }

    std::string folder;
    std::string socketPath;
    int listener = -1;
};

TEST_F(QtWaylandCheckTest, WaylandWithoutPluginFallsBackToX11) {
    SkipWhereWaylandIsInstalled();
    SetEnvironment(nullptr, "wayland-test", nullptr);
    Listen();
    EXPECT_EQ(CreateHandlerOutput(),
              "error: no window system, DISPLAY is not set, for CreateApplicationHandler\n");
}

// Unlike the test above, Wayland is named explicitly, so there is no fallback to X11 and the
// missing plugin itself is reported.
TEST_F(QtWaylandCheckTest, RequestedWaylandWithoutPluginIsReported) {
    SkipWhereWaylandIsInstalled();
    SetEnvironment("wayland", "wayland-test", nullptr);
    Listen();
    EXPECT_EQ(CreateHandlerOutput(),
              "error: the Qt platform plugin wayland is not installed for "
              "CreateApplicationHandler\n");
}

TEST_F(QtWaylandCheckTest, WaylandNeedsACompositorThatAccepts) {
    SetEnvironment(nullptr, "wayland-test", nullptr);
    setenv("QT_PLUGIN_PATH", folder.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QtDisplayCheck::WindowSystemReachable());
    // The expected text blames the compositor and not the plugin, so the name wayland-egl must
    // also pass the plugin lookup.
    SetEnvironment("wayland-egl", "wayland-test", nullptr);
    EXPECT_FALSE(QtDisplayCheck::WindowSystemReachable());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: no window system, DISPLAY is not set, for CreateApplicationHandler\n"
              "error: cannot connect to the Wayland compositor wayland-test for "
              "CreateApplicationHandler\n");
    // From here the same settings that failed above must succeed; only the listening socket has
    // changed.
    Listen();
    SetEnvironment(nullptr, "wayland-test", nullptr);
    EXPECT_TRUE(QtDisplayCheck::WindowSystemReachable());
    // An absolute path is used as it stands, without the runtime folder. The dead display :9731
    // does not matter once the compositor answers.
    SetEnvironment(nullptr, socketPath.c_str(), ":9731");
    EXPECT_TRUE(QtDisplayCheck::WindowSystemReachable());
}

// Relies on no handler existing in the process; the other tests here expect null from the factory
// and keep nothing.
TEST(QtNoDisplayTest, MainWindowNeedsAHandler) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateMainWindow(0, 0, 10, 10, "No handler"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: no application handler for CreateMainWindow\n");
}

}  // namespace
