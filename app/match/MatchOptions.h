#pragma once

#include "app/RecognitionParameters.h"

#include <string>
#include <vector>

// The command line of harrissift-match:
//   harrissift-match [options] TRAINING SCENE [SCENE...]
//   harrissift-match [options] --video SOURCE TRAINING
struct MatchOptions {
    // Harris quality threshold of the scenes, 0 to 1
    float qualityThreshold = RecognitionParameters().qualityThreshold;
    // Harris quality threshold of the training picture, 0 to 1: the demo trains once at the
    // default whatever its slider later says, so the default is the demo's
    float trainingQualityThreshold = RecognitionParameters().qualityThreshold;
    // a match counts when its squared distance is below this
    float matchingThreshold = RecognitionParameters().matchingThreshold;
    // kd-tree leaves visited per query, at least 1; 0 for the exact search
    int kdTreeLeaves = RecognitionParameters().kdTreeLeaves;
    bool ransac = true;  // thin the matches out with RANSAC
    // RANSAC: hypotheses drawn, and the largest distance in pixels of a consistent match (also
    // the largest mean reprojection error of a found object)
    int ransacIterations = RecognitionParameters().ransacIterations;
    float ransacMaxErrorPixels = RecognitionParameters().ransacMaxErrorPixels;
    // kept matches the object needs to count as found, at least 4 (see MatchReport::ObjectFound)
    int minMatches = kDefaultMinMatches;
    int threads = 0;  // threads of the feature calculation and the matching, 0: every core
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

    // Kept matches needed by default. Measured with the default parameters on the bundled
    // training picture: the bundled scene keeps 131 matches, its left and right halves 80 and
    // 64; pictures without the object keep at most 9 (random shapes) and 20 (the training
    // picture mirrored, which no rotation gives).
    static constexpr int kDefaultMinMatches = 25;
    // The least --min-matches: an affine fit to 3 matches is always exact, so only a fit to
    // more says anything about whether they agree.
    static constexpr int kLeastMinMatches = 4;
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
