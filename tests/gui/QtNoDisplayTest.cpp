// Without a reachable window system Qt would end the process; the factory must refuse first.

#include "gui/GuiFactory.h"
#include "gui/qt6/QtDisplayCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets the three variables the check reads; null unsets one.
void SetEnvironment(const char* platform, const char* wayland, const char* display) {
    auto apply = [](const char* name, const char* value) {
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    apply("QT_QPA_PLATFORM", platform);
    apply("WAYLAND_DISPLAY", wayland);
    apply("DISPLAY", display);
}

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

TEST(QtNoDisplayTest, DisplayWithoutServerIsReported) {
    SetEnvironment(nullptr, nullptr, ":9731");
    EXPECT_EQ(CreateHandlerOutput(),
              "error: cannot connect to the X server of display :9731 for "
              "CreateApplicationHandler\n");
}

TEST(QtNoDisplayTest, RequestedXcbPlatformIsCheckedToo) {
    SetEnvironment("xcb", "wayland-0", ":9731");
    EXPECT_EQ(CreateHandlerOutput(),
              "error: cannot connect to the X server of display :9731 for "
              "CreateApplicationHandler\n");
}

TEST(QtNoDisplayTest, OtherPlatformsAndWaylandAreTrusted) {
    testing::internal::CaptureStdout();
    SetEnvironment("offscreen", nullptr, nullptr);
    EXPECT_TRUE(QtDisplayCheck::WindowSystemReachable());
    SetEnvironment(nullptr, "wayland-0", nullptr);
    EXPECT_TRUE(QtDisplayCheck::WindowSystemReachable());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(QtNoDisplayTest, MainWindowNeedsAHandler) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CreateMainWindow(0, 0, 10, 10, "No handler"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: no application handler for CreateMainWindow\n");
}

}  // namespace
