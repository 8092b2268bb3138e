// Test program of a window-system backend: one application handler for all tests, and no
// modal message box ever (a test that expects one installs its recorder). The backend
// prepares its window system first (PrepareTestWindowSystem).

#include "GuiTestSupport.h"
#include "gui/GuiFactory.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

CApplicationHandlerInterface* handler = nullptr;

void FailOnMessage(const char* text, const char* caption, MessageBoxIcon /*icon*/) {
    ADD_FAILURE() << "unexpected message box " << caption << ": " << text;
}

}  // namespace

CApplicationHandlerInterface* TestApplicationHandler() { return handler; }

int main(int argc, char** argv) {
    PrepareTestWindowSystem();
    testing::InitGoogleTest(&argc, argv);
    GuiMessage::SetFunction(FailOnMessage);
    handler = CreateApplicationHandler();
    if (handler == nullptr) {
        printf("cannot create the application handler\n");
        return 1;
    }
    handler->Initialize();
    const int result = RUN_ALL_TESTS();
    delete handler;
    return result;
}
