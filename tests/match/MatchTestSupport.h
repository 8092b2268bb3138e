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

// Replaces the calling process (a child after fork) with program and its arguments, no shell
// involved; in a cross build the program runs through the build's emulator. Ends the process
// with status 127 when the program cannot be started.
[[noreturn]] void Execute(const std::string& program, const std::vector<std::string>& arguments);

// Runs program with arguments (no shell involved), with standard output and standard error
// captured in files of folder.
ProgramRun Run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder);

// How RunWith sets up the program's standard streams.
struct RunSetup {
    std::string outPath;  // standard output goes here; empty: folder/stdout.txt
    bool closeStandardInput = false;
    std::string inPath;               // standard input comes from this file; empty: the test's own
    bool closeStandardError = false;  // err then stays empty
};

// Runs program like Run, with the standard streams as setup says.
ProgramRun RunWith(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const RunSetup& setup);

// Runs program like Run, but with standard error on a pseudo-terminal; err receives what the
// terminal showed.
ProgramRun RunWithTerminalStderr(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 const std::string& folder);

}  // namespace MatchTestSupport
