// The camera a source name picks among DirectShow's cameras (the Windows build, under Wine,
// which has no camera of its own: the list is made up here).

#include "capture/DirectShowCameras.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Pick accepts two forms of source: "/dev/video" with a zero-based position in the list, and
// "video=" with a camera's exact name.
TEST(DirectShowCameras, SourceNamesPickTheCameraAndItsNumberAmongTheSameName) {
    const std::vector<std::string> cameras = {"USB Camera", "Integrated Camera", "USB Camera",
                                              "Caméra"};
    struct Case {
        const char* source;
        bool found;
        const char* name;
        // Counts earlier cameras of the same name: "/dev/video2" is the second "USB Camera", so it
        // gives 1. A source by name picks the first one and gives 0.
        int sameNameBefore;
    };
    const Case cases[] = {
        {"/dev/video0", true, "USB Camera", 0},
        {"/dev/video1", true, "Integrated Camera", 0},
        {"/dev/video2", true, "USB Camera", 1},
        {"/dev/video3", true, "Caméra", 0},
        {"/dev/video4", false, "", 0},
        {"/dev/video99", false, "", 0},
        {"/dev/video", false, "", 0},
        {"/dev/video-1", false, "", 0},
        {"/dev/video1x", false, "", 0},
        {"/dev/video00000", false, "", 0},
        {"video=USB Camera", true, "USB Camera", 0},
        {"video=Integrated Camera", true, "Integrated Camera", 0},
        {"video=Caméra", true, "Caméra", 0},
        {"video=usb camera", false, "", 0},
        {"video=", false, "", 0},
        {"USB Camera", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string name;
        // Starts at a value no row expects, so a successful Pick that leaves it unset fails the
        // test.
        int sameNameBefore = -1;
        EXPECT_EQ(DirectShowCameras::Pick(cameras, c.source, &name, &sameNameBefore), c.found)
            << c.source;
        // For a refused source only the return value is checked; the last two columns of its row
        // are unused.
        if (c.found) {
            EXPECT_EQ(name, c.name) << c.source;
            EXPECT_EQ(sameNameBefore, c.sameNameBefore) << c.source;
        }
    }
    std::string name;
    int sameNameBefore = 0;
    // With no cameras, even the first position is refused.
    EXPECT_FALSE(DirectShowCameras::Pick({}, "/dev/video0", &name, &sameNameBefore));
}

}  // namespace
