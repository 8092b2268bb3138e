#pragma once

#include "gui/ApplicationHandlerInterface.h"
#include "gui/MainWindowEventInterface.h"
#include "gui/MainWindowInterface.h"
#include "gui/Widget.h"
#include "image/PixelImage.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// A window system for tests: this file's CreateApplicationHandler and CreateMainWindow replace
// the real backend at link time. Every toolkit call is appended to a call log, every widget is
// kept in the session (so it can be inspected after the demo has deleted its window), and a
// test script runs inside each PumpMessages call to send events or to ask to quit.
namespace FakeWindowSystem {

// A copy of an image handed to SetImage.
struct ShownImage {
    int width = 0;
    int height = 0;
    ImageType type = ImageType::Gray8;
    std::vector<unsigned char> pixels;
};

struct FakeWidget : Widget {
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
    int value = 0;  // check box tick, slider position
    int minimum = 0, maximum = 0, tickStep = 0;
    std::vector<std::string> textHistory;  // every SetText
    std::vector<ShownImage> images;        // every SetImage
};

// Everything the fake toolkit saw during one run.
struct Session {
    std::vector<std::string> calls;
    std::deque<FakeWidget> widgets;  // stable addresses
    CMainWindowEventInterface* receiver = nullptr;
    int pumpCalls = 0;
    bool windowAlive = false;
    // Called inside the n-th PumpMessages (n from 1); returns true to report the quit request.
    std::function<bool(int n, Session& session)> onPump;
    // Whether CreateApplicationHandler fails (returns null).
    bool failHandler = false;

    // Index of the first call starting with prefix at or after position from, or -1.
    int FindCall(const std::string& prefix, int from = 0) const;
};

// Starts a fresh session that the next demo run uses; returns it.
Session& NewSession();
Session& CurrentSession();

}  // namespace FakeWindowSystem
