/*
 * Turns Python keyword arguments into match options, trains a recognition on one picture and runs
 * the matcher's pass over single scenes, handing the outcome back as Python values. A table of
 * rows links keywords and options in both directions and also serves the channel order given for a
 * single call. The constructor keeps the training picture, because the pass over a scene needs it
 * next to the trained recognition. Pictures are converted and results built with the GIL held; the
 * computing between them runs without it.
 */
#include "python/Recognizer.h"

// The recognizer runs the matcher's own code: training as the matcher trains on its first
// picture, and per scene the pass, the least-squares affine fit and the verdict of
// MatchRunner::ProcessFrame, with RANSAC's sequence restarted as for each scene of a
// command line. So a call gives exactly the numbers harrissift-match prints for that scene
// with the same options.

#include "app/match/MatchReport.h"
#include "app/match/MatchRunner.h"
#include "numerics/Random.h"
#include "python/Arguments.h"
#include "python/Computation.h"
#include "python/PictureArrays.h"

namespace py = pybind11;

namespace RecognizerKeywords {
namespace {

using Arguments::Bound;
using Arguments::Flag;
using Arguments::FloatValue;
using Arguments::Fraction;
using Arguments::Integer;

// One row per keyword, in the order of the signature.
const std::vector<Row> kRows = {
    {"quality", "Harris quality threshold of the scenes, 0 to 1 (--quality)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->options.qualityThreshold = Fraction(v, "quality");
     },
     [](const RecognizerSettings& s) { return FloatValue(s.options.qualityThreshold); }},
    {"training_quality",
     "Harris quality threshold of the training picture, 0 to 1 (--training-quality)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->options.trainingQualityThreshold = Fraction(v, "training_quality");
     },
     [](const RecognizerSettings& s) { return FloatValue(s.options.trainingQualityThreshold); }},
    {"matching",
     "a match counts when its squared descriptor distance is below this, at least 0 "
     "(--matching)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->options.matchingThreshold = Bound(v, "matching", true);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.options.matchingThreshold); }},
    {"leaves", "kd-tree leaves visited per query, at least 0; 0 for the exact search (--leaves)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->options.kdTreeLeaves = Integer(v, "leaves", 0);
     },
     [](const RecognizerSettings& s) -> py::object { return py::int_(s.options.kdTreeLeaves); }},
    {"ransac", "keep only the matches consistent with one affine map (False: --no-ransac)",
     [](const py::handle& v, RecognizerSettings* s) { s->options.ransac = Flag(v, "ransac"); },
     [](const RecognizerSettings& s) -> py::object { return py::bool_(s.options.ransac); }},
    {"hypotheses", "RANSAC hypotheses, at least 1 (--hypotheses)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->options.ransacIterations = Integer(v, "hypotheses", 1);
     },
     [](const RecognizerSettings& s) -> py::object {
         return py::int_(s.options.ransacIterations);
     }},
    {"max_error",
     "RANSAC's error bound in pixels, also the largest mean error of a found object "
     "(--max-error)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->options.ransacMaxErrorPixels = Bound(v, "max_error", false);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.options.ransacMaxErrorPixels); }},
    {"min_matches", "kept matches a found object needs, at least 4 (--min-matches)",
     [](const py::handle& v, RecognizerSettings* s) {
         // The last argument is the least value taken, as 0 is for leaves and 1 for hypotheses.
         // Here it is a constant of MatchOptions, and the number in the help text above has to be
         // kept in step with it by hand.
         s->options.minMatches = Integer(v, "min_matches", MatchOptions::kLeastMinMatches);
     },
     [](const RecognizerSettings& s) -> py::object { return py::int_(s.options.minMatches); }},
    {"threads",
     "threads of the feature calculation and the matching, at least 1; None for one per "
     "hardware thread; the results are the same for every count (--threads)",
     [](const py::handle& v, RecognizerSettings* s) { s->options.threads = Arguments::Threads(v); },
     [](const RecognizerSettings& s) -> py::object {
         // None is stored as 0, and this turns it back, so the settings show None and not a count
         // of zero threads.
         return s.options.threads == 0 ? py::object(py::none()) : py::int_(s.options.threads);
     }},
    {"bgr",
     "colour arrays (the training picture and the scenes) are in B, G, R order, as cv2.imread "
     "gives them",
     [](const py::handle& v, RecognizerSettings* s) { s->bgr = Flag(v, "bgr"); },
     [](const RecognizerSettings& s) -> py::object { return py::bool_(s.bgr); }},
};

}  // namespace

const std::vector<Row>& Table() { return kRows; }

// All or nothing: the caller's settings are assigned in the last statement, after the names and
// values have passed.
void Apply(const py::kwargs& keywords, RecognizerSettings* settings) {
    for (const auto& item : keywords) {
        const std::string name = py::str(item.first).cast<std::string>();
        bool known = false;
        for (const Row& row : kRows) known = known || name == row.name;
        // The names go first, so that a typing error is reported ahead of a bad value elsewhere in
        // the call.
        if (!known) {
            throw py::type_error("Recognizer() got an unexpected keyword argument '" + name + "'");
        }
    }
    // Setters throw on a bad value, possibly after earlier rows have stored theirs; those stores
    // end up in this copy and are dropped with it.
    RecognizerSettings applied = *settings;
    // Follows the table, not the order of the call. The rows write separate fields, so the order
    // decides just which error is raised: with both quality and threads bad, it is the one for
    // quality.
    for (const Row& row : kRows) {
        if (keywords.contains(row.name)) row.set(keywords[row.name], &applied);
    }
    *settings = applied;
}

// Applies one row directly to *settings, with the same check as the constructor's keyword. A name
// that is not in the table changes nothing and raises nothing, so callers must pass a keyword of
// the table.
void Set(const char* name, const py::handle& value, RecognizerSettings* settings) {
    for (const Row& row : kRows) {
        // The conversion to std::string makes this compare the text; two plain char pointers would
        // be compared by address.
        if (std::string(name) == row.name) row.set(value, settings);
    }
}

// Builds a new dict on each call, so changing it in Python does not change the settings.
py::dict AsDict(const RecognizerSettings& settings) {
    py::dict values;
    for (const Row& row : kRows) values[row.name] = row.get(settings);
    return values;
}

// Prints default-constructed settings through the same getters as AsDict, so a changed default
// shows up in the signature without an edit here. Strings and None come out in Python's notation
// because of repr.
std::string SignatureText() {
    const RecognizerSettings defaults;
    std::string text;
    for (const Row& row : kRows) {
        if (!text.empty()) text += ", ";
        text += std::string(row.name) + "=" + py::repr(row.get(defaults)).cast<std::string>();
    }
    return text;
}

// The lines follow the table, so a new row is documented as soon as it is added.
std::string HelpText() {
    std::string text;
    for (const Row& row : kRows) text += std::string("    ") + row.name + ": " + row.help + "\n";
    return text;
}

}  // namespace RecognizerKeywords

namespace {

// Two rows of three are handed out from a 3 x 3 matrix, without its last row.
constexpr int kAffineRows = 2;
constexpr int kAffineColumns = 3;
constexpr int kMatchColumns = 4;

// Below zero means that no time was taken, which Python sees as None; a stage of 0.0 ms remains
// 0.0.
py::object Milliseconds(double ms) { return ms < 0.0 ? py::object(py::none()) : py::float_(ms); }

}  // namespace

// Keywords come first because the picture is read with their channel order and trained with their
// quality and thread count.
CPythonRecognizer::CPythonRecognizer(const py::object& training, const py::kwargs& keywords)
    : recognition(std::make_unique<CRecognition>()) {
    RecognizerKeywords::Apply(keywords, &settings);
    // Read into a member, not a local, since Recognize passes this picture to ProcessFrame on each
    // call.
    PictureArrays::ToPicture(training, settings.bgr, "training picture", &trainingImage);
    bool trained = false;
    std::string messages;
    {
        // Declared before the computation and so destroyed after it: waiting for a computation
        // does not hold the GIL, and the computation has ended before the GIL is requested again.
        py::gil_scoped_release release;
        CComputation computation(settings.options.threads);
        // Training needs a gray picture of the same size to work with. It lives until the end of
        // this block and is not kept.
        CPixelImage trainingGray(trainingImage.width, trainingImage.height, ImageType::Gray8);
        trained = recognition->Train(&trainingImage, &trainingGray,
                                     settings.options.trainingQualityThreshold);
        messages = computation.MessageText();
    }
    // Train reports just success or failure, so the feature count tells the causes apart: below 1
    // the message names the training quality in use, otherwise it carries the collected messages.
    // Raising waits until here because it needs the GIL.
    if (!trained) {
        throw py::value_error(
            recognition->GetTrainingFeatureCount() < 1
                ? "the training picture has no features at training_quality " +
                      py::repr(RecognizerKeywords::AsDict(settings)["training_quality"])
                          .cast<std::string>()
                : "training failed: " + messages);
    }
}

RecognitionResult CPythonRecognizer::Recognize(const py::object& scene, const py::object& bgr) {
    // A copy, so that the channel order given for this call does not change the recognizer or a
    // call running in another thread.
    RecognizerSettings callSettings = settings;
    if (!bgr.is_none()) RecognizerKeywords::Set("bgr", bgr, &callSettings);
    CPixelImage frame;
    PictureArrays::ToPicture(scene, callSettings.bgr, "scene", &frame);

    SceneResult found;
    bool passed = false;
    std::string message;
    std::vector<std::string> messages;
    {
        py::gil_scoped_release release;
        CComputation computation(callSettings.options.threads);
        // Restarted after the computation has begun: as computations run one at a time, other
        // calls cannot use up part of the sequence before this pass draws from it.
        Random::Restart();
        // The callback ignores the pictures and the string it is given and returns true, so it
        // adds nothing to the result.
        passed = MatchRunner::ProcessFrame(
            callSettings.options, recognition.get(), &trainingImage, frame, &found, &message,
            [](const CPixelImage&, const CPixelImage&, std::string*) { return true; });
        messages = computation.Messages();
    }
    // This is about the pass, not the verdict: a scene in which the object is missing passes and
    // comes back with found False.
    if (!passed) {
        std::string text = "the classification of the scene failed";
        for (const std::string& line : messages) text += "; " + line;
        throw std::runtime_error(text);
    }

    RecognitionResult result;
    result.found = found.found;
    result.features = found.features;
    result.trainingFeatures = recognition->GetTrainingFeatureCount();
    result.matchesBelowThreshold = found.matchesBelowThreshold;
    result.matchesKept = found.matchesKept;
    result.width = found.width;
    result.height = found.height;
    // The affine map and the mean error share one condition, so callers find both or neither. It
    // does not depend on found.
    if (found.hasTransformation) {
        py::array_t<float> affine({kAffineRows, kAffineColumns});
        float* a = affine.mutable_data();
        const Mat3f& m = found.trainingToScene;
        // The elements run along the rows, matching the layout of a new array: a[2] is r3, the end
        // of row 0, and a[3] is r4, the start of row 1.
        const float values[kAffineRows * kAffineColumns] = {m.r1, m.r2, m.r3, m.r4, m.r5, m.r6};
        for (int i = 0; i < kAffineRows * kAffineColumns; i++) a[i] = values[i];
        result.affine = affine;
        result.meanError = py::float_(found.meanReprojectionError);
    } else {
        result.affine = py::none();
        result.meanError = py::none();
    }
    const py::ssize_t count = static_cast<py::ssize_t>(found.keptMatches.size());
    // With no kept matches the shape is 0 x 4 and the loop below writes nothing.
    py::array_t<float> matches({count, static_cast<py::ssize_t>(kMatchColumns)});
    float* row = matches.mutable_data();
    for (const Vec2fPair& match : found.keptMatches) {
        // The training point is p2 and the scene point p1, so the order is swapped to put the
        // training columns first.
        row[0] = match.p2.x;
        row[1] = match.p2.y;
        row[2] = match.p1.x;
        row[3] = match.p1.y;
        row += kMatchColumns;
    }
    result.matches = matches;
    const SceneTimes& t = found.times;
    result.times["conversion"] = Milliseconds(t.conversion);
    result.times["features"] = Milliseconds(t.features);
    result.times["matching"] = Milliseconds(t.matching);
    result.times["crosses_and_matches"] = Milliseconds(t.collect);
    result.times["ransac"] = Milliseconds(t.ransac);
    result.times["match_lines"] = Milliseconds(t.lines);
    result.times["affine_fit"] = Milliseconds(t.fit);
    // The total is a time of its own from the pass, not a sum made here, and like the stages it
    // becomes None when negative.
    result.times["total"] = Milliseconds(t.total);
    // The size must be right from the start, as the elements are set by index; without messages
    // the tuple is empty.
    py::tuple lines(messages.size());
    for (size_t i = 0; i < messages.size(); i++) lines[i] = py::str(messages[i]);
    result.messages = lines;
    return result;
}
