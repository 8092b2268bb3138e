#pragma once

// The factories of the toolkit; the one window-system backend linked into the program
// (gui_qt6 on Linux, gui_win32 on Windows, chosen by HARRISSIFT_GUI_BACKEND) defines them.

#include "gui/ApplicationHandlerInterface.h"
#include "gui/MainWindowInterface.h"

// Creates the application handler; the caller owns it and deletes it after its main windows.
// Null when no window system can be reached (one "error: " line on stdout names the cause).
CApplicationHandlerInterface* CreateApplicationHandler();

// Creates a hidden main window whose client area is width x height pixels at (x, y) on the
// screen, titled title; the caller owns it and deletes it before the application handler.
// Call only after CreateApplicationHandler succeeded. Null when the window cannot be made
// (after its message box or "error: " line).
CMainWindowInterface* CreateMainWindow(int x, int y, int width, int height, const char* title);
