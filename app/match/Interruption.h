#pragma once

// A request to stop, from SIGINT (Ctrl-C) or SIGTERM. The runners look at it between frames
// and between scenes: the pass in progress is finished, the output completed and the summary
// printed, and the program ends with kExitBase plus the signal's number (130 for SIGINT, 143
// for SIGTERM), as a shell reports a program ended by that signal. A second signal ends the
// program at once, as without the handler.
namespace Interruption {

constexpr int kExitBase = 128;

// Installs the handlers of SIGINT and SIGTERM; call once at start-up.
void Install();
// True once one of the signals arrived.
bool Requested();
// The number of the signal that arrived, 0 while none did.
int Signal();

}  // namespace Interruption
