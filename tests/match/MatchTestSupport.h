#pragma once

#include "image/PixelImage.h"
#include "tests/picture/PictureTestSupport.h"

#include <string>
#include <vector>

// Helpers of the command-line matcher's tests: fixtures written by the tests themselves and a
// way to run the program.
namespace MatchTestSupport {

// The picture fixtures of the picture library's tests.
using PictureTestSupport::FillBlocks;
using PictureTestSupport::MakeTemporaryFolder;
using PictureTestSupport::ReadBytes;
using PictureTestSupport::WriteBytes;
using PictureTestSupport::WriteJpeg;

// The outcome of running a program.
struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not end normally
    std::string out;    // what it wrote to standard output
    std::string err;    // what it wrote to standard error
};

// argument as a Windows command line must hold it for the C runtime's parser (and
// CommandLineToArgvW) to give it back unchanged: as it is when it has no blank and no double
// quote and is not empty, otherwise in double quotes, a double quote inside preceded by a
// backslash and the backslashes before any double quote (also the closing one) doubled.
std::string QuoteWindowsArgument(const std::string& argument);

#ifndef _WIN32
// Replaces the calling process (a child after fork) with program and its arguments, no shell
// involved; in a cross build the program runs through the build's emulator. Ends the process
// with status 127 when the program cannot be started.
[[noreturn]] void Execute(const std::string& program, const std::vector<std::string>& arguments);
#endif

// Runs program with arguments (no shell involved), with standard output and standard error
// captured: in files of folder (POSIX), or through pipes (Windows, where every "\r\n" the
// program's text streams write comes back as "\n"; folder is not used there).
ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder);

// How RunWith sets up the program's standard streams.
struct RunSetup {
    std::string outPath;  // standard output goes here; empty: folder/stdout.txt (POSIX), a pipe
    bool closeStandardInput = false;
    // Standard input comes from this file; empty: the test's own (POSIX), the null device
    // (Windows).
    std::string inPath;
    bool closeStandardError = false;  // err then stays empty
};

// Runs program like Run, with the standard streams as setup says.
ProgramRun RunWith(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const RunSetup& setup);

#ifndef _WIN32
// Runs program like Run, but with standard error on a pseudo-terminal; err receives what the
// terminal showed. (Windows has no pseudo-terminals of this kind.)
ProgramRun RunWithTerminalStderr(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder);
#endif

}  // namespace MatchTestSupport
