#pragma once

#include "app/RecognitionParameters.h"

#include <string>
#include <vector>

// The command line of harrissift-match:
//   harrissift-match [options] TRAINING SCENE [SCENE...]
//   harrissift-match [options] --video SOURCE TRAINING
struct MatchOptions {
    // The recognition parameters of --quality, --training-quality, --matching, --leaves,
    // --no-ransac, --hypotheses, --max-error and --min-matches.
    RecognitionParameters recognition;
    int threads = 0;     // threads of the feature calculation and the matching, 0: every core
    std::string preset;  // the --preset named, empty for none
    std::string outputPattern;     // side-by-side picture file (pattern), empty for none
    bool outputHasNumber = false;  // outputPattern holds the scene number conversion
    // the output format: the name of one of ReportFormats(), or empty for the text
    std::string reportFormat;
    std::string training;             // training picture file
    std::vector<std::string> scenes;  // scene picture files, in order
    // With a video source (a file or a camera device) the scenes are its frames, numbered
    // from 1; scenes is empty then.
    std::string video;
    int every = 1;               // process frames 1, 1 + every, 1 + 2 * every, ...
    long long maxFrames = 0;     // stop after this many processed frames; 0: until the end
    bool outputIsVideo = false;  // outputPattern names a video file rather than pictures
    bool quiet = false;          // the recognition code's lines about each picture are dropped
};

// True for the file names of --output that are written as a video: .mp4, .mkv, .avi, .mov
// in any letter case.
bool IsVideoFileName(const std::string& fileName);

namespace MatchCommandLine {

enum class ParseResult {
    Run,      // options are valid: process the pictures
    Help,     // --help: print UsageText() and exit 0
    Version,  // --version: print VersionText() and exit 0
    Error,    // *message holds one line (no line feed) for stderr; exit 2
};

// Parses argv into *options (defaults for everything not given). Checks every value: a
// quality outside 0 to 1, a negative or non-finite matching threshold, negative leaves or too
// many for an int, threads below 1, fewer than 1 hypothesis, a maximum error that is not a positive
// finite number, fewer than 4 needed matches, an unknown option, a missing picture, a bad --output
// pattern and an --output file that already is one of the pictures (the same file by any
// path; the file system is asked) are errors; *options is then left as it was.
ParseResult Parse(int argc, const char* const* argv, MatchOptions* options, std::string* message);

// The man-style text printed by --help.
std::string UsageText();

// "harrissift-match <version>" and a line feed.
std::string VersionText();

}  // namespace MatchCommandLine
