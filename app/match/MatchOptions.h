#pragma once

#include "app/RecognitionParameters.h"

#include <string>
#include <vector>

// The command line of harrissift-match:
//   harrissift-match [options] TRAINING SCENE [SCENE...]
//   harrissift-match [options] --video SOURCE TRAINING
struct MatchOptions {
    // Harris quality threshold, 0 to 1
    float qualityThreshold = RecognitionParameters().qualityThreshold;
    // a match counts when its squared distance is below this
    float matchingThreshold = RecognitionParameters().matchingThreshold;
    // kd-tree leaves visited per query, at least 1
    int kdTreeLeaves = RecognitionParameters().kdTreeLeaves;
    bool ransac = true;               // thin the matches out with RANSAC (default bounds)
    std::string outputPattern;        // side-by-side picture file (pattern), empty for none
    bool outputHasNumber = false;     // outputPattern holds the scene number conversion
    bool json = false;                // results as one JSON document instead of text
    std::string training;             // training picture file
    std::vector<std::string> scenes;  // scene picture files, in order
    // With a video source (a file or a camera device) the scenes are its frames, numbered
    // from 1; scenes is empty then.
    std::string video;
    int every = 1;               // process frames 1, 1 + every, 1 + 2 * every, ...
    long long maxFrames = 0;     // stop after this many processed frames; 0: until the end
    bool outputIsVideo = false;  // outputPattern names a video file rather than pictures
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
// quality outside 0 to 1, a negative or non-finite matching threshold, leaves below 1 or too
// large for an int, an unknown option, a missing picture and a bad --output pattern are
// errors.
ParseResult Parse(int argc, const char* const* argv, MatchOptions* options, std::string* message);

// The man-style text printed by --help.
std::string UsageText();

// "harrissift-match <version>" and a line feed.
std::string VersionText();

}  // namespace MatchCommandLine
