#include "app/match/DiagnosticsCapture.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Lines = std::vector<std::string>;

TEST(DiagnosticsCapture, TakesPrintedLinesOnceEachAndRestoresStdout) {
    // Whatever stdout is before the capture must come back afterwards: compare the file the
    // descriptor refers to.
    struct stat before = {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &before), 0);
    {
        CDiagnosticsCapture capture;
        ASSERT_TRUE(capture.IsActive());
        EXPECT_EQ(capture.TakeLines(), Lines{});
        std::printf("error: first\n\nerror: second\n");
        std::printf("singular value 1.5");  // a message without a line feed
        EXPECT_EQ(capture.TakeLines(),
                  (Lines{"error: first", "error: second", "singular value 1.5"}));
        EXPECT_EQ(capture.TakeLines(), Lines{});
        std::printf("error: third\n");
        EXPECT_EQ(capture.TakeLines(), Lines{"error: third"});
        std::printf("error: never taken\n");
    }
    struct stat after = {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
}

}  // namespace
