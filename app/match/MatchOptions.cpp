/*
 * Turns the command line into a checked MatchOptions and supplies the help and version texts.
 * Parse collects the words in local variables, answers --help and --version, lets a preset fill
 * settings that were not given, then checks the values, the pictures and the output name in that
 * order. It works on its own copy and fills *options as the last step before returning Run, so a
 * refused command line leaves the caller's options as they were. The helpers before it compare
 * files by identity, which shows when an output would land on an input reached by another path.
 * Parsing touches the outside world: it looks up files, lists a folder and may use up standard
 * input for the scene list.
 */
#include "app/match/MatchOptions.h"

// Options are parsed by CLI11 into doubles and ints, then every value is checked here, so
// that the messages and their one-line form are ours. CLI11's own help is switched off in
// favour of the man-style text below.

#include "app/BuildInfo.h"
#include "app/match/InputFiles.h"
#include "app/match/MatchReport.h"
#include "app/match/OutputPattern.h"
#include "app/match/ReportWriter.h"
#include "picture/PictureFiles.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#ifndef HARRISSIFT_VERSION
// A build that sets this macro must define it as a quoted string, because VersionText joins it to
// other strings.
#define HARRISSIFT_VERSION "unknown"
#endif

// Looks at the text from the last dot on, with ASCII capitals lowered whatever the locale:
// "a.b.MP4" gives ".mp4" and true, "clip" has no dot and gives false, "dir.mp4/out" gives
// ".mp4/out" and false. Parse uses the answer to choose between one video file and numbered
// pictures, so an extension added here also changes how --output is read.
bool IsVideoFileName(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = fileName.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == ".mp4" || extension == ".mkv" || extension == ".avi" || extension == ".mov";
}

namespace MatchCommandLine {
namespace {

constexpr const char* kProgramName = "harrissift-match";

// Keeps the promise of one line per error: breaks inside a message become spaces and trailing
// spaces go, so "a\nb\n" ends as "a b".
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// A file's identity, the same by every path or link to it: its device and its file number.
using FileIdentity = std::pair<unsigned long long, unsigned long long>;

// The identity of the file (or folder) at path; false when nothing can be found there.
bool IdentityOf(const std::string& path, FileIdentity* identity) {
#ifdef _WIN32
    // Windows' stat has no file number (st_ino is 0 for every file): the volume's serial
    // number and the file's index come from a handle that needs no access to the file.
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileA reports failure with this value, not with a null handle. The backup flag in the
    // call is what lets it open folders as well as files.
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    // Closed before the result is tested, so neither return leaves the handle open.
    CloseHandle(file);
    if (!known) return false;
    *identity = {info.dwVolumeSerialNumber,
                 static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
#else
    struct stat info;
    // stat follows symbolic links, so a link and its target give the same pair, as do two hard
    // links to one file.
    if (stat(path.c_str(), &info) != 0) return false;
    *identity = {static_cast<unsigned long long>(info.st_dev),
                 static_cast<unsigned long long>(info.st_ino)};
    return true;
#endif
}

// The picture among pictures that the output file of some scene would overwrite (the same
// file, by whatever path or link), or an empty string. Outputs that do not exist yet cannot
// be a picture.
std::string PictureOverwrittenByOutput(const std::string& pattern, size_t sceneCount,
                                       const std::vector<std::string>& pictures) {
    // The existing outputs are gathered first and the pictures looked up in the set, so a run with
    // thousands of scenes costs one file lookup per output and one per picture instead of a
    // comparison of every pair. With "out-%d.png" and two scenes, out-1.png and out-2.png are
    // tried; if out-2.png exists and is a link to the training picture, the training picture's
    // name is returned as the user wrote it.
    std::set<FileIdentity> outputs;
    for (size_t number = 1; number <= sceneCount; number++) {
        FileIdentity identity;
        std::string file = OutputPattern::Expand(pattern, static_cast<int>(number));
        // Scene numbers start at 1, so the loop must expand the same numbers as the run will,
        // including sceneCount itself.
        if (IdentityOf(file, &identity)) outputs.insert(identity);
    }
    for (const std::string& picture : pictures) {
        FileIdentity identity;
        if (IdentityOf(picture, &identity) && outputs.count(identity) > 0) return picture;
    }
    return std::string();
}

// The --help paragraphs of the output formats, each followed by a blank line.
std::string FormatHelp() {
    std::string text;
    for (const ReportFormat& format : ReportFormats()) text += std::string(format.help) + "\n";
    return text;
}

// More threads than any machine has cores: a larger count is a slip (a missing space, a
// pasted number), and the thread pool would start a thread per task.
constexpr int kMaxThreads = 1024;

// Integer options are written in decimal: leading zeros do not make a number octal ("010" is
// ten) and "0x" is no prefix. The text is rewritten to its plain decimal form before CLI11
// converts it; a number beyond what the option can hold is refused instead of capped.
CLI::Validator DecimalInteger(long long largest) {
    // CLI11 takes an empty string from the validator as acceptance and any other string as the
    // error text. The text is passed by reference, and the rewritten form is what gets converted,
    // provided the validator is attached with transform.
    return CLI::Validator(
        [largest](std::string& text) -> std::string {
            // Skips one leading minus sign. An empty text or a lone "-" leaves no digits and is
            // refused; so is "+5", since a plus sign is not a digit.
            size_t start = text.empty() || text[0] != '-' ? 0 : 1;
            if (start == text.size()) return "'" + text + "' is not a decimal integer";
            for (size_t i = start; i < text.size(); i++) {
                if (text[i] < '0' || text[i] > '9') {
                    return "'" + text + "' is not a decimal integer";
                }
            }
            // The loop stops before the last character, so "000" keeps one zero and digits is
            // never empty.
            size_t firstDigit = start;
            while (firstDigit + 1 < text.size() && text[firstDigit] == '0') firstDigit++;
            const std::string digits = text.substr(firstDigit);
            const std::string limit = std::to_string(largest);
            // Compares as text, so no number is too long to judge: with a limit of 2147483647,
            // "99999999999" fails on its length and "2147483648" has the same length but sorts
            // higher. This works because leading zeros are already gone. The sign plays no part,
            // so -2147483648 is refused too.
            if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
                return "'" + text + "' is out of range (at most " + limit + ")";
            }
            // "-007" becomes "-7" and "-0" becomes "0". Negative numbers pass here on purpose of
            // the later checks, which name the option and its lower bound.
            text = (start == 1 && digits != "0" ? "-" : "") + digits;
            return std::string();
        },
        "INTEGER");
}

// The input among inputs that some expansion of the numbered pattern would overwrite (the
// same file, by whatever name or link), or an empty string: a video's frames are numbered
// without a bound known in advance, so every number counts. Only files that exist can be
// overwritten, and those the pattern can reach are the entries of its folder with a matching
// name; a number in the folder part is compared with the inputs' names.
std::string InputReachedByPattern(const std::string& pattern,
                                  const std::vector<std::string>& inputs) {
    // The zero pairs are placeholders for inputs that were not found; exists must be tested before
    // an identity is used, or two missing inputs would look like one file.
    std::vector<FileIdentity> identities(inputs.size(), {0, 0});
    std::vector<bool> exists(inputs.size(), false);
    for (size_t k = 0; k < inputs.size(); k++) exists[k] = IdentityOf(inputs[k], &identities[k]);
    const size_t slash = pattern.find_last_of('/');
    // The slash stays with the folder part: "out/f-%d.png" splits into "out/" and "f-%d.png". A
    // pattern without a slash has an empty folder part, which stands for the current folder.
    const std::string folderPattern =
        slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string namePattern = pattern.substr(folderPattern.size());
    bool folderHasNumber = false;
    std::string unused;
    // Called just to learn whether the folder part holds a number; its verdict and reason are
    // ignored. The empty folder part is replaced by "." for this call.
    OutputPattern::Validate(folderPattern.empty() ? "." : folderPattern, &folderHasNumber, &unused);
    if (folderHasNumber) {
        for (size_t k = 0; k < inputs.size(); k++) {
            if (exists[k] && OutputPattern::CanExpandTo(pattern, inputs[k])) return inputs[k];
        }
        return std::string();
    }
    // No number is left in the folder part at this point, so the 0 has no place to appear. The
    // expansion is still needed because a literal percent sign is written %% in a pattern.
    const std::string folder =
        folderPattern.empty() ? std::string(".") : OutputPattern::Expand(folderPattern, 0);
    DIR* listing = opendir(folder.c_str());
    // A folder that cannot be listed yields no match, and the caller goes on as if nothing were
    // overwritten.
    if (listing == nullptr) return std::string();
    std::string reached;
    while (const dirent* entry = readdir(listing)) {
        // The name test comes first because it needs no file access; in a large folder it spares a
        // lookup for entries the pattern cannot produce.
        if (!OutputPattern::CanExpandTo(namePattern, entry->d_name)) continue;
        FileIdentity identity;
        if (!IdentityOf(folder + "/" + entry->d_name, &identity)) continue;
        for (size_t k = 0; k < inputs.size() && reached.empty(); k++) {
            // Identity decides, not the name: with inputs clip.mp4 and t.png and the pattern
            // "f-%04d.png", an entry f-0007.png that is a hard link to t.png makes the result
            // "t.png".
            if (exists[k] && identities[k] == identity) reached = inputs[k];
        }
        // Leaves the loop instead of returning, so that closedir below still runs.
        if (!reached.empty()) break;
    }
    closedir(listing);
    return reached;
}

// Default stream formatting gives up to six significant digits without trailing zeros: 0.5 prints
// as "0.5", where std::to_string would print "0.500000".
std::string NumberText(double value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

}  // namespace

ParseResult Parse(int argc, const char* const* argv, MatchOptions* options, std::string* message) {
    MatchOptions parsed;
    const RecognitionParameters& defaults = parsed.recognition;
    // These variables start at the defaults, so an option that is not given keeps its default and
    // goes through the same checks as a typed value. CLI11 holds references to them, so they must
    // outlive app.parse.
    double quality = defaults.qualityThreshold;
    double trainingQuality = defaults.trainingQualityThreshold;
    double matching = defaults.matchingThreshold;
    double maxError = defaults.ransacMaxErrorPixels;
    int leaves = defaults.kdTreeLeaves;
    int hypotheses = defaults.ransacIterations;
    int minMatches = defaults.minMatches;
    double ratio = defaults.ratio;
    std::string model = "affine";
    bool adaptive = false;
    bool views = false;
    bool guided = false;
    std::string preset;
    // A stand-by value that passes the range check when --threads is absent; what is stored in
    // that case is 0, set at the end.
    int threads = 1;
    bool noRansac = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> pictures;
    int every = parsed.every;
    long long frames = 0;

    CLI::App app{"", kProgramName};
    // Has to come before "-h,--help" is added below: CLI11 refuses a second option with a name
    // that is already taken. As an ordinary flag, help then does not interrupt the parsing.
    app.set_help_flag();
    // The options are "--name" on every platform: a word starting with "/" is a file name
    // ("/data/scene.png"), not an option, also on Windows, where CLI11 would read it as one.
    app.allow_windows_style_options(false);
    app.add_option("--quality", quality);
    app.add_option("--training-quality", trainingQuality);
    app.add_option("--matching", matching);
    // The limit must fit the variable the option is bound to, since CLI11 converts the text after
    // this check: INT_MAX for the int options, LLONG_MAX for frames.
    app.add_option("--leaves", leaves)->transform(DecimalInteger(INT_MAX));
    app.add_option("--threads", threads)->transform(DecimalInteger(INT_MAX));
    app.add_flag("--no-ransac", noRansac);
    // Bound straight to a field of parsed, like --output and --video: there is no number to check
    // or narrow first.
    app.add_flag("--quiet", parsed.quiet);
    app.add_option("--hypotheses", hypotheses)->transform(DecimalInteger(INT_MAX));
    app.add_option("--max-error", maxError);
    app.add_option("--min-matches", minMatches)->transform(DecimalInteger(INT_MAX));
    app.add_option("--ratio", ratio);
    app.add_option("--model", model);
    app.add_flag("--adaptive", adaptive);
    app.add_flag("--views", views);
    app.add_flag("--guided", guided);
    app.add_option("--preset", preset);
    app.add_option("--output", parsed.outputPattern);
    // One flag per output format besides the text.
    std::vector<int> formatFlags(ReportFormats().size(), 0);
    // Element i of formatFlags belongs to element i of ReportFormats(), which the check for
    // combined formats below relies on. CLI11 keeps a reference to the element, so the vector must
    // not change its size after this loop.
    for (size_t i = 0; i < ReportFormats().size(); i++) {
        app.add_flag(ReportFormats()[i].option, formatFlags[i]);
    }
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);
    app.add_option("--video", parsed.video);
    app.add_option("--every", every)->transform(DecimalInteger(INT_MAX));
    app.add_option("--frames", frames)->transform(DecimalInteger(LLONG_MAX));
    // Takes the words that belong to no option, in their order. The first is the training picture
    // and the rest are scenes, and this order gives the scenes their numbers.
    app.add_option("pictures", pictures);
    std::string scenesFrom;
    app.add_option("--scenes-from", scenesFrom);

    const std::string hint = " (try '" + std::string(kProgramName) + " --help')";
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        *message = std::string(kProgramName) + ": " + OneLine(error.what()) + hint;
        return ParseResult::Error;
    }
    // Help wins over version, and both come before the range checks: "--threads 0 --help" prints
    // the help. A word CLI11 cannot convert, as in "--threads x --help", has already ended in an
    // error above.
    if (help) return ParseResult::Help;
    if (version) return ParseResult::Version;

    // Sets the message and gives the result to return, so a check can refuse with a single return
    // statement.
    auto fail = [&](const std::string& text) {
        *message = std::string(kProgramName) + ": " + text + hint;
        return ParseResult::Error;
    };
    // A preset gives the recognition settings that no option on the command line names.
    if (app.count("--preset") > 0) {
        // Starts from the default parameters, so a setting the preset leaves alone is copied below
        // as its default and changes nothing.
        RecognitionParameters base;
        if (!RecognitionPresets::Apply(preset, &base)) {
            return fail("--preset must be " + std::string(RecognitionPresets::kNames) + ", not '" +
                        preset + "'");
        }
        // Asks whether the option was given, not whether its value differs from the default: with
        // "--preset accurate --hypotheses 500" the 500 stays, although it is also the default.
        auto unless = [&](const char* option, auto* value, auto presetValue) {
            if (app.count(option) == 0) *value = presetValue;
        };
        // A preset setting reaches the run only through a line in this block. The two quality
        // thresholds and --max-error have none, so a preset that is to change them needs a line
        // here too.
        unless("--matching", &matching, static_cast<double>(base.matchingThreshold));
        unless("--leaves", &leaves, base.kdTreeLeaves);
        unless("--hypotheses", &hypotheses, base.ransacIterations);
        unless("--min-matches", &minMatches, base.minMatches);
        unless("--ratio", &ratio, static_cast<double>(base.ratio));
        unless("--model", &model,
               std::string(base.model == PoseModel::Homography ? "homography" : "affine"));
        // The switches are joined with "or": one that the preset turns on stays on whatever the
        // command line holds, and one given there stays on when the preset lacks it.
        adaptive = adaptive || base.adaptiveRansac;
        views = views || base.trainingViews;
        guided = guided || base.guidedMatching;
    }
    // Needed before the conversion at the end, which takes whatever is not "homography" as affine.
    // It runs after the preset, so it covers a model from either source.
    if (model != "affine" && model != "homography") {
        return fail("--model must be affine or homography, not '" + model + "'");
    }
    // The recognition parameters as parsed, checked by their own rules before they are
    // narrowed to their fields' types; floating-point values are shown as parsed.
    struct ParsedParameter {
        RecognitionParameter parameter;
        const char* option;
        double value;
        // Chooses how a refused value is printed. A double holds an int exactly, so 2147483647 can
        // be shown in full, where NumberText would shorten it to 2.14748e+09.
        bool integer;
    };
    const ParsedParameter parsedParameters[] = {
        {RecognitionParameter::QualityThreshold, "--quality", quality, false},
        {RecognitionParameter::TrainingQualityThreshold, "--training-quality", trainingQuality,
         false},
        {RecognitionParameter::MatchingThreshold, "--matching", matching, false},
        {RecognitionParameter::KdTreeLeaves, "--leaves", static_cast<double>(leaves), true},
        {RecognitionParameter::RansacIterations, "--hypotheses", static_cast<double>(hypotheses),
         true},
        {RecognitionParameter::RansacMaxErrorPixels, "--max-error", maxError, false},
        {RecognitionParameter::MinMatches, "--min-matches", static_cast<double>(minMatches), true},
        {RecognitionParameter::Ratio, "--ratio", ratio, false},
    };
    for (const ParsedParameter& entry : parsedParameters) {
        // A null result means the value is accepted. Otherwise the text is the rule, worded to
        // follow the option's name in the message. The table's order decides which of several bad
        // values is reported.
        const char* rule = RecognitionChecks::Problem(entry.parameter, entry.value);
        if (rule == nullptr) continue;
        return fail(std::string(entry.option) + " " + rule + ", not " +
                    (entry.integer ? std::to_string(static_cast<long long>(entry.value))
                                   : NumberText(entry.value)));
    }
    if (threads < 1) return fail("--threads must be at least 1, not " + std::to_string(threads));
    if (threads > kMaxThreads) {
        return fail("--threads must be at most " + std::to_string(kMaxThreads) + ", not " +
                    std::to_string(threads));
    }
    // reportFormat serves as the memory of this loop: once a flag has set it, a second format flag
    // is refused. It stays empty when no format flag was given, which leaves the text report.
    for (size_t i = 0; i < ReportFormats().size(); i++) {
        if (formatFlags[i] == 0) continue;
        if (!parsed.reportFormat.empty()) {
            return fail(std::string("--") + parsed.reportFormat + " and " +
                        ReportFormats()[i].option + " cannot be combined");
        }
        parsed.reportFormat = ReportFormats()[i].name;
    }
    // Goes by the option's presence, so an empty name still selects the video rules and is refused
    // there with its own message.
    const bool video = app.count("--video") > 0;
    // Standard input can be read once: as one picture, or as the list of scenes.
    const long long standardInputUses =
        std::count(pictures.begin(), pictures.end(), InputFiles::kStandardInput) +
        (app.count("--scenes-from") > 0 && scenesFrom == InputFiles::kStandardInput ? 1 : 0);
    // Has to stand before the list is read, because reading it would already use up standard
    // input. A training picture "-" together with "--scenes-from -" counts as 2 and is refused.
    if (standardInputUses > 1) return fail("standard input ('-') can be read only once");
    if (app.count("--scenes-from") > 0) {
        if (video) return fail("--scenes-from lists scene pictures, not frames of --video");
        // Without this test the first name in the list would land in pictures[0] and be taken as
        // the training picture.
        if (pictures.empty()) return fail("a training picture is needed");
        std::string reason;
        // Names are appended to pictures, so listed scenes are numbered after those on the command
        // line, and the size checks below count both. An empty list after a lone training picture
        // therefore ends in the message that a scene is needed.
        if (!InputFiles::ReadSceneList(scenesFrom, &pictures, &reason)) {
            return fail("--scenes-from '" + scenesFrom + "': " + reason);
        }
    }
    if (video) {
        if (parsed.video.empty()) return fail("--video needs a file or device name");
        if (pictures.size() != 1) {
            return fail(pictures.empty() ? "a training picture is needed"
                                         : "with --video only the training picture is given");
        }
        if (every < 1) return fail("--every must be at least 1, not " + std::to_string(every));
        // Tested only when the option was given, because the starting value 0 would fail the rule.
        if (app.count("--frames") > 0 && frames < 1) {
            return fail("--frames must be at least 1, not " + std::to_string(frames));
        }
    } else if (app.count("--every") > 0 || app.count("--frames") > 0) {
        return fail(std::string(app.count("--every") > 0 ? "--every" : "--frames") +
                    " needs --video");
    } else if (pictures.size() < 2) {
        return fail(pictures.empty() ? "a training picture and at least one scene are needed"
                                     : "at least one scene picture is needed");
    }
    // Must be asked before the pattern rules, which would refuse a video name for its extension or
    // for lacking a number. Without --video, a name such as out.mp4 goes to the picture rules
    // below.
    if (video && app.count("--output") > 0 && IsVideoFileName(parsed.outputPattern)) {
        parsed.outputIsVideo = true;
        // There is a single output file here, hence the count of 1. It is compared with the video
        // source and the training picture, the two inputs of a video run.
        std::string overwritten =
            PictureOverwrittenByOutput(parsed.outputPattern, 1, {parsed.video, pictures[0]});
        if (!overwritten.empty()) {
            return fail("--output '" + parsed.outputPattern + "' would overwrite '" + overwritten +
                        "'");
        }
    } else if (app.count("--output") > 0) {
        std::string reason;
        // Also fills outputHasNumber, which the next check reads, so the two must keep this order.
        if (!OutputPattern::Validate(parsed.outputPattern, &parsed.outputHasNumber, &reason)) {
            return fail("--output '" + parsed.outputPattern + "': " + reason);
        }
        // pictures includes the training picture, so more than 2 means at least two scenes, which
        // would overwrite each other's output without a number. A single scene may do without one;
        // a video may not.
        if ((pictures.size() > 2 || video) && !parsed.outputHasNumber) {
            return fail("--output '" + parsed.outputPattern +
                        (video ? "' needs a frame number such as %04d, or a video name ending "
                                 "in .mp4, .mkv, .avi or .mov"
                               : "' needs a scene number such as %03d for several scenes"));
        }
        // The format is judged on a name as it will be written, with 1 as the sample number,
        // rather than on the raw pattern.
        std::string first = OutputPattern::Expand(parsed.outputPattern, 1);
        if (PictureFiles::OutputFormatFromName(first) == PictureFiles::OutputFormat::Unknown) {
            return fail("--output '" + parsed.outputPattern +
                        "': the file name must end in .png, .bmp or .ppm");
        }
        // For scenes the highest number is known: three pictures mean two scenes, so numbers 1 and
        // 2 are tried. The frames of a video have no such bound, so there the output folder is
        // searched instead. In both cases the training picture is among the protected files.
        std::string overwritten =
            video ? InputReachedByPattern(parsed.outputPattern, {parsed.video, pictures[0]})
                  : PictureOverwrittenByOutput(parsed.outputPattern, pictures.size() - 1, pictures);
        if (!overwritten.empty()) {
            return fail("--output '" + parsed.outputPattern + "' would overwrite the picture '" +
                        overwritten + "'");
        }
    }

    // The values have passed their checks, so they can now be narrowed to the fields' types. A new
    // recognition option needs its assignment here as well as its table entry and its preset line;
    // without the assignment it would be read, checked and then ignored.
    RecognitionParameters& recognition = parsed.recognition;
    recognition.qualityThreshold = static_cast<float>(quality);
    recognition.trainingQualityThreshold = static_cast<float>(trainingQuality);
    recognition.matchingThreshold = static_cast<float>(matching);
    recognition.kdTreeLeaves = leaves;
    recognition.ransac = !noRansac;
    recognition.ransacIterations = hypotheses;
    recognition.ransacMaxErrorPixels = static_cast<float>(maxError);
    recognition.minMatches = minMatches;
    recognition.ratio = static_cast<float>(ratio);
    recognition.model = model == "homography" ? PoseModel::Homography : PoseModel::Affine;
    recognition.adaptiveRansac = adaptive;
    recognition.trainingViews = views;
    recognition.guidedMatching = guided;
    parsed.preset = preset;
    // 0 records that no number was given; it cannot be mistaken for a typed value, since a typed 0
    // is refused above.
    parsed.threads = app.count("--threads") > 0 ? threads : 0;
    parsed.training = pictures[0];
    // Safe to index because each path to this point has checked that a training picture is
    // present. With --video it is the only picture, so the scene list is empty.
    parsed.scenes.assign(pictures.begin() + 1, pictures.end());
    parsed.every = every;
    // 0 when --frames was not given; a typed limit is at least 1.
    parsed.maxFrames = frames;
    *options = parsed;
    return ParseResult::Run;
}

// The numbers in this text are written by hand and not taken from the code. A change to a default,
// to kMaxThreads or to the settings of a preset must be repeated here.
std::string UsageText() {
    // A raw string is printed just as it stands, including the backslashes in the examples, and
    // ends at the first parenthesis followed by a quote. It is interrupted once, after --output,
    // for the paragraphs from ReportFormats(), so a new format appears without an edit here.
    return R"(NAME
    harrissift-match - find a trained planar object in pictures on disk

SYNOPSIS
    harrissift-match [options] TRAINING SCENE [SCENE...]
    harrissift-match [options] --video SOURCE TRAINING

DESCRIPTION
    Learns the object shown in the picture TRAINING and looks for it in
    every SCENE with the recognition pass of the HarrisSIFT demo: Harris
    corners on three scale levels with 128-value SIFT-style descriptors,
    nearest-neighbour matching through a kd-tree, matches kept when their
    squared descriptor distance lies below the matching threshold, then
    RANSAC with an affine model (by default error bound 5.0 pixels, 500
    hypotheses).

    For each scene it reports the feature counts of the training picture
    and the scene, the matches below the threshold, the matches kept by
    RANSAC, the affine transformation fitted to the kept matches (training
    picture -> scene, by linear least squares) with its mean reprojection
    error in pixels, whether the object was found, and the time of each
    stage in milliseconds.

    The object counts as found in a scene when at least --min-matches
    matches are kept (at least 4, so that the fit is over-determined: an
    affine transformation fits any 3 matches exactly), the mean
    reprojection error of the fit is at most --max-error pixels, and the
    fitted pose is one a flat object in front of a camera can have: the
    training picture's outline mapped into the scene keeps its orientation
    (a mirror image never counts), stays convex with every corner angle at
    least 10 degrees, and its mean scale lies between 0.05 and 20.

    Pictures may be BMP (uncompressed with 8 bits and a palette, 24 or 32
    bits, or 32 bits with colour masks), binary PGM/PPM (maximum value 255),
    PNG or JPEG; the format is recognised from the file's content. The
    training picture and the scenes may differ in size.

OPTIONS
    --quality Q
        Harris quality threshold of the scenes, from 0 to 1 (default 0.01).

    --training-quality Q
        Harris quality threshold of the training picture, from 0 to 1
        (default 0.01). The demo trains once at 0.01 and its slider changes
        only the threshold of the frames, so with the same --quality and the
        default here the matcher finds the features and matches the demo
        shows.

    --matching T
        Matching threshold: a match counts when its squared descriptor
        distance is strictly below T, a finite number of at least 0
        (default 0.5).

    --leaves N
        Largest number of kd-tree leaves visited per query (default 70); 0
        visits as many as it takes, which gives the exact nearest
        neighbour.

    --threads N
        Number of threads the feature calculation and the matching of a
        scene use, 1 to 1024 (default: one per processor the program may
        run on, as its affinity and its control group's CPU quota allow).
        The results are the same for every number. Whole numbers are read
        in decimal: a leading zero makes no octal number.

    --no-ransac
        Keep every match below the threshold instead of thinning them out
        with RANSAC.

    --hypotheses N
        Number of RANSAC hypotheses, at least 1 (default 500).

    --max-error PX
        RANSAC's error bound: the largest distance in pixels between a
        mapped training point and its scene point for a match to agree with
        a hypothesis, a finite number above 0 (default 5.0). It also bounds
        the mean reprojection error of a found object.

    --min-matches N
        Kept matches a found object needs, at least 4 (default 12). On the
        quality benchmark's generated scenes (bench/quality) the most matches
        a chance fit with a plausible pose kept without the object was 7, and
        the fewest a correct fit kept 9, the next fewest 15.

    --ratio R
        Ratio test: a match counts only when its nearest training
        descriptor is nearer than R times the second nearest (squared
        distances: below R^2 times), R above 0 and at most 1 (default: off).

    --model affine|homography
        The model RANSAC fits: an affine map (three matches per hypothesis,
        the demo's) or a homography (four per hypothesis), which also fits a
        flat object seen at a slant. The homography is refined by least
        squares on the kept matches; its perspective part is kept only when
        it fits them significantly better than an affine map (an F-test at
        the 1 % level), so a view that shows no slant is not extrapolated
        with noise. It is reported beside the affine fit and gives the mean
        reprojection error and the verdict (default affine).

    --adaptive
        RANSAC stops as soon as the chance of having missed a better model
        falls below 1 %; --hypotheses stays the cap.

    --views
        Also train on a blurred and a half-size copy of the training
        picture (their features join the kd-tree, positions mapped back to
        the training picture): finds blurred and small views more often.

    --guided
        After RANSAC, match every scene feature anew: to the nearest of the
        training descriptors that the found model maps within --max-error
        pixels of it (below --matching, no ratio test), then refit the
        model to those matches, twice. Keeps many more correct matches of
        steep, large and degraded views, so their fit is more precise.
        With --ratio, a fit that keeps fewer than 40 matches (or whose
        RANSAC kept fewer than 15) is compared with one started from every
        match below --matching; the fit that keeps more wins.

    --preset accurate
        The settings that found the object most often on the quality
        benchmark within 1.5 times the defaults' time: --model homography
        --views --adaptive --hypotheses 2000 --ratio 0.8 --guided
        --min-matches 30. Options given on the command line override the
        preset's.

    --quiet
        Leave out the recognition code's lines about each scene or frame
        on standard error (such as RANSAC's when fewer than 3 match
        candidates are left); the program's own errors are still printed.

    --scenes-from FILE
        Read further scene file names from FILE, one per line (after the
        scenes on the command line; empty lines are skipped), or from
        standard input with -. For folders of thousands of pictures. A scene
        or the training picture named - is read from standard input; it can
        be read once.

    --output FILE
        Write the side-by-side picture the demo's window shows: the scene on
        the left, the training picture on the right, every feature marked by
        a red cross and every kept match joined by a green line; a found
        object is outlined in blue (the training picture's border mapped
        into the scene). The extension chooses the format: .png, .bmp or
        .ppm. With several scenes FILE must hold the scene number as %d,
        %Nd or %0Nd (for example out-%03d.png gives out-001.png,
        out-002.png, ...); scenes are numbered from 1 in command-line
        order. Write %% for a literal percent sign.

)" + FormatHelp() +
           R"(    --video SOURCE
        The scenes are the frames of SOURCE, a video file (MP4, MKV, AVI and
        whatever else the FFmpeg libraries read) or a camera device such as
        /dev/video0; only TRAINING is given as a picture. Frames are
        numbered from 1. The report ends with the frames per second and the
        mean time of each stage. --output then names a video file (.mp4,
        .mkv, .avi or .mov) that gets the side-by-side picture of every
        processed frame, or a picture pattern with the frame number.

    --every N
        With --video, process every Nth frame only (1, 1 + N, 1 + 2N, ...).

    --frames N
        With --video, stop after N processed frames.

    -h, --help
        Print this text and exit.

    --version
        Print the version and exit.

OUTPUT
    Results go to standard output. Error messages go to standard error, one
    line each naming the file; so do the recognition code's own messages
    about a picture, such as RANSAC's when fewer than 3 matches are left.
    With more than one scene and standard error on a terminal, a progress
    line is shown there.

EXIT STATUS
    0   every picture was read and processed (with --video: the source
        was played to its end or to --frames).
    1   a picture could not be read (that scene is skipped, the others are
        still processed; a scene that cannot be opened at all is reported
        before the training, which is left out when no scene can be
        opened), the training picture had no features, a scene
        could not be classified, or an output picture or the results could
        not be written; with --video also: the source cannot be opened (no
        such file or device, not a video, unsupported codec, device busy,
        permission denied) or was lost while playing.
    2   invalid command line: unknown option, bad value, bad --output name,
        an --output file that is one of the pictures, an --output picture
        that cannot be created (no such folder, no permission), or missing
        pictures.
    130, 143
        stopped by SIGINT (Ctrl-C) or SIGTERM: the scene or frame in
        progress was finished, the output files are complete and the
        results and the summary were printed. A second signal ends the
        program at once.

    Output files are written under a temporary name in their folder and
    take their name only when complete: a failed or interrupted write
    leaves the file that was there as it was.

    Whether the object was found does not change the exit status.

EXAMPLES
    harrissift-match data/training_image.bmp data/scene_left.bmp
    harrissift-match --output match.png --json training.png scene.jpg
    harrissift-match --no-ransac --output frame-%04d.png training.bmp \
        frames/*.png
    harrissift-match --video clip.mp4 --output annotated.mp4 training.png
    harrissift-match --video /dev/video0 --frames 100 --json training.png

    The results of a scene do not depend on the other scenes given with it
    (RANSAC draws the same sequence for every scene), so scenes may be
    spread over several processes:
    parallel -k harrissift-match --threads 1 --jsonl training.bmp {} \
        ::: frames/*.png > results.jsonl
)";
}

// Gives the schema number beside the program's version, so a script can check the form of the JSON
// output without running a match.
std::string VersionText() {
    return std::string(kProgramName) + " " + HARRISSIFT_VERSION + "\n" +
           "JSON output schema: " + std::to_string(MatchReport::kJsonSchemaVersion) + "\n" +
           BuildInfo::Text();
}

}  // namespace MatchCommandLine
