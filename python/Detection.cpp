/*
 * Runs the scene feature stage on one picture and copies the result into numpy arrays. Arguments
 * and picture are converted first, while the GIL is held, because that touches Python objects. The
 * computation then works on C++ data alone, and the arrays are filled once the GIL is back.
 */
#include "python/Detection.h"

// The features come from the recognition pass's own calculator (CRecognition's scene stage),
// so detect() gives exactly the scene features of a pass at the same quality.

#include "app/Recognition.h"
#include "features/DynamicArray.h"
#include "features/FeatureEntry.h"
#include "image/ImageProcessor.h"
#include "python/Arguments.h"
#include "python/Computation.h"
#include "python/PictureArrays.h"

#include <cstring>

namespace py = pybind11;

namespace Detection {

FeatureArrays Detect(const py::object& picture, const py::handle& quality, bool bgr,
                     const py::handle& threads) {
    const float qualityThreshold =
        Arguments::FloatParameter(quality, "quality", RecognitionParameter::QualityThreshold);
    const int threadCount = Arguments::Threads(threads);
    CPixelImage image;
    PictureArrays::ToPicture(picture, bgr, "picture", &image);

    CRecognition recognition;
    {
        // The GIL is released before waiting for the computation mutex, and the mutex is given up
        // before the GIL is taken back, as destruction runs in reverse order. No thread here waits
        // for one while holding the other.
        py::gil_scoped_release release;
        CComputation computation(threadCount);
        CPixelImage gray(image.width, image.height, ImageType::Gray8);
        // The pass's gray image: the fast rule, as CRecognition::PrepareImages converts.
        ImageProcessor::ConvertImage(&image, &gray, true, nullptr);
        recognition.CalculateSceneFeatures(&gray, qualityThreshold);
    }
    // The list belongs to the recognition object, which must outlive the copying below.
    const CDynamicArray* features = recognition.GetSceneFeatures();
    const py::ssize_t count = features->GetSize();
    int dimension = 0;
    // The first entry's dimension is used for all rows; the test keeps element 0 of an empty list
    // from being read.
    if (count > 0)
        dimension = static_cast<const CFeatureEntry*>(features->GetElement(0))->dimension;

    py::array_t<float> points({count, py::ssize_t{2}});
    py::array_t<float> scales(count);
    py::array_t<float> angles(count);
    py::array_t<float> descriptors({count, static_cast<py::ssize_t>(dimension)});
    float* point = points.mutable_data();
    float* scale = scales.mutable_data();
    float* angle = angles.mutable_data();
    float* descriptor = descriptors.mutable_data();
    for (py::ssize_t i = 0; i < count; i++) {
        const auto* entry =
            static_cast<const CFeatureEntry*>(features->GetElement(static_cast<int>(i)));
        // Points are interleaved: feature 2 fills elements 4 and 5.
        point[2 * i] = entry->point.x;
        point[2 * i + 1] = entry->point.y;
        scale[i] = entry->scale;
        angle[i] = entry->angle;
        // Each row starts at i * dimension, so with 128 values feature 2 starts at element 256.
        std::memcpy(descriptor + i * dimension, entry->descriptor,
                    static_cast<size_t>(dimension) * sizeof(float));
    }
    return {points, scales, angles, descriptors};
}

}  // namespace Detection
