// The Python module harrissift: pictures as numpy arrays, HarrisSIFT features, the kd-tree
// classifier and the recognizer of harrissift-match, with the programs' results bit for bit.
// This file binds the names and writes their docstrings; the work is in the files beside it.

#include "python/Computation.h"
#include "python/Detection.h"
#include "python/PictureArrays.h"
#include "python/PythonKdTree.h"
#include "python/PythonRecognizer.h"

#include <memory>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace {

// Raw strings keep their line breaks and indentation, so the layout here is the one help() shows.
// The settings in the example, quality=0.01 and leaves=70, are the defaults given again in the
// bindings below.
constexpr const char* kModuleDoc =
    R"(HarrisSIFT: feature-based planar object recognition on numpy arrays.

The module computes exactly what the programs compute (harrissift-match and the
demo): the same features, matches, affine maps and verdicts, bit for bit, for the
same pictures and settings.

    import harrissift as hs
    training = hs.read_picture("training_image.bmp")   # uint8, H x W x 3 (RGB) or H x W
    scene = hs.read_picture("scene_left.bmp")
    rec = hs.Recognizer(training)                      # keywords as harrissift-match's options
    r = rec.recognize(scene)
    r.found, r.affine, r.mean_error, len(r.matches)

    f = hs.detect(scene, quality=0.01)                 # features of one picture
    tree = hs.KdTree(f.descriptors)                    # any N x D float32 rows
    idx, dist = tree.query(f.descriptors[:10], leaves=70)

Pictures are uint8 arrays of H x W (gray) or H x W x 3 (R, G, B); with bgr=True
colour arrays are taken as B, G, R (as cv2.imread gives them). Every array is copied,
so views of any layout are accepted. A file name may stand wherever a picture is
asked for. Bad input raises TypeError or ValueError, an unreadable file OSError.

Every call releases the GIL while it computes. The libraries' thread count and
RANSAC's random sequence are process-wide, so the module's computations run one at a
time (callers in several Python threads wait for each other); each call uses its own
thread count (threads=None: one per hardware thread), which never changes a result.)";

// The signature line is written by hand because pybind11's own is switched off. The quoted error
// text is put together in PictureArrays::ReadPicture, so a change of wording there has to be made
// here too.
constexpr const char* kReadPictureDoc = R"(read_picture(path) -> numpy.ndarray

Reads a picture file (str, bytes or os.PathLike) into a new uint8 array: H x W x 3
(R, G, B) for colour files, H x W for gray ones. BMP (8 bits with a palette, 24, 32
bits and 32 bits with colour masks), binary PGM/PPM, PNG and JPEG, recognised from the
content; PNG transparency is composited onto black. At most 32768 pixels per side and
8192 x 8192 in all, checked before the pixels are read.

Raises OSError("cannot read picture 'NAME': REASON", with the reader's reason) when
the file cannot be read.)";

// The defaults in the signature are plain text that nothing checks against the binding. A new
// default for quality, bgr or threads must be changed both here and in the py::arg list of detect.
constexpr const char* kDetectDoc =
    R"(detect(picture, quality=0.01, *, bgr=False, threads=None) -> Features

The HarrisSIFT features of one picture (an array or a file name) at the Harris
quality threshold quality (0 to 1, relative to the strongest corner): Harris corners
on three scale levels, each with a 128-value SIFT-style descriptor per dominant
orientation. These are the features a recognition pass computes for a scene at that
quality (and Recognizer for its training picture at training_quality).)";

// Row i of each of the four arrays describes the same feature, so a selection has to be applied to
// all of them alike.
constexpr const char* kFeaturesDoc = R"(The features of one picture (made by detect()).

points       (N, 2) float32: x, y in pixels of the full picture (x right, y down)
scales       (N,) float32: size of the level the feature was found on (1 = full size)
angles       (N,) float32: orientation in degrees
descriptors  (N, 128) float32)";

// Used twice below, for the class and for its constructor, so help() shows the same text on
// either.
constexpr const char* kKdTreeDoc = R"(KdTree(descriptors)

The recognition's kd-tree over any (N, D) float32 rows (N, D >= 1, every value
finite), searched best-bin-first. The rows are copied. Distances are squared
Euclidean distances, summed as the recognition sums them.)";

// The default of 70 is repeated in the py::arg of query, and the two must be changed together. The
// star in the signature corresponds to py::kw_only() there.
constexpr const char* kQueryDoc =
    R"(query(queries, leaves=70, *, threads=None) -> (indices, distances)

For every row of queries ((Q, D) float32, the tree's D, every value finite; Q may be
0): the index of the nearest tree row among the rows of at most leaves leaves, and its
squared distance, as (Q,) int64 and (Q,) float32 arrays. leaves=0 searches every leaf
(the exact nearest row). The matcher's --leaves is this bound.)";

// The default for bgr is None and not False, so that leaving it out can be told from asking for R,
// G, B order.
constexpr const char* kRecognizeDoc = R"(recognize(scene, *, bgr=None) -> Result

One recognition pass over scene (an array or a file name): its features, their
nearest training features through the kd-tree, the matches below the matching
threshold, RANSAC when on, the least-squares affine fit to the kept matches and the
verdict. bgr=None takes the recognizer's setting. RANSAC's random sequence starts
afresh for every call, so the result is that of harrissift-match run on this scene
alone (with any --threads).)";

// The attributes of Result are bound without docstrings of their own, so this table is where
// help() explains them. A field added to the binding needs a line here.
constexpr const char* kResultDoc = R"(What Recognizer.recognize() found in one scene.

found                    the verdict: at least min_matches kept matches whose fit has a
                         mean error of at most max_error pixels, and a pose a flat object
                         can have (never a mirror image or a collapsed outline)
affine                   (2, 3) float32 map training -> scene, fitted by least squares to
                         the kept matches; None with fewer than 3
homography               (3, 3) float32 homography training -> scene (h33 = 1), refined
                         on the kept matches, with model='homography'; else None
mean_error               mean distance in pixels between mapped training points and their
                         scene points (under the homography when there is one); None
                         without affine
matches                  (M, 4) float32 kept matches: training x, y, scene x, y
features                 scene features
training_features        training features
matches_below_threshold  matches before RANSAC
matches_kept             len(matches)
times                    milliseconds per stage (None for a stage that did not run), named
                         as in harrissift-match --json
messages                 the recognition code's own lines about the scene, such as RANSAC's
                         when fewer than 3 matches are left
width, height            the scene's size in pixels)";

// Puts the docstring together at run time: the signature and the list of options come from
// RecognizerKeywords, so the keywords are not listed a second time in this file and only the
// surrounding sentences are fixed.
std::string RecognizerDoc() {
    return "Recognizer(training, " + RecognizerKeywords::SignatureText() +
           ")\n\nTrained once on training (an array or a file name), then recognize() finds it in "
           "scenes.\nThe keywords are harrissift-match's options, with the same defaults and "
           "ranges:\n\n" +
           RecognizerKeywords::HelpText() +
           "\nRaises ValueError when the training picture has no features.";
}

std::string FeaturesRepr(const FeatureArrays& features) {
    // The count is the number of rows in points, the same number len() gives: 12 rows read as
    // "<harrissift.Features: 12 features>".
    return "<harrissift.Features: " + std::to_string(features.points.shape(0)) + " features>";
}

std::string ResultRepr(const PythonResult& result) {
    // The verdict is spelled as Python writes it, since std::to_string would turn the bool into 1
    // or 0. A typical text is "<harrissift.Result: found=True, features=480, matches_kept=35>".
    return "<harrissift.Result: found=" + std::string(result.found ? "True" : "False") +
           ", features=" + std::to_string(result.features) +
           ", matches_kept=" + std::to_string(result.matchesKept) + ">";
}

}  // namespace

// Runs when the module is imported. Most arguments are bound as plain Python objects and handed on
// unconverted, so that the checks behind them can name the argument in their message; pybind11's
// own conversion would answer with a general complaint about incompatible arguments.
PYBIND11_MODULE(harrissift, module) {
    module.doc() = kModuleDoc;
    // Every docstring starts with its Python signature; pybind11's own (with C++ argument
    // types such as "handle") would stand above it.
    py::options options;
    // The setting holds as long as the options object lives and affects functions defined after
    // it. It therefore has to come before the first def and stay in scope to the end of the module
    // body.
    options.disable_function_signatures();
    // Done before any function is bound, so the first computation a caller starts already has its
    // messages collected.
    CComputation::InstallDiagnostics();

    // ReadPicture takes any object and does the type check itself, which lets it raise its own
    // TypeError for something like a number.
    module.def("read_picture", &PictureArrays::ReadPicture, py::arg("path"), kReadPictureDoc);

    // No constructor is bound, so Python code gets these objects from detect() and cannot make
    // them. Read-only covers the attribute, not the data: f.points cannot be replaced, but its
    // elements can be written. Because __len__ is defined, a Features object without features
    // counts as false in an if.
    py::class_<FeatureArrays>(module, "Features", kFeaturesDoc)
        .def_readonly("points", &FeatureArrays::points, "(N, 2) float32 x, y in pixels")
        .def_readonly("scales", &FeatureArrays::scales, "(N,) float32 level sizes")
        .def_readonly("angles", &FeatureArrays::angles, "(N,) float32 degrees")
        .def_readonly("descriptors", &FeatureArrays::descriptors, "(N, 128) float32")
        .def(
            "__len__", [](const FeatureArrays& f) { return f.points.shape(0); },
            "__len__(self) -> int\n\nThe number of features N.")
        .def("__repr__", &FeaturesRepr, "__repr__(self) -> str");

    // What stands after py::kw_only() must be named: detect(p, 0.01, True) is a TypeError, which
    // keeps a bare True from being misread. The default for quality is a Python float and passes
    // through the same check as a caller's value.
    module.def(
        "detect",
        [](const py::object& picture, const py::object& quality, bool bgr,
           const py::object& threads) { return Detection::Detect(picture, quality, bgr, threads); },
        py::arg("picture"), py::arg("quality") = 0.01, py::kw_only(), py::arg("bgr") = false,
        py::arg("threads") = py::none(), kDetectDoc);

    // The tree is built in the constructor and then queried any number of times. Rows serves both
    // size and len(), so the two cannot differ.
    py::class_<CPythonKdTree>(module, "KdTree", kKdTreeDoc)
        .def(py::init([](const py::object& descriptors) {
                 // pybind11 takes over the unique_ptr, and the tree is freed with its Python
                 // object. If the constructor throws, the caller sees the exception and gets no
                 // object.
                 return std::make_unique<CPythonKdTree>(descriptors);
             }),
             py::arg("descriptors"), kKdTreeDoc)
        .def(
            "query",
            [](CPythonKdTree& tree, const py::object& queries, const py::object& leaves,
               const py::object& threads) { return tree.Query(queries, leaves, threads); },
            py::arg("queries"), py::arg("leaves") = 70, py::kw_only(),
            py::arg("threads") = py::none(), kQueryDoc)
        .def_property_readonly("size", &CPythonKdTree::Rows, "number of rows N")
        .def_property_readonly("dimension", &CPythonKdTree::Columns, "values per row D")
        .def("__len__", &CPythonKdTree::Rows, "__len__(self) -> int\n\nThe number of rows N.")
        .def(
            "__repr__",
            [](const CPythonKdTree& tree) {
                // For example "<harrissift.KdTree: 480 rows of 128>".
                return "<harrissift.KdTree: " + std::to_string(tree.Rows()) + " rows of " +
                       std::to_string(tree.Columns()) + ">";
            },
            "__repr__(self) -> str");

    // As with Features, there is no constructor to call from Python, and the attributes cannot be
    // assigned. The Python names are spelled with underscores, so mean_error reads the member
    // meanError.
    py::class_<PythonResult>(module, "Result", kResultDoc)
        .def_readonly("found", &PythonResult::found)
        .def_readonly("affine", &PythonResult::affine)
        .def_readonly("homography", &PythonResult::homography)
        .def_readonly("mean_error", &PythonResult::meanError)
        .def_readonly("matches", &PythonResult::matches)
        .def_readonly("features", &PythonResult::features)
        .def_readonly("training_features", &PythonResult::trainingFeatures)
        .def_readonly("matches_below_threshold", &PythonResult::matchesBelowThreshold)
        .def_readonly("matches_kept", &PythonResult::matchesKept)
        .def_readonly("times", &PythonResult::times)
        .def_readonly("messages", &PythonResult::messages)
        .def_readonly("width", &PythonResult::width)
        .def_readonly("height", &PythonResult::height)
        .def("__repr__", &ResultRepr, "__repr__(self) -> str");

    // Static, so that the text is built once and the pointers from c_str() handed out below stay
    // valid for the life of the process.
    static const std::string recognizerDoc = RecognizerDoc();
    // Apart from training, the constructor receives its keywords as one kwargs dictionary.
    // pybind11 therefore knows neither their names nor their defaults, and a misspelled keyword
    // reaches CPythonRecognizer instead of being refused here. Both settings and default_settings
    // go through AsDict, so the two dictionaries are built alike; the second is static and needs
    // no training picture.
    py::class_<CPythonRecognizer>(module, "Recognizer", recognizerDoc.c_str())
        .def(py::init<const py::object&, const py::kwargs&>(), py::arg("training"),
             recognizerDoc.c_str())
        .def("recognize", &CPythonRecognizer::Recognize, py::arg("scene"), py::kw_only(),
             py::arg("bgr") = py::none(), kRecognizeDoc)
        .def_property_readonly(
            "settings",
            [](const CPythonRecognizer& r) { return RecognizerKeywords::AsDict(r.Settings()); },
            "the keywords this recognizer was made with, defaults included")
        .def_static(
            "default_settings", [] { return RecognizerKeywords::AsDict(RecognizerSettings()); },
            "default_settings() -> dict\n\nEvery keyword of Recognizer with its default.")
        .def_property_readonly("training_features", &CPythonRecognizer::TrainingFeatureCount,
                               "features of the training picture")
        .def_property_readonly(
            "training_size",
            [](const CPythonRecognizer& r) {
                // Width comes first, the reverse of a numpy shape: a training array of shape (480,
                // 640, 3) gives (640, 480).
                return py::make_tuple(r.TrainingWidth(), r.TrainingHeight());
            },
            "(width, height) of the training picture in pixels");
}
