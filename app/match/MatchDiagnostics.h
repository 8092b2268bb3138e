#pragma once

#include <string>

// The matcher's diagnostics function. Standard output carries only the results, so every
// diagnostic of the recognition code goes to standard error, with the name of the picture it
// belongs to. While a picture is being worked on (on the calling thread), its messages are
// kept and written when the picture is done, or dropped when the picture failed, since the
// failure's own line then says what went wrong. A message outside any picture (the
// accelerator binding's line during static initialisation) is written at once.
namespace MatchDiagnostics {

// The function itself (DiagnosticsFunction): keeps text for the current picture, or writes
// "harrissift-match: " and text to stderr, with a line feed when text ends without one.
void Receive(const char* text);

// Starts keeping the messages of file on this thread.
void BeginPicture(const std::string& file);

// Ends the picture of this thread. With passOn every line of its messages goes to stderr as
// "harrissift-match: 'FILE': LINE\n" (a message without a final line feed counts as a line,
// empty lines are left out); otherwise they are dropped.
void EndPicture(bool passOn);

// With quiet set, EndPicture drops every picture's messages (--quiet); lines outside any
// picture are still written.
void SetQuiet(bool quiet);

}  // namespace MatchDiagnostics
