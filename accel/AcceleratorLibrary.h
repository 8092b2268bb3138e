#pragma once

// Binding of the optional accelerator library ("libQVA.so" on Linux, "QVA.dll" on Windows).
//
// The library is looked up by its bare file name before main() runs, by the one global
// CAcceleratorLibrary instance: on Linux through the dynamic loader's search path, on Windows
// in the executable's own folder and the system folders only (never the current directory). Its
// entry points are stored in fifty process-wide slots of the namespace Accelerator, each null while
// unbound. An operation with an accelerated counterpart calls its slot first when it is bound; an
// entry either does the work or declines, and a declined or unbound entry means the built-in code
// runs. The slots change only while the global instance is constructed and destroyed, so they can
// be read without locking.

class CPixelImage;
struct Vec2f;

// Signatures of the six entries the system calls. The structures they receive (CPixelImage,
// Vec2f) are passed as they are, so their member order and widths are part of this interface.

// Non-zero: output holds the complete conversion of input (fast selects the fast gray rule).
using ConvertImageEntry = int (*)(const CPixelImage* input, CPixelImage* output, bool fast);
// Non-zero: at most maxPoints points were written and *pointCount holds their number.
using CalculateHarrisInterestPointsEntry = int (*)(const CPixelImage* image, Vec2f* points,
                                                   int maxPoints, float quality, float minDistance,
                                                   int* pointCount);
// Non-zero: the library holds the count rows of dimension floats as its training set.
using NearestNeighborTrainEntry = int (*)(const float* data, int dimension, int count);
// Zero (sic: success is zero here): *index and *distance hold the nearest training row.
using NearestNeighborClassifyEntry = int (*)(const float* query, int dimension, int* index,
                                             float* distance);
// Non-zero: indices[i] and distances[i] are filled for each of the count queries.
using NearestNeighborClassifyBundleEntry = int (*)(const float* queries, int dimension, int count,
                                                   int* indices, float* distances);
// Releases what the library keeps for the classifier; the result is ignored.
using NearestNeighborCleanupEntry = int (*)();
// The other entries are bound but never called, so they carry no signature.
using UncalledEntry = void (*)();

// All fifty entries in table order: X(name, signature type). The lookup name is the slot name.
#define HARRISSIFT_ACCELERATOR_ENTRIES(X)                                    \
    X(GaussianSmooth3x3, UncalledEntry)                                      \
    X(GaussianSmooth5x5, UncalledEntry)                                      \
    X(PrewittX, UncalledEntry)                                               \
    X(PrewittY, UncalledEntry)                                               \
    X(CalculateGradientImageSobel, UncalledEntry)                            \
    X(SobelX, UncalledEntry)                                                 \
    X(SobelY, UncalledEntry)                                                 \
    X(CalculateGradientImagePrewitt, UncalledEntry)                          \
    X(Laplace1, UncalledEntry)                                               \
    X(Laplace2, UncalledEntry)                                               \
    X(Canny, UncalledEntry)                                                  \
    X(CannyList, UncalledEntry)                                              \
    X(Erode3x3, UncalledEntry)                                               \
    X(Dilate3x3, UncalledEntry)                                              \
    X(ThresholdBinarize, UncalledEntry)                                      \
    X(ThresholdBinarizeInverse, UncalledEntry)                               \
    X(ThresholdFilter, UncalledEntry)                                        \
    X(ThresholdFilterInverse, UncalledEntry)                                 \
    X(CalculateHSVImage, UncalledEntry)                                      \
    X(ApplyAffinePointOperation, UncalledEntry)                              \
    X(Amplify, UncalledEntry)                                                \
    X(Invert, UncalledEntry)                                                 \
    X(FilterHSV2, UncalledEntry)                                             \
    X(Or, UncalledEntry)                                                     \
    X(Xor, UncalledEntry)                                                    \
    X(And, UncalledEntry)                                                    \
    X(Add, UncalledEntry)                                                    \
    X(AddWithSaturation, UncalledEntry)                                      \
    X(Subtract, UncalledEntry)                                               \
    X(SubtractWithSaturation, UncalledEntry)                                 \
    X(AbsoluteDifference, UncalledEntry)                                     \
    X(Average, UncalledEntry)                                                \
    X(Max, UncalledEntry)                                                    \
    X(Min, UncalledEntry)                                                    \
    X(MaxValue, UncalledEntry)                                               \
    X(MaxValue_Short, UncalledEntry)                                         \
    X(MaxValue_Int, UncalledEntry)                                           \
    X(MinValue, UncalledEntry)                                               \
    X(MinValue_Short, UncalledEntry)                                         \
    X(MinValue_Int, UncalledEntry)                                           \
    X(MinMaxValue, UncalledEntry)                                            \
    X(MinMaxValue_Short, UncalledEntry)                                      \
    X(MinMaxValue_Int, UncalledEntry)                                        \
    X(PixelSum, UncalledEntry)                                               \
    X(ConvertImage, ConvertImageEntry)                                       \
    X(CalculateHarrisInterestPoints, CalculateHarrisInterestPointsEntry)     \
    X(NearestNeighbor_TrainGPU, NearestNeighborTrainEntry)                   \
    X(NearestNeighbor_ClassifyGPU, NearestNeighborClassifyEntry)             \
    X(NearestNeighbor_ClassifyBundleGPU, NearestNeighborClassifyBundleEntry) \
    X(NearestNeighbor_CleanupGPU, NearestNeighborCleanupEntry)

namespace Accelerator {

#define HARRISSIFT_DECLARE_SLOT(name, type) extern type name;
HARRISSIFT_ACCELERATOR_ENTRIES(HARRISSIFT_DECLARE_SLOT)
#undef HARRISSIFT_DECLARE_SLOT

// Number of slots in the table.
constexpr int kEntryCount = 50;

// Name of slot i in table order (0 <= i < kEntryCount), and whether it is bound.
const char* EntryName(int i);
bool IsEntryBound(int i);

}  // namespace Accelerator

class CAcceleratorLibrary {
public:
    // Loads the library (see Load).
    CAcceleratorLibrary();
    // Unloads the library and clears every slot.
    ~CAcceleratorLibrary();
    CAcceleratorLibrary(const CAcceleratorLibrary&) = delete;
    CAcceleratorLibrary& operator=(const CAcceleratorLibrary&) = delete;

    // Loads the library by its bare name unless one is loaded already, binds every exported
    // entry to its slot and reports the "info: " line through the diagnostics channel at
    // once (during static initialisation for the global instance). A missing library or entry
    // is silent.
    void Load();
    // Frees a loaded library, then clears all fifty slots, loaded or not.
    void Unload();

    bool IsLoaded() const { return handle != nullptr; }

private:
    void* handle;  // module handle of the loaded library, null while nothing is loaded
};

// The one instance, constructed during static initialisation, destroyed at exit.
extern CAcceleratorLibrary acceleratorLibrary;
