// The matcher's diagnostics function: messages of a picture are passed on with its name once
// the picture is done, or dropped when it failed; a message outside a picture goes out at once.

#include "app/match/MatchDiagnostics.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(MatchDiagnostics, APicturesMessagesFollowItsEndOneLineEach) {
    testing::internal::CaptureStderr();
    MatchDiagnostics::BeginPicture("scene.png");
    MatchDiagnostics::Receive("error: first for A::B\n");
    // A message without a line feed is a line of its own; empty lines are left out.
    MatchDiagnostics::Receive("error: no line feed");
    MatchDiagnostics::Receive("error: two\n\nlines\n");
    const std::string beforeEnd = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    MatchDiagnostics::EndPicture(true);
    EXPECT_EQ(beforeEnd, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "harrissift-match: 'scene.png': error: first for A::B\n"
              "harrissift-match: 'scene.png': error: no line feed\n"
              "harrissift-match: 'scene.png': error: two\n"
              "harrissift-match: 'scene.png': lines\n");
}

TEST(MatchDiagnostics, AFailedPicturesMessagesAreDropped) {
    testing::internal::CaptureStderr();
    MatchDiagnostics::BeginPicture("training.bmp");
    MatchDiagnostics::Receive("error: training failed\n");
    MatchDiagnostics::EndPicture(false);
    // The next picture starts empty.
    MatchDiagnostics::BeginPicture("next.bmp");
    MatchDiagnostics::EndPicture(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MatchDiagnostics, AMessageOutsideAPictureGoesOutAtOnce) {
    testing::internal::CaptureStderr();
    MatchDiagnostics::Receive("info: loaded Quorvel Performance Primitives (QVA)\n");
    MatchDiagnostics::Receive("error: without a line feed");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "harrissift-match: info: loaded Quorvel Performance Primitives (QVA)\n"
              "harrissift-match: error: without a line feed\n");
}

}  // namespace
