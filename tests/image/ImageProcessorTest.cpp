/*
 * Exercises conversion, batch conversion, copying and zeroing of gray, interleaved and planar
 * images with GoogleTest. The usual pattern is to fill the input with seeded random bytes and the
 * output with a marker byte, run one operation, then compare with a formula, a whole-image
 * reference or the marker where nothing may be written. Parameterised suites repeat a test body
 * over layouts, layout pairs or error cases. The accelerator tests share two pieces of global
 * state, the bound entry and its call record, which a scope object resets on entry and unbinds on
 * exit.
 */
#include "accel/AcceleratorLibrary.h"
#include "image/ImageProcessor.h"
#include "numerics/FloatMatrix.h"
#include "tests/numerics/ExecutionWays.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <climits>
#include <gtest/gtest.h>

namespace {

// Marks output bytes an operation must leave alone. It is nonzero, so a buffer that was cleared by
// mistake also differs from it. Converted pixels may equal it by chance, so tests compare with
// exact expected values instead of asking whether a byte changed.
constexpr unsigned char kUntouched = 0xA5;

// Sets the whole buffer in one call, which relies on rows being packed without padding. The size
// must not be negative, because a negative width would become a huge size_t.
void Fill(CPixelImage* image, unsigned char value) {
    // The cast comes first so that the product is computed in size_t and not in int.
    std::memset(image->pixels, value,
                static_cast<size_t>(image->width) * image->height * image->bytesPerPixel);
}

// Repeats the same bytes for the same seed within one build. The standard does not fix the output
// of uniform_int_distribution across libraries, so expected values are taken from the image itself
// or from a reference conversion, not from literal bytes.
void FillRandom(CPixelImage* image, unsigned seed) {
    std::mt19937 rng(seed);
    // The distribution runs over int because the standard does not allow character types as its
    // result type; the narrowing to a byte happens when the value is stored.
    std::uniform_int_distribution<int> byte(0, 255);
    const size_t n = static_cast<size_t>(image->width) * image->height * image->bytesPerPixel;
    for (size_t i = 0; i < n; ++i) image->pixels[i] = static_cast<unsigned char>(byte(rng));
}

// Copies the pixels out, so a snapshot taken before a call stays independent of what the call
// writes. Comparing two such vectors also compares their lengths.
std::vector<unsigned char> Bytes(const CPixelImage& image) {
    return std::vector<unsigned char>(
        image.pixels,
        image.pixels + static_cast<size_t>(image.width) * image.height * image.bytesPerPixel);
}

// Channel c of pixel (x, y) for any layout.
unsigned char At(const CPixelImage& image, int x, int y, int c) {
    // In a 7 x 5 image, pixel (2, 1) has index 1 * 7 + 2 = 9. Its channel 1 is byte 3 * 9 + 1 = 28
    // when interleaved and byte 1 * 35 + 9 = 44 when planar. Gray8 ignores c, so callers loop over
    // one channel for it.
    const size_t pixel = static_cast<size_t>(y) * image.width + x;
    switch (image.type) {
        case ImageType::Gray8:
            return image.pixels[pixel];
        case ImageType::RGB24:
            return image.pixels[3 * pixel + c];
        case ImageType::RGB24Planar:
            return image.pixels[static_cast<size_t>(c) * image.width * image.height + pixel];
    }
    // Reached only when the type holds a value outside the three enumerators; the switch has no
    // default.
    return 0;
}

// Turns the layout into the suffix of the test name. GoogleTest accepts only letters, digits and
// underscores there, and the names within one suite must be unique, so a new layout needs its own
// case.
std::string TypeName(const testing::TestParamInfo<ImageType>& row) {
    switch (row.param) {
        case ImageType::Gray8:
            return "Gray8";
        case ImageType::RGB24:
            return "RGB24";
        case ImageType::RGB24Planar:
            return "RGB24Planar";
    }
    return "Unknown";
}

// Runs one operation and returns what it printed. The parameter is a plain function pointer, so
// only a lambda without captures fits; the images therefore travel as arguments.
std::string Stdout(void (*operation)(const CPixelImage*, CPixelImage*), const CPixelImage* in,
                   CPixelImage* out) {
    // GoogleTest allows one stdout capture at a time, so the operation must not start its own.
    // Fetching the text below ends the capture.
    testing::internal::CaptureStdout();
    operation(in, out);
    return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------
// Gray rules.

struct GrayCase {
    // Becomes the test name suffix, so it must be unique within the suite and made of letters,
    // digits or underscores.
    const char* name;
    int r, g, b;
    // Expected results with the conversion's fast flag false and true, in that order.
    int exact, fast;
};

class GrayRule : public testing::TestWithParam<GrayCase> {};

// Converts the same colour four times, once for each combination of layout and rule, into one
// reused gray pixel. A table row therefore also proves that both layouts agree.
TEST_P(GrayRule, InterleavedAndPlanarGiveTheListedGray) {
    const GrayCase& c = GetParam();
    CPixelImage interleaved(1, 1, ImageType::RGB24);
    interleaved.pixels[0] = static_cast<unsigned char>(c.r);
    interleaved.pixels[1] = static_cast<unsigned char>(c.g);
    interleaved.pixels[2] = static_cast<unsigned char>(c.b);
    CPixelImage planar(1, 1, ImageType::RGB24Planar);
    std::memcpy(planar.pixels, interleaved.pixels, 3);  // one pixel: the planes are bytes 0, 1, 2
    CPixelImage gray(1, 1, ImageType::Gray8);

    // The third argument selects the fast rule, and a null region means the whole image.
    ImageProcessor::ConvertImage(&interleaved, &gray, false, nullptr);
    EXPECT_EQ(gray.pixels[0], c.exact);
    ImageProcessor::ConvertImage(&interleaved, &gray, true, nullptr);
    EXPECT_EQ(gray.pixels[0], c.fast);
    ImageProcessor::ConvertImage(&planar, &gray, false, nullptr);
    EXPECT_EQ(gray.pixels[0], c.exact);
    ImageProcessor::ConvertImage(&planar, &gray, true, nullptr);
    EXPECT_EQ(gray.pixels[0], c.fast);
}

// Red shows how the two rules differ: exact is (9797 * 255 + 16384) >> 15 = 76, fast is (255 + 2)
// >> 2 = 64. For the mixed colour 10, 20, 30 they give 611134 >> 15 = 18 and 82 >> 2 = 20. White
// and black must stay 255 and 0 under both rules.
INSTANTIATE_TEST_SUITE_P(
    ImageProcessor, GrayRule,
    testing::Values(GrayCase{"Red", 255, 0, 0, 76, 64}, GrayCase{"Green", 0, 255, 0, 150, 128},
                    GrayCase{"Blue", 0, 0, 255, 29, 64}, GrayCase{"White", 255, 255, 255, 255, 255},
                    GrayCase{"Mixed", 10, 20, 30, 18, 20}, GrayCase{"Black", 0, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<GrayCase>& row) { return std::string(row.param.name); });

// The gray rules over every channel value combination on a coarse grid, against the formulas
// written out, through a long row (the whole-image pass).
TEST(ConvertImage, GrayRulesMatchTheirFormulasOnAGrid) {
    std::vector<int> levels;
    // Steps of 15 hit both ends of the byte range, since 17 * 15 = 255.
    for (int v = 0; v < 256; v += 15) levels.push_back(v);
    levels.push_back(255);
    const int n = static_cast<int>(levels.size());
    // One row holds every red and green combination for a fixed blue level, so the width is n * n
    // and the height n. Red varies fastest, which gives pixel index b * n * n + g * n + r.
    CPixelImage colour(n * n, n, ImageType::RGB24);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                unsigned char* p = colour.pixels + 3 * (static_cast<size_t>(b) * n * n + g * n + r);
                p[0] = static_cast<unsigned char>(levels[r]);
                p[1] = static_cast<unsigned char>(levels[g]);
                p[2] = static_cast<unsigned char>(levels[b]);
            }
        }
    }
    CPixelImage exact(n * n, n, ImageType::Gray8);
    CPixelImage fast(n * n, n, ImageType::Gray8);
    ImageProcessor::ConvertImage(&colour, &exact, false, nullptr);
    ImageProcessor::ConvertImage(&colour, &fast, true, nullptr);
    for (size_t i = 0; i < static_cast<size_t>(n) * n * n; ++i) {
        const int r = colour.pixels[3 * i], g = colour.pixels[3 * i + 1],
                  b = colour.pixels[3 * i + 2];
        // The weights add up to 32768, which is 2 to the 15th, and 16384 is half of that, so the
        // shift rounds to nearest. White gives 255 exactly. The largest sum, 32768 * 255 + 16384 =
        // 8372224, fits an int.
        ASSERT_EQ(exact.pixels[i], (9797 * r + 19235 * g + 3736 * b + 16384) >> 15) << i;
        // The weights 1, 2, 1 add up to 4, and the added 2 rounds to nearest. The ASSERT form
        // stops at the first wrong pixel instead of reporting thousands.
        ASSERT_EQ(fast.pixels[i], (r + 2 * g + b + 2) >> 2) << i;
    }
}

// With a single pixel the three colour bytes sit at offsets 0 to 2 in both layouts, so one loop
// checks both outputs.
TEST(ConvertImage, GrayToColourReplicatesTheValue) {
    CPixelImage gray(1, 1, ImageType::Gray8);
    gray.pixels[0] = 200;
    CPixelImage interleaved(1, 1, ImageType::RGB24);
    CPixelImage planar(1, 1, ImageType::RGB24Planar);
    ImageProcessor::ConvertImage(&gray, &interleaved, false, nullptr);
    ImageProcessor::ConvertImage(&gray, &planar, false, nullptr);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(interleaved.pixels[c], 200);
        EXPECT_EQ(planar.pixels[c], 200);
    }
}

// The planar picture is checked channel by channel before it is converted back, because a round
// trip alone would still pass if both directions swapped the channels in the same way. The unequal
// sides reveal a mix-up of width and height.
TEST(ConvertImage, InterleavedToPlanarAndBackIsUnchanged) {
    CPixelImage original(7, 5, ImageType::RGB24);
    FillRandom(&original, 42);
    CPixelImage planar(7, 5, ImageType::RGB24Planar);
    CPixelImage back(7, 5, ImageType::RGB24);
    ImageProcessor::ConvertImage(&original, &planar, false, nullptr);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            for (int c = 0; c < 3; ++c) ASSERT_EQ(At(planar, x, y, c), At(original, x, y, c));
        }
    }
    ImageProcessor::ConvertImage(&planar, &back, false, nullptr);
    EXPECT_EQ(Bytes(back), Bytes(original));
}

TEST(ConvertImage, SizeMismatchPrintsAndLeavesTheOutput) {
    CPixelImage input(640, 480, ImageType::RGB24);
    FillRandom(&input, 42);
    CPixelImage output(320, 240, ImageType::Gray8);
    Fill(&output, kUntouched);
    // The lambda fixes the fast flag and the region, leaving the two-image signature that the
    // helper takes.
    const std::string printed =
        Stdout([](const CPixelImage* in,
                  CPixelImage* out) { ImageProcessor::ConvertImage(in, out, false, nullptr); },
               &input, &output);
    EXPECT_EQ(printed,
              "error: input and output image do not match for ImageProcessor::ConvertImage\n");
    // The marker must survive in all 320 * 240 = 76800 gray bytes, so the sizes have to be
    // compared before anything is written.
    EXPECT_EQ(Bytes(output), std::vector<unsigned char>(320 * 240, kUntouched));
}

// The fast flag is set on purpose: it selects a gray rule and must have no effect when no layout
// change takes place.
TEST(ConvertImage, EqualTypesAreCopied) {
    CPixelImage input(6, 4, ImageType::RGB24Planar);
    FillRandom(&input, 42);
    CPixelImage output(6, 4, ImageType::RGB24Planar);
    ImageProcessor::ConvertImage(&input, &output, true, nullptr);
    EXPECT_EQ(Bytes(output), Bytes(input));
}

// Region bounds are left, top, right, bottom, and all four are inclusive. Here -5 and 1000 are
// clamped to columns 0 and 639, while rows 10 to 19 stay, so ten full rows change. A conversion
// treats a region beyond the image as something to clamp, not as an error.
TEST(ConvertImage, ClampedRegionConvertsWholeRowsOnly) {
    CPixelImage input(640, 480, ImageType::RGB24);
    FillRandom(&input, 42);
    CPixelImage reference(640, 480, ImageType::Gray8);
    // The whole-image result serves as reference, so this test checks which pixels are written and
    // leaves the gray arithmetic to the rule tests.
    ImageProcessor::ConvertImage(&input, &reference, false, nullptr);
    CPixelImage output(640, 480, ImageType::Gray8);
    Fill(&output, kUntouched);
    const ImageRegion region{-5, 10, 1000, 19};
    ImageProcessor::ConvertImage(&input, &output, false, &region);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const unsigned char expected =
                (y >= 10 && y <= 19) ? At(reference, x, y, 0) : kUntouched;
            ASSERT_EQ(At(output, x, y, 0), expected) << "x " << x << " y " << y;
        }
    }
}

struct PairCase {
    const char* name;
    ImageType from;
    ImageType to;
};

// Supplies the layout pair to the two region tests below, so a row added to the table runs through
// both of them.
class ConversionPair : public testing::TestWithParam<PairCase> {};

// A region inside the image converts exactly its pixels, as the whole-image conversion does.
TEST_P(ConversionPair, RegionConvertsOnlyItsPixels) {
    const PairCase& c = GetParam();
    const int w = 13, h = 9;
    CPixelImage input(w, h, c.from);
    FillRandom(&input, 42);
    CPixelImage reference(w, h, c.to);
    ImageProcessor::ConvertImage(&input, &reference, false, nullptr);
    CPixelImage output(w, h, c.to);
    Fill(&output, kUntouched);
    // Covers 5 columns by 4 rows strictly inside the 13 x 9 image, so there are neighbours on all
    // four sides that must keep the marker.
    const ImageRegion region{3, 2, 7, 5};
    ImageProcessor::ConvertImage(&input, &output, false, &region);
    // Gray output has one channel to check; both colour layouts have three, and the accessor hides
    // how they are stored.
    const int channels = c.to == ImageType::Gray8 ? 1 : 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 3 && x <= 7 && y >= 2 && y <= 5;
            for (int ch = 0; ch < channels; ++ch) {
                ASSERT_EQ(At(output, x, y, ch), inside ? At(reference, x, y, ch) : kUntouched)
                    << "x " << x << " y " << y << " channel " << ch;
            }
        }
    }
}

// A region is empty when right < left or bottom < top. That is a quiet no-op, not an error that
// changes the output.
TEST_P(ConversionPair, EmptyRegionConvertsNothing) {
    const PairCase& c = GetParam();
    CPixelImage input(8, 8, c.from);
    FillRandom(&input, 42);
    CPixelImage output(8, 8, c.to);
    Fill(&output, kUntouched);
    const std::vector<unsigned char> before = Bytes(output);
    // The first region ends at column 4 but starts at column 5; the second ends at row 2 but
    // starts at row 6. Each breaks one axis only, so both comparisons are needed to pass.
    for (const ImageRegion& region : {ImageRegion{5, 0, 4, 7}, ImageRegion{0, 6, 7, 2}}) {
        ImageProcessor::ConvertImage(&input, &output, false, &region);
        EXPECT_EQ(Bytes(output), before);
    }
}

// The two pairs with equal layouts matter for regions: converting between equal types with a
// region must copy the pixels in place, not crop them to the output's origin.
INSTANTIATE_TEST_SUITE_P(
    ImageProcessor, ConversionPair,
    testing::Values(PairCase{"InterleavedToGray", ImageType::RGB24, ImageType::Gray8},
                    PairCase{"PlanarToGray", ImageType::RGB24Planar, ImageType::Gray8},
                    PairCase{"GrayToInterleaved", ImageType::Gray8, ImageType::RGB24},
                    PairCase{"GrayToPlanar", ImageType::Gray8, ImageType::RGB24Planar},
                    PairCase{"InterleavedToPlanar", ImageType::RGB24, ImageType::RGB24Planar},
                    PairCase{"PlanarToInterleaved", ImageType::RGB24Planar, ImageType::RGB24},
                    PairCase{"GrayToGray", ImageType::Gray8, ImageType::Gray8},
                    PairCase{"InterleavedToInterleaved", ImageType::RGB24, ImageType::RGB24}),
    [](const testing::TestParamInfo<PairCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Several conversions at once.

// Every pair of layouts (fast and exact gray rules, copies), in pictures of a few shapes, each
// way: the bytes of converting one by one.
TEST(ConvertImages, SideBySideGiveTheOneByOneBytes) {
    // The fast flag varies only for the rows that end in gray, where it selects the rule.
    const struct {
        ImageType from, to;
        bool fast;
    } pairs[] = {{ImageType::RGB24, ImageType::Gray8, true},
                 {ImageType::RGB24, ImageType::Gray8, false},
                 {ImageType::RGB24Planar, ImageType::Gray8, true},
                 {ImageType::RGB24Planar, ImageType::Gray8, false},
                 {ImageType::Gray8, ImageType::RGB24, false},
                 {ImageType::Gray8, ImageType::RGB24Planar, false},
                 {ImageType::RGB24, ImageType::RGB24Planar, false},
                 {ImageType::RGB24Planar, ImageType::RGB24, false},
                 {ImageType::RGB24, ImageType::RGB24, false},
                 {ImageType::RGB24Planar, ImageType::RGB24Planar, false},
                 {ImageType::Gray8, ImageType::Gray8, false}};
    // Derived from the table, so a new row joins the batch without another edit.
    constexpr int kPairs = sizeof pairs / sizeof pairs[0];
    // Besides two ordinary sizes there is a single column and a single row, where code that works
    // on blocks of pixels has the least room.
    const struct { int width, height; } shapes[] = {{37, 23}, {1, 5}, {640, 3}, {5, 1}};
    for (const ExecutionWay& way : AvailableWays()) {
        // Lives for the whole loop body, so the references and the batch are both produced under
        // the same way.
        const ScopedWay scoped(way);
        for (const auto& shape : shapes) {
            // The images are held through unique_ptr so that their addresses stay fixed while the
            // vectors grow; the conversions store raw pointers to them. The vectors must outlive
            // the batch call.
            std::vector<std::unique_ptr<CPixelImage>> inputs, outputs, expected;
            std::vector<ImageProcessor::Conversion> conversions;
            for (int p = 0; p < kPairs; p++) {
                inputs.push_back(
                    std::make_unique<CPixelImage>(shape.width, shape.height, pairs[p].from));
                // A different seed for each pair gives each input its own content, so a batch that
                // confused two inputs would show up in the comparison.
                FillRandom(inputs.back().get(), static_cast<unsigned>(p + 1));
                outputs.push_back(
                    std::make_unique<CPixelImage>(shape.width, shape.height, pairs[p].to));
                // The marker makes skipped pixels visible: a conversion the batch left out would
                // keep it in its output.
                Fill(outputs.back().get(), kUntouched);
                expected.push_back(
                    std::make_unique<CPixelImage>(shape.width, shape.height, pairs[p].to));
                // Computes the reference from the same input before the batch runs. The inputs are
                // const for both calls, so the order does not affect the result.
                ImageProcessor::ConvertImage(inputs.back().get(), expected.back().get(),
                                             pairs[p].fast);
                conversions.push_back({inputs.back().get(), outputs.back().get(), pairs[p].fast});
            }
            ImageProcessor::ConvertImages(conversions.data(), kPairs);
            for (int p = 0; p < kPairs; p++) {
                // The shape and pair index are printed because the loops would otherwise hide
                // which combination failed.
                ASSERT_EQ(Bytes(*outputs[static_cast<size_t>(p)]),
                          Bytes(*expected[static_cast<size_t>(p)]))
                    << way.name << ", " << shape.width << " x " << shape.height << ", pair " << p;
            }
        }
    }
}

// Where one by one would print a message, or an output is another conversion's input, the
// conversions run one by one, in order.
TEST(ConvertImages, MismatchesAndSharedImagesGoOneByOne) {
    const ScopedWay scoped(AvailableWays().back());
    CPixelImage colour(16, 12, ImageType::RGB24);
    FillRandom(&colour, 3);
    CPixelImage gray(16, 12, ImageType::Gray8);
    CPixelImage planar(16, 12, ImageType::RGB24Planar);
    CPixelImage small(8, 6, ImageType::Gray8);
    Fill(&small, kUntouched);

    // colour -> gray, then gray -> planar: the planar picture holds the new gray values.
    Fill(&gray, kUntouched);
    // The gray picture is the output of the first entry and the input of the second, so the order
    // decides the result. It starts filled with the marker; if the second entry ran first or at
    // the same time, the planar picture would hold marker values instead of the new gray ones.
    const ImageProcessor::Conversion chain[] = {{&colour, &gray, true}, {&gray, &planar, false}};
    ImageProcessor::ConvertImages(chain, 2);
    CPixelImage expectedGray(16, 12, ImageType::Gray8);
    ImageProcessor::ConvertImage(&colour, &expectedGray, true);
    CPixelImage expectedPlanar(16, 12, ImageType::RGB24Planar);
    // Goes through its own intermediate gray image, so the reference does not depend on what the
    // batch wrote.
    ImageProcessor::ConvertImage(&expectedGray, &expectedPlanar, false);
    EXPECT_EQ(Bytes(planar), Bytes(expectedPlanar));

    // A size mismatch among them: its message, its output untouched, the others converted.
    Fill(&gray, kUntouched);
    // The failing entry stands first to show that it does not stop the one after it. The 16 x 12
    // input cannot go into the 8 x 6 output.
    const ImageProcessor::Conversion mismatch[] = {{&colour, &small, false},
                                                   {&colour, &gray, false}};
    testing::internal::CaptureStdout();
    ImageProcessor::ConvertImages(mismatch, 2);
    // The text names ConvertImage although the batch function was called, and it must appear
    // exactly once for the one mismatch.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: input and output image do not match for ImageProcessor::ConvertImage\n");
    EXPECT_EQ(Bytes(small), std::vector<unsigned char>(8 * 6, kUntouched));
    // Reuses the reference image with the exact rule, matching the flag in the mismatch batch; the
    // chain above used the fast one.
    ImageProcessor::ConvertImage(&colour, &expectedGray, false);
    EXPECT_EQ(Bytes(gray), Bytes(expectedGray));
}

TEST(ConvertImage, UnknownTypeConvertsNothing) {
    CPixelImage input(4, 4, ImageType::RGB24);
    FillRandom(&input, 42);
    CPixelImage output(4, 4, ImageType::Gray8);
    Fill(&output, kUntouched);
    // Only the type tag changes, after construction and filling, so the sizes still match and the
    // buffer still has 16 bytes. That makes the unknown type itself the reason for doing nothing,
    // not a size mismatch.
    output.type = static_cast<ImageType>(7);
    ImageProcessor::ConvertImage(&input, &output, false, nullptr);
    output.type = ImageType::Gray8;
    EXPECT_EQ(Bytes(output), std::vector<unsigned char>(16, kUntouched));
}

TEST(ConvertImage, ImagesWithoutPixelsAreLeftAlone) {
    // Every image is a header over a foreign buffer, so a read beyond nothing would be caught by
    // the sanitizers and a write shows in every build.
    std::vector<unsigned char> inputBuffer(64, kUntouched);
    std::vector<unsigned char> outputBuffer(64, kUntouched);
    // The last constructor argument makes the image a header without pixels of its own. The
    // vectors are declared before the headers and so outlive them.
    const auto header = [](int width, int height, ImageType type,
                           std::vector<unsigned char>* buffer) {
        auto image = std::make_unique<CPixelImage>(width, height, type, true);
        image->pixels = buffer->data();
        return image;
    };
    const ImageRegion region{0, 0, 3, 3};
    struct Call {
        const char* name;
        int width;
        int height;
        const ImageRegion* region;
        bool copy;
    };
    // Negative sizes need a row of their own because -3 * -3 = 9: a pixel count alone would not
    // show that the image is empty. The rows without columns are tried with and without a region,
    // since the two may take different paths.
    for (const Call& call : {Call{"no columns", 0, 5, nullptr, false},
                             Call{"no columns, region", 0, 5, &region, false},
                             Call{"negative size", -3, -3, nullptr, false},
                             Call{"negative size, copy", -3, -3, nullptr, true}}) {
        const auto input = header(call.width, call.height, ImageType::RGB24, &inputBuffer);
        const auto output = header(call.width, call.height,
                                   call.copy ? ImageType::RGB24 : ImageType::Gray8, &outputBuffer);
        testing::internal::CaptureStdout();
        if (call.copy) {
            ImageProcessor::CopyImage(input.get(), output.get(), nullptr, false);
        } else {
            ImageProcessor::ConvertImage(input.get(), output.get(), false, call.region);
        }
        // An image without pixels is not an error as long as both sizes agree, so no message may
        // appear.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << call.name;
        EXPECT_EQ(outputBuffer, std::vector<unsigned char>(64, kUntouched)) << call.name;
        EXPECT_EQ(inputBuffer, std::vector<unsigned char>(64, kUntouched)) << call.name;
        EXPECT_EQ(output->width, call.width) << call.name;
        // The header must still point at the caller's buffer, so the call may not replace or
        // reallocate the pixels.
        EXPECT_EQ(output->pixels, outputBuffer.data()) << call.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The accelerator's ConvertImage entry.

struct AcceleratorCalls {
    // Tells whether the entry was asked at all, and how often.
    int count = 0;
    // The pointers are kept only to compare identity with the images passed in; they are not owned
    // and dangle once the test ends.
    const CPixelImage* input = nullptr;
    CPixelImage* output = nullptr;
    bool fast = false;
};
// Global because the entries below are plain functions and have no other place to leave what they
// saw. It is reset whenever an entry is bound.
AcceleratorCalls calls;

// Notes the arguments and returns 1, which means the job is done, without writing a pixel. An
// output that stays unchanged therefore proves that the built-in code did not run afterwards.
int RecordAndConvert(const CPixelImage* input, CPixelImage* output, bool fast) {
    ++calls.count;
    calls.input = input;
    calls.output = output;
    calls.fast = fast;
    return 1;
}

// Records in the same way, but returns 0 so that the caller has to do the conversion itself.
int RecordAndDecline(const CPixelImage* input, CPixelImage* output, bool fast) {
    RecordAndConvert(input, output, fast);
    return 0;
}

// Binds the slot for one test and always unbinds it again.
class BoundConvertImage {
public:
    // Clears the record before binding, so counts from an earlier test cannot leak into this one.
    explicit BoundConvertImage(ConvertImageEntry entry) {
        calls = AcceleratorCalls{};
        Accelerator::ConvertImage = entry;
    }
    // Sets the slot to null instead of restoring an earlier entry, so two of these objects must
    // not be nested. As a destructor it also runs when an ASSERT leaves the test early.
    ~BoundConvertImage() { Accelerator::ConvertImage = nullptr; }
    // A copy would unbind the slot when it is destroyed, while the first object still counts on
    // it.
    BoundConvertImage(const BoundConvertImage&) = delete;
    BoundConvertImage& operator=(const BoundConvertImage&) = delete;
};

// The sizes differ, 4 x 4 against 2 x 2, yet nothing is printed: the accelerator is asked before
// the built-in size check, and an accepted call skips that check altogether.
TEST(ConvertImage, AcceptingAcceleratorDoesTheWholeJob) {
    const BoundConvertImage bound(RecordAndConvert);
    CPixelImage input(4, 4, ImageType::RGB24);
    FillRandom(&input, 42);
    CPixelImage output(2, 2, ImageType::Gray8);  // would be a mismatch for the built-in code
    Fill(&output, kUntouched);
    testing::internal::CaptureStdout();
    ImageProcessor::ConvertImage(&input, &output, true, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.input, &input);
    EXPECT_EQ(calls.output, &output);
    EXPECT_TRUE(calls.fast);
    EXPECT_EQ(Bytes(output), std::vector<unsigned char>(4, kUntouched));
}

// The pixel is pure red, so the exact rule must give 76. That value can only come from the
// built-in code, because the entry writes nothing; the count shows that it was asked first.
TEST(ConvertImage, DecliningAcceleratorFallsBackToTheBuiltInCode) {
    const BoundConvertImage bound(RecordAndDecline);
    CPixelImage input(1, 1, ImageType::RGB24);
    input.pixels[0] = 255;
    input.pixels[1] = 0;
    input.pixels[2] = 0;
    CPixelImage output(1, 1, ImageType::Gray8);
    ImageProcessor::ConvertImage(&input, &output, false, nullptr);
    EXPECT_EQ(calls.count, 1);
    EXPECT_FALSE(calls.fast);
    EXPECT_EQ(output.pixels[0], 76);
}

// The entry has no region parameter, so a call with a region has to stay with the built-in code.
// That holds even here, where the region covers the whole 4 x 4 image.
TEST(ConvertImage, AcceleratorIsNotAskedForARegion) {
    const BoundConvertImage bound(RecordAndConvert);
    CPixelImage input(4, 4, ImageType::RGB24);
    FillRandom(&input, 42);
    CPixelImage reference(4, 4, ImageType::Gray8);
    CPixelImage output(4, 4, ImageType::Gray8);
    const ImageRegion region{0, 0, 3, 3};
    ImageProcessor::ConvertImage(&input, &output, false, &region);
    EXPECT_EQ(calls.count, 0);
    // Unbound by hand before the reference is made. Without a region the entry would be asked,
    // accept, and leave the reference unconverted. The destructor later sets null a second time,
    // which does no harm.
    Accelerator::ConvertImage = nullptr;
    ImageProcessor::ConvertImage(&input, &reference, false, nullptr);
    EXPECT_EQ(Bytes(output), Bytes(reference));
}

// ---------------------------------------------------------------------------------------------
// CopyImage.

class CopyForType : public testing::TestWithParam<ImageType> {};

// A null region with the position flag off is a plain copy, not a crop, and needs equal sizes.
TEST_P(CopyForType, WholeImage) {
    CPixelImage input(9, 7, GetParam());
    FillRandom(&input, 42);
    CPixelImage output(9, 7, GetParam());
    ImageProcessor::CopyImage(&input, &output, nullptr, false);
    EXPECT_EQ(Bytes(output), Bytes(input));
}

// With the position flag off, the output has the size of the region, here 19 - 10 + 1 = 10 columns
// and 29 - 20 + 1 = 10 rows. Output pixel (0, 0) comes from input (10, 20) and (9, 9) from (19,
// 29).
TEST_P(CopyForType, CropCutsTheRegionOut) {
    const ImageType type = GetParam();
    CPixelImage input(40, 35, type);
    FillRandom(&input, 42);
    CPixelImage output(10, 10, type);
    const ImageRegion region{10, 20, 19, 29};
    ImageProcessor::CopyImage(&input, &output, &region, false);
    const int channels = type == ImageType::Gray8 ? 1 : 3;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            for (int c = 0; c < channels; ++c) {
                ASSERT_EQ(At(output, x, y, c), At(input, x + 10, y + 20, c))
                    << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

// With the position flag on, the output has the size of the input and pixels keep their
// coordinates. The region is clamped to columns 0 to 3 and rows 6 to 9, so 16 pixels are copied
// and the others keep the marker.
TEST_P(CopyForType, KeepPositionCopiesTheClampedRegionInPlace) {
    const ImageType type = GetParam();
    CPixelImage input(12, 10, type);
    FillRandom(&input, 42);
    CPixelImage output(12, 10, type);
    Fill(&output, kUntouched);
    const ImageRegion region{-4, 6, 3, 50};
    ImageProcessor::CopyImage(&input, &output, &region, true);
    const int channels = type == ImageType::Gray8 ? 1 : 3;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Only the right and top bounds need testing, since the loops stay within the other
            // two after clamping.
            const bool inside = x <= 3 && y >= 6;
            for (int c = 0; c < channels; ++c) {
                ASSERT_EQ(At(output, x, y, c), inside ? At(input, x, y, c) : kUntouched)
                    << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

TEST_P(CopyForType, EmptyRegionCopiesNothing) {
    const ImageType type = GetParam();
    CPixelImage input(8, 8, type);
    FillRandom(&input, 42);
    CPixelImage output(8, 8, type);
    Fill(&output, kUntouched);
    const std::vector<unsigned char> before = Bytes(output);
    // Left 6 is beyond right 2, which makes the region empty when positions are kept.
    const ImageRegion reversed{6, 1, 2, 5};
    ImageProcessor::CopyImage(&input, &output, &reversed, true);
    EXPECT_EQ(Bytes(output), before);
    // Crop mode: the output's size follows the region, so right < left means width 0.
    const ImageRegion narrow{5, 1, 4, 3};
    // The region gives width 4 - 5 + 1 = 0 and height 3 - 1 + 1 = 3, and the output must match
    // even then. With matching sizes the empty crop returns without a message.
    CPixelImage empty(0, 3, type);
    testing::internal::CaptureStdout();
    ImageProcessor::CopyImage(&input, &empty, &narrow, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(ImageProcessor, CopyForType,
                         testing::Values(ImageType::Gray8, ImageType::RGB24,
                                         ImageType::RGB24Planar),
                         TypeName);

struct CopyErrorCase {
    const char* name;
    int inWidth, inHeight;
    ImageType inType;
    int outWidth, outHeight;
    ImageType outType;
    // When false, the test passes a null pointer and the region field is ignored.
    bool hasRegion;
    ImageRegion region;
    bool keepPosition;
    const char* message;
};

// Expected when the whole image is copied or positions are kept, where both images must agree in
// size and type.
const char kCopyMismatch[] =
    "error: input and output image do not match for ImageProcessor::CopyImage\n";
// Expected in crop mode when the output differs from the region's size or from the input's type.
const char kRoiMismatch[] =
    "error: ROI and output image do not match for ImageProcessor::CopyImage\n";
// Expected in crop mode when the sizes fit but the region leaves the input. Cropping does not
// clamp, unlike copying in place.
const char kRoiOutside[] = "error: ROI is out of image in ImageProcessor::CopyImage\n";

class CopyError : public testing::TestWithParam<CopyErrorCase> {};

// The message is compared in full, so a second message or a different wording fails as well. The
// output must be untouched, so the checks have to come before the first write.
TEST_P(CopyError, PrintsAndLeavesTheOutput) {
    const CopyErrorCase& c = GetParam();
    CPixelImage input(c.inWidth, c.inHeight, c.inType);
    FillRandom(&input, 42);
    CPixelImage output(c.outWidth, c.outHeight, c.outType);
    Fill(&output, kUntouched);
    const std::vector<unsigned char> before = Bytes(output);
    testing::internal::CaptureStdout();
    ImageProcessor::CopyImage(&input, &output, c.hasRegion ? &c.region : nullptr, c.keepPosition);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(Bytes(output), before);
}

// INT_MIN to INT_MAX spans 2 to the 32nd columns, which needs more than 32 bits; that region also
// leaves the image, yet the size message is expected, so size is checked before position. The rows
// for regions outside the image use outputs that fit, such as 40 - 10 + 1 = 31 columns, to get
// past that check. Right 40 and bottom 35 are each one past the last valid index.
INSTANTIATE_TEST_SUITE_P(ImageProcessor, CopyError,
                         testing::Values(CopyErrorCase{"GrayIntoColour",
                                                       8,
                                                       8,
                                                       ImageType::Gray8,
                                                       8,
                                                       8,
                                                       ImageType::RGB24,
                                                       false,
                                                       {},
                                                       false,
                                                       kCopyMismatch},
                                         CopyErrorCase{"DifferentWidth",
                                                       8,
                                                       8,
                                                       ImageType::Gray8,
                                                       7,
                                                       8,
                                                       ImageType::Gray8,
                                                       false,
                                                       {},
                                                       false,
                                                       kCopyMismatch},
                                         CopyErrorCase{"KeepPositionNeedsTheInputSize",
                                                       40,
                                                       35,
                                                       ImageType::Gray8,
                                                       10,
                                                       10,
                                                       ImageType::Gray8,
                                                       true,
                                                       {10, 20, 19, 29},
                                                       true,
                                                       kCopyMismatch},
                                         CopyErrorCase{"CropOutputOneRowTooHigh",
                                                       40,
                                                       35,
                                                       ImageType::Gray8,
                                                       10,
                                                       11,
                                                       ImageType::Gray8,
                                                       true,
                                                       {10, 20, 19, 29},
                                                       false,
                                                       kRoiMismatch},
                                         CopyErrorCase{"CropOutputOfAnotherType",
                                                       40,
                                                       35,
                                                       ImageType::RGB24,
                                                       10,
                                                       10,
                                                       ImageType::RGB24Planar,
                                                       true,
                                                       {10, 20, 19, 29},
                                                       false,
                                                       kRoiMismatch},
                                         CopyErrorCase{"CropSizeBeyondInt",
                                                       40,
                                                       35,
                                                       ImageType::Gray8,
                                                       10,
                                                       1,
                                                       ImageType::Gray8,
                                                       true,
                                                       {INT_MIN, 0, INT_MAX, 0},
                                                       false,
                                                       kRoiMismatch},
                                         CopyErrorCase{"CropRightEqualsWidth",
                                                       40,
                                                       35,
                                                       ImageType::Gray8,
                                                       31,
                                                       10,
                                                       ImageType::Gray8,
                                                       true,
                                                       {10, 20, 40, 29},
                                                       false,
                                                       kRoiOutside},
                                         CopyErrorCase{"CropNegativeLeft",
                                                       40,
                                                       35,
                                                       ImageType::RGB24,
                                                       10,
                                                       10,
                                                       ImageType::RGB24,
                                                       true,
                                                       {-1, 20, 8, 29},
                                                       false,
                                                       kRoiOutside},
                                         CopyErrorCase{"CropBottomBelowTheImage",
                                                       40,
                                                       35,
                                                       ImageType::RGB24Planar,
                                                       10,
                                                       10,
                                                       ImageType::RGB24Planar,
                                                       true,
                                                       {10, 26, 19, 35},
                                                       false,
                                                       kRoiOutside}),
                         [](const testing::TestParamInfo<CopyErrorCase>& row) {
                             return std::string(row.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Zero.

class ZeroForType : public testing::TestWithParam<ImageType> {};

TEST_P(ZeroForType, WholeImage) {
    CPixelImage image(5, 4, GetParam());
    FillRandom(&image, 42);
    ImageProcessor::Zero(&image);
    // The expected length is taken from the image, so the same line serves one-channel and
    // three-channel layouts.
    EXPECT_EQ(Bytes(image), std::vector<unsigned char>(Bytes(image).size(), 0));
}

// The region is clamped to columns 7 to 9 and rows 0 to 2, nine pixels per channel. In the planar
// layout those lie in three separate places, so clearing only the first plane would fail at
// channel 1.
TEST_P(ZeroForType, ClampedRegionInEveryPlane) {
    const ImageType type = GetParam();
    CPixelImage image(10, 8, type);
    Fill(&image, kUntouched);
    const ImageRegion region{7, -3, 30, 2};
    ImageProcessor::Zero(&image, &region);
    const int channels = type == ImageType::Gray8 ? 1 : 3;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 7 && y <= 2;
            for (int c = 0; c < channels; ++c) {
                ASSERT_EQ(At(image, x, y, c), inside ? 0 : kUntouched)
                    << "x " << x << " y " << y << " channel " << c;
            }
        }
    }
}

// Left 4 is beyond right 1. An empty region must not be mistaken for a missing one, which would
// clear the whole image.
TEST_P(ZeroForType, EmptyRegionClearsNothing) {
    CPixelImage image(6, 6, GetParam());
    Fill(&image, kUntouched);
    const std::vector<unsigned char> before = Bytes(image);
    const ImageRegion reversed{4, 0, 1, 5};
    ImageProcessor::Zero(&image, &reversed);
    EXPECT_EQ(Bytes(image), before);
}

INSTANTIATE_TEST_SUITE_P(ImageProcessor, ZeroForType,
                         testing::Values(ImageType::Gray8, ImageType::RGB24,
                                         ImageType::RGB24Planar),
                         TypeName);

// Checks the overload for float matrices. The 3 x 2 matrix has six elements, set to a nonzero
// value first so that the zeros must come from the call.
TEST(Zero, MatrixFormIsStillAvailable) {
    CFloatMatrix matrix(3, 2);
    for (int i = 0; i < 6; ++i) matrix.data[i] = 1.5f;
    ImageProcessor::Zero(&matrix);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(matrix.data[i], 0.0f);
}

}  // namespace
