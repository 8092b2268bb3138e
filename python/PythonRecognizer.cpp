/*
 * Maps Python keyword arguments to recognition settings, trains a recognizer on one picture and
 * turns what it finds in a scene into numpy arrays, a dict and a tuple. One table of rows carries
 * the mapping both ways: its setters read the constructor's keywords, its getters feed the
 * settings dict and the docstring texts. Training and recognition follow one pattern: convert the
 * Python arguments with the GIL held, compute on plain C++ data with the GIL released, then build
 * Python objects or raise once the GIL is back. Recognition relies on the settings and the trained
 * recognizer that a successful constructor leaves behind.
 */
#include "python/PythonRecognizer.h"

// The recognizer is the matcher's CRecognizer, with RANSAC's sequence restarted before every
// scene as the matcher restarts it for each scene of its command line. So a call gives exactly
// the numbers harrissift-match prints for that scene with the same options.

#include "numerics/Random.h"
#include "python/Arguments.h"
#include "python/Computation.h"
#include "python/PictureArrays.h"

namespace py = pybind11;

namespace RecognizerKeywords {
namespace {

using Arguments::Flag;
using Arguments::FloatParameter;
using Arguments::FloatValue;
using Arguments::IntegerParameter;
using Parameter = RecognitionParameter;

// One row per keyword, in the order of the signature.
const std::vector<Row> kRows = {
    {"quality", "Harris quality threshold of the scenes, 0 to 1 (--quality)",
     [](const py::handle& v, RecognizerSettings* s) {
         // The conversion runs before the store, here and in the other rows that do both in one
         // statement, so a refused value throws while the field still holds its old setting.
         s->parameters.qualityThreshold = FloatParameter(v, "quality", Parameter::QualityThreshold);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.parameters.qualityThreshold); }},
    {"training_quality",
     "Harris quality threshold of the training picture, 0 to 1 (--training-quality)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.trainingQualityThreshold =
             FloatParameter(v, "training_quality", Parameter::TrainingQualityThreshold);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.parameters.trainingQualityThreshold); }},
    {"matching",
     "a match counts when its squared descriptor distance is below this, at least 0 "
     "(--matching)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.matchingThreshold =
             FloatParameter(v, "matching", Parameter::MatchingThreshold);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.parameters.matchingThreshold); }},
    {"leaves", "kd-tree leaves visited per query, at least 0; 0 for the exact search (--leaves)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.kdTreeLeaves = IntegerParameter(v, "leaves", Parameter::KdTreeLeaves);
     },
     [](const RecognizerSettings& s) -> py::object { return py::int_(s.parameters.kdTreeLeaves); }},
    {"ransac", "keep only the matches consistent with one affine map (False: --no-ransac)",
     [](const py::handle& v, RecognizerSettings* s) { s->parameters.ransac = Flag(v, "ransac"); },
     [](const RecognizerSettings& s) -> py::object { return py::bool_(s.parameters.ransac); }},
    {"hypotheses", "RANSAC hypotheses, at least 1 (--hypotheses)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.ransacIterations =
             IntegerParameter(v, "hypotheses", Parameter::RansacIterations);
     },
     [](const RecognizerSettings& s) -> py::object {
         return py::int_(s.parameters.ransacIterations);
     }},
    {"max_error",
     "RANSAC's error bound in pixels, also the largest mean error of a found object "
     "(--max-error)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.ransacMaxErrorPixels =
             FloatParameter(v, "max_error", Parameter::RansacMaxErrorPixels);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.parameters.ransacMaxErrorPixels); }},
    {"min_matches", "kept matches a found object needs, at least 4 (--min-matches)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.minMatches = IntegerParameter(v, "min_matches", Parameter::MinMatches);
     },
     [](const RecognizerSettings& s) -> py::object { return py::int_(s.parameters.minMatches); }},
    {"ratio",
     "ratio test: keep a match only when its nearest training descriptor is nearer than "
     "ratio times the second nearest, above 0 and at most 1; 0 for none (--ratio)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.ratio = FloatParameter(v, "ratio", Parameter::Ratio);
     },
     [](const RecognizerSettings& s) { return FloatValue(s.parameters.ratio); }},
    {"model", "the model RANSAC fits: 'affine' or 'homography' (--model)",
     [](const py::handle& v, RecognizerSettings* s) {
         // A value that is no str becomes an empty name, which the test below refuses. So model=3
         // raises the same ValueError as a misspelled name, where a direct cast would fail with
         // pybind11's own cast error.
         const std::string name =
             py::isinstance<py::str>(v) ? v.cast<std::string>() : std::string();
         if (name != "affine" && name != "homography") {
             throw py::value_error("model must be 'affine' or 'homography', not " +
                                   py::repr(v).cast<std::string>());
         }
         // Two names are left after the check, so whatever is not homography here is affine. A
         // further model needs a change in the check, in this line and in the getter.
         s->parameters.model = name == "homography" ? PoseModel::Homography : PoseModel::Affine;
     },
     [](const RecognizerSettings& s) -> py::object {
         return py::str(s.parameters.model == PoseModel::Homography ? "homography" : "affine");
     }},
    {"adaptive",
     "RANSAC stops when the chance of having missed a better model falls below 1 % "
     "(--adaptive)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.adaptiveRansac = Flag(v, "adaptive");
     },
     [](const RecognizerSettings& s) -> py::object {
         return py::bool_(s.parameters.adaptiveRansac);
     }},
    {"views", "also train on a blurred and a half-size copy of the training picture (--views)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.trainingViews = Flag(v, "views");
     },
     [](const RecognizerSettings& s) -> py::object {
         return py::bool_(s.parameters.trainingViews);
     }},
    {"guided",
     "after RANSAC, match every scene feature anew near where the found model puts it and refit "
     "(--guided)",
     [](const py::handle& v, RecognizerSettings* s) {
         s->parameters.guidedMatching = Flag(v, "guided");
     },
     [](const RecognizerSettings& s) -> py::object {
         return py::bool_(s.parameters.guidedMatching);
     }},
    {"threads",
     "threads of the feature calculation and the matching, at least 1; None for one per "
     "hardware thread; the results are the same for every count (--threads)",
     [](const py::handle& v, RecognizerSettings* s) { s->threads = Arguments::Threads(v); },
     [](const RecognizerSettings& s) -> py::object {
         // Zero is the stored form of None, and the getter turns it back so that settings read as
         // they were given. The explicit py::object gives both branches of the conditional a
         // common type.
         return s.threads == 0 ? py::object(py::none()) : py::int_(s.threads);
     }},
    {"bgr",
     "colour arrays (the training picture and the scenes) are in B, G, R order, as cv2.imread "
     "gives them",
     [](const py::handle& v, RecognizerSettings* s) { s->bgr = Flag(v, "bgr"); },
     [](const RecognizerSettings& s) -> py::object { return py::bool_(s.bgr); }},
    {"preset", "'accurate' sets the settings that no other keyword names (--preset); None for none",
     [](const py::handle& v, RecognizerSettings* s) {
         // None leaves the parameters and the stored preset name as they are.
         if (v.is_none()) return;
         // The type test has to stand first, because the cast on its right would throw for a value
         // that is no str. Apply does two jobs: it writes the preset's values into the parameters
         // and tells by its result whether it knows the name.
         if (!py::isinstance<py::str>(v) ||
             !RecognitionPresets::Apply(v.cast<std::string>(), &s->parameters)) {
             throw py::value_error(std::string("preset must be ") + RecognitionPresets::kNames +
                                   " or None, not " + py::repr(v).cast<std::string>());
         }
         // The name is kept just for reporting. The parameters already hold the preset's values,
         // and later keywords may replace some of them without changing this name.
         s->preset = v.cast<std::string>();
     },
     [](const RecognizerSettings& s) -> py::object {
         return s.preset.empty() ? py::object(py::none()) : py::str(s.preset);
     }},
};

}  // namespace

const std::vector<Row>& Table() { return kRows; }

// Works in three passes: check the names, apply the preset, apply the rest. An exception from any
// of them leaves *settings untouched, since the copy back is the last statement.
void Apply(const py::kwargs& keywords, RecognizerSettings* settings) {
    for (const auto& item : keywords) {
        const std::string name = py::str(item.first).cast<std::string>();
        bool known = false;
        for (const Row& row : kRows) known = known || name == row.name;
        // Names are checked before values are looked at, so a misspelled keyword is reported even
        // when another keyword has a bad value.
        if (!known) {
            throw py::type_error("Recognizer() got an unexpected keyword argument '" + name + "'");
        }
    }
    // The setters write into this copy. Without it, a bad value in a later row would leave the
    // earlier keywords already stored in the caller's settings.
    RecognizerSettings applied = *settings;
    // A preset gives the settings that no other keyword names, so its row is applied first.
    for (const Row& row : kRows) {
        if (std::string(row.name) == "preset" && keywords.contains(row.name)) {
            row.set(keywords[row.name], &applied);
        }
    }
    // Explicit keywords overwrite what the preset wrote. With preset='accurate' and ratio=0.9 the
    // preset goes first and ratio then becomes 0.9, although the ratio row stands before the
    // preset row in the table.
    for (const Row& row : kRows) {
        // Applying the preset a second time at its place in the table would undo the explicit
        // keywords of the rows above it.
        if (std::string(row.name) == "preset") continue;
        if (keywords.contains(row.name)) row.set(keywords[row.name], &applied);
    }
    *settings = applied;
}

// Python dicts keep their insertion order, so the keys come out as the table lists them. Values
// pass through the getters, which means threads 0 appears as None.
py::dict AsDict(const RecognizerSettings& settings) {
    py::dict values;
    for (const Row& row : kRows) values[row.name] = row.get(settings);
    return values;
}

// The defaults are those of a freshly constructed RecognizerSettings, printed with Python's repr,
// for example bgr=False and threads=None. It creates Python objects, so the GIL must be held.
std::string SignatureText() {
    const RecognizerSettings defaults;
    std::string text;
    for (const Row& row : kRows) {
        if (!text.empty()) text += ", ";
        text += std::string(row.name) + "=" + py::repr(row.get(defaults)).cast<std::string>();
    }
    return text;
}

// Gives one indented line per row, such as "    ransac: keep only ...", so a help text must not
// contain a line break of its own.
std::string HelpText() {
    std::string text;
    for (const Row& row : kRows) text += std::string("    ") + row.name + ": " + row.help + "\n";
    return text;
}

}  // namespace RecognizerKeywords

namespace {

// The affine result is the upper two rows of a 3 x 3 matrix; the third row is not handed out.
constexpr int kAffineRows = 2;
constexpr int kAffineColumns = 3;
// The columns are training x, training y, scene x, scene y; the loop that fills the matches steps
// by this count.
constexpr int kMatchColumns = 4;

// A negative time marks a stage without a measurement and becomes None, while 0.0 stays a float.
// So -1.0 gives None and 0.0 gives 0.0.
py::object Milliseconds(double ms) { return ms < 0.0 ? py::object(py::none()) : py::float_(ms); }

}  // namespace

// The order matters: the keywords give the channel order for reading the picture, and both are
// needed for training. If a step throws, Python gets no recognizer, so the other methods can count
// on a trained one.
CPythonRecognizer::CPythonRecognizer(const py::object& training, const py::kwargs& keywords)
    : trainingWidth(0), trainingHeight(0) {
    RecognizerKeywords::Apply(keywords, &settings);
    // This picture is gone when the constructor returns; the class keeps just its width and height
    // for the accessors.
    CPixelImage picture;
    PictureArrays::ToPicture(training, settings.bgr, "training picture", &picture);
    std::string messages;
    {
        // The GIL is released before the computation begins, so a call waiting for its turn does
        // not block other Python threads. Destruction runs in reverse: the computation ends first,
        // then the GIL is taken back. No Python object may be touched inside the block.
        py::gil_scoped_release release;
        CComputation computation(settings.threads);
        recognizer = std::make_unique<CRecognizer>(picture, settings.parameters);
        // The text is copied out while the computation still exists, because the exceptions that
        // use it are raised after the block, with the GIL held.
        messages = computation.MessageText();
    }
    // A picture without features is a matter of the caller's input and raises ValueError; the two
    // other failures raise RuntimeError with the collected messages.
    switch (recognizer->GetTrainingOutcome()) {
        case TrainingOutcome::Trained:
            break;
        case TrainingOutcome::NoFeatures:
            // Reading the value through AsDict shows it in the same short decimal form as the
            // settings do.
            throw py::value_error("the training picture has no features at training_quality " +
                                  py::repr(RecognizerKeywords::AsDict(settings)["training_quality"])
                                      .cast<std::string>());
        case TrainingOutcome::InvalidParameters:
        case TrainingOutcome::ClassifierFailed:
            throw std::runtime_error("training failed: " + messages);
    }
    trainingWidth = picture.width;
    trainingHeight = picture.height;
}

CPythonRecognizer::~CPythonRecognizer() = default;

// Leaves the settings as they are: the channel order given here counts for this call alone.
PythonResult CPythonRecognizer::Recognize(const py::object& scene, const py::object& bgr) {
    bool bgrScene = settings.bgr;
    // None and False differ: on a recognizer made with bgr=True, None reads the scene as B, G, R
    // and False reads it as R, G, B.
    if (!bgr.is_none()) bgrScene = Arguments::Flag(bgr, "bgr");
    CPixelImage frame;
    PictureArrays::ToPicture(scene, bgrScene, "scene", &frame);

    RecognitionResult found;
    std::vector<std::string> messages;
    {
        py::gil_scoped_release release;
        CComputation computation(settings.threads);
        // The restart belongs inside the computation. Computations run one at a time, so no other
        // call can advance the sequence between this line and the recognition, and the same scene
        // gives the same hypotheses again.
        Random::Restart();
        found = recognizer->Recognize(frame);
        messages = computation.Messages();
    }
    // A scene without the object is a normal result with found False; an exception is raised just
    // when the pass itself failed. The messages follow the text, each after a semicolon.
    if (!found.processed) {
        std::string text = "the recognition of the scene failed";
        for (const std::string& line : messages) text += "; " + line;
        throw std::runtime_error(text);
    }

    PythonResult result;
    result.found = found.found;
    result.features = found.sceneFeatures;
    result.trainingFeatures = found.trainingFeatures;
    result.matchesBelowThreshold = found.matchesBelowThreshold;
    // Taken from the list itself, so it equals the number of rows in the matches array built
    // below.
    result.matchesKept = static_cast<int>(found.keptMatches.size());
    result.width = found.width;
    result.height = found.height;
    // The test is on the transformation, not on found, so a map is handed out even where the
    // verdict is negative. The map and its mean error are set together or are both None.
    if (found.hasTransformation) {
        py::array_t<float> affine({kAffineRows, kAffineColumns});
        float* a = affine.mutable_data();
        const Mat3f& m = found.trainingToScene;
        // Listed row by row to suit the new array's C order: a[3] is row 1, column 0, which is r4.
        const float values[kAffineRows * kAffineColumns] = {m.r1, m.r2, m.r3, m.r4, m.r5, m.r6};
        for (int i = 0; i < kAffineRows * kAffineColumns; i++) a[i] = values[i];
        result.affine = affine;
        result.meanError = py::float_(found.meanReprojectionError);
    } else {
        result.affine = py::none();
        result.meanError = py::none();
    }
    // Tested apart from the affine map, so a result can carry both, one of them or neither. Here
    // all nine elements are handed out.
    if (found.hasHomography) {
        py::array_t<float> homography({3, 3});
        float* h = homography.mutable_data();
        const Mat3f& m = found.homography;
        const float values[9] = {m.r1, m.r2, m.r3, m.r4, m.r5, m.r6, m.r7, m.r8, m.r9};
        for (int i = 0; i < 9; i++) h[i] = values[i];
        result.homography = homography;
    } else {
        result.homography = py::none();
    }
    const py::ssize_t count = static_cast<py::ssize_t>(found.keptMatches.size());
    // Without kept matches this is an array of 0 x 4, not None, so callers can index its columns
    // without a special case.
    py::array_t<float> matches({count, static_cast<py::ssize_t>(kMatchColumns)});
    float* row = matches.mutable_data();
    for (const Vec2fPair& match : found.keptMatches) {
        // The pair holds the scene point in p1 and the training point in p2, so p2 is written
        // first to give the training-to-scene column order.
        row[0] = match.p2.x;
        row[1] = match.p2.y;
        row[2] = match.p1.x;
        row[3] = match.p1.y;
        row += kMatchColumns;
    }
    result.matches = matches;
    // The stage names of harrissift-match --json; the total is the sum of the stages that ran.
    const RecognitionTimes& t = found.times;
    double total = 0.0;
    // Negative times are markers and must not lower the sum: 2.0, 5.0, -1.0 and 3.0 give 10.0.
    // With no stage measured the total is 0.0.
    for (double stage :
         {t.conversion, t.features, t.matching, t.collect, t.ransac, t.lines, t.fit}) {
        if (stage > 0.0) total += stage;
    }
    result.times["conversion"] = Milliseconds(t.conversion);
    result.times["features"] = Milliseconds(t.features);
    result.times["matching"] = Milliseconds(t.matching);
    result.times["crosses_and_matches"] = Milliseconds(t.collect);
    result.times["ransac"] = Milliseconds(t.ransac);
    result.times["match_lines"] = Milliseconds(t.lines);
    result.times["affine_fit"] = Milliseconds(t.fit);
    // The sum cannot be negative, so it needs no None case and is stored as a float directly.
    result.times["total"] = py::float_(total);
    // The tuple is created at its final size and filled by index, since Python tuples do not grow.
    py::tuple lines(messages.size());
    for (size_t i = 0; i < messages.size(); i++) lines[i] = py::str(messages[i]);
    result.messages = lines;
    return result;
}
