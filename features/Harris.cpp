// Integer Harris corner detector.
//
// For every inner pixel the central differences dx = P(x+1, y) - P(x-1, y) and
// dy = P(x, y+1) - P(x, y-1) give three products dx², dy², dx·dy. Their plain sums over the
// 3 x 3 neighbourhood, each divided by 16, form the structure matrix M = [[a, c], [c, b]]
// (c from |Sxy|), and the response is det(M) - (trace(M) / 4)², all in 32-bit integers:
//
//   a = Sxx >> 4, b = Syy >> 4, c = |Sxy| >> 4, t = (a + b) >> 2, response = a·b - t² - c²
//
// Gradients exist for 1 <= x <= W - 2, responses for 2 <= x <= W - 3 (likewise in y); the
// two-pixel border of the map stays 0. Responses live in the cells of a CFloatMatrix as bit
// patterns (memcpy in and out, never a float conversion).
//
// Interest points: every pixel whose response reaches (int)(max x quality + 0.5) is a
// candidate; the candidates are sorted strongest first with a Hoare quicksort whose order
// among equal responses is part of the result, then picked greedily: a candidate is kept
// unless an already kept point lies in the square window of half-width radius around it.
//
// Memory and speed. The products are never stored for the whole image: a band of rows keeps
// the products of the three rows around the current one (a ring), sums them vertically per
// column and then horizontally over three columns. Integer sums are exact in any order, so
// this gives the bits of the plain 3 x 3 sums; vector twins of the row kernels
// (HarrisKernels.h) run where the processor has them. The fast interest-point path (the plain one
// follows the description above literally) stores no map: pass 1 over bands of rows finds the
// strongest response, pass 2 counts the candidates per band and pass 3 writes (response, index)
// pairs into one list of that size, in index order. Up to 16 MiB of responses, pass 1 keeps them
// for the other two; larger pictures compute them again. The quicksort then runs lazily,
// partitioning only the ranges that reach into the prefix the greedy pick consumes; disjoint ranges
// are partitioned independently, so the prefix is exactly that of the full sort. When no response
// is positive all candidates are equal and their order needs no list (see
// PositionBeforeSortingEqualKeys). The occupancy mask is one bit per pixel. Bands run in
// parallel and are merged in row order.

#include "features/Harris.h"

#include "accel/AcceleratorLibrary.h"
#include "diagnostics/Diagnostics.h"
#include "features/HarrisKernels.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/FloatMatrix.h"
#include "numerics/Vector.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Gradients need one pixel on each side, the 3 x 3 window sums one more.
constexpr int kGradientBorder = 1;
constexpr int kResponseBorder = 2;
// The structure matrix sums the products of the 3 x 3 pixels around the centre.
constexpr int kWindowWidth = 3;
// The window sums are scaled down by 16 (a right shift by 4) before the products, and the
// trace by 4, which keeps a·b, t² and c² within 32 bits for 8-bit pixels.
constexpr int kSumShift = 4;
constexpr int kTraceShift = 2;
// Products per pixel: dx², dy², dx·dy.
constexpr int kProductsPerPixel = 3;
// The threshold is rounded to the nearest integer before truncation.
constexpr double kRoundingOffset = 0.5;
// Thresholds beyond the int32 range: every response passes or none does.
constexpr int64_t kBelowEveryResponse = INT32_MIN;
constexpr int64_t kAboveEveryResponse = int64_t{INT32_MAX} + 1;
// Bands of rows handed to the threads: at least this many rows each (every band computes two
// product rows more than it uses), and a few bands per thread so that uneven rows even out.
constexpr int kMinBandRows = 16;
constexpr int kBandsPerThread = 4;
// The fast occupancy mask: one bit per pixel, rows padded to whole words.
constexpr int kMaskWordBits = 64;

void WriteResponse(float* cell, int32_t response) { std::memcpy(cell, &response, sizeof response); }

int32_t Response(const float* map, int index) {
    int32_t response;
    std::memcpy(&response, map + index, sizeof response);
    return response;
}

// (int)(maxResponse x quality + 0.5), evaluated in double; a NaN quality admits nothing and
// results outside the int32 range are clamped so the conversion stays defined.
int64_t CandidateThreshold(int32_t maxResponse, float quality) {
    const double threshold =
        static_cast<double>(maxResponse) * static_cast<double>(quality) + kRoundingOffset;
    if (std::isnan(threshold) || threshold >= static_cast<double>(kAboveEveryResponse)) {
        return kAboveEveryResponse;
    }
    if (threshold <= static_cast<double>(kBelowEveryResponse)) return kBelowEveryResponse;
    return static_cast<int64_t>(threshold);
}

// (int)(minDistance + 0.5), truncated toward zero. Any negative radius gives an empty window
// (nothing blocks), a NaN distance the radius 0, and a radius beyond the image size behaves
// like the image size; the clamps keep the conversion defined.
int WindowRadius(float minDistance, int width, int height) {
    const double radius = static_cast<double>(minDistance) + kRoundingOffset;
    const int limit = width > height ? width : height;
    if (std::isnan(radius)) return 0;
    if (radius <= -1.0) return -1;
    if (radius >= static_cast<double>(limit)) return limit;
    return static_cast<int>(radius);
}

// Sorts indices[low .. high] by response, largest first. The partition steps are those of the
// classic Hoare quicksort with the middle element as pivot; the two parts of a partition are
// sorted independently, so recursing into the smaller one and looping on the larger gives the
// same order as any other sequence, with a stack depth of at most log2 of the count.
void SortByResponse(int* indices, const float* map, int low, int high) {
    for (;;) {
        const int32_t pivot = Response(map, indices[low + (high - low) / 2]);
        int i = low;
        int j = high;
        while (i <= j) {
            while (Response(map, indices[i]) > pivot) i++;
            while (Response(map, indices[j]) < pivot) j--;
            if (i <= j) {
                const int swapped = indices[i];
                indices[i] = indices[j];
                indices[j] = swapped;
                i++;
                j--;
            }
        }
        if (j - low < high - i) {
            if (low < j) SortByResponse(indices, map, low, j);
            if (i >= high) return;
            low = i;
        } else {
            if (i < high) SortByResponse(indices, map, i, high);
            if (low >= j) return;
            high = j;
        }
    }
}

bool MaskWindowIsFree(const unsigned char* mask, int width, int height, int x, int y, int radius) {
    const int left = x - radius > 0 ? x - radius : 0;
    const int right = x + radius < width - 1 ? x + radius : width - 1;
    const int top = y - radius > 0 ? y - radius : 0;
    const int bottom = y + radius < height - 1 ? y + radius : height - 1;
    for (int row = top; row <= bottom; row++) {
        const unsigned char* line = mask + static_cast<size_t>(row) * width;
        for (int column = left; column <= right; column++) {
            if (line[column] != 0) return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Row kernels. A response row y needs the products of rows y - 1 .. y + 1; each product row is
// stored planar (dx² at xx[x], dy² at yy[x], dx·dy at xy[x], valid for 1 <= x <= W - 2). The
// plain ones are here; HarrisKernels::For gives the set of the active vector path.

using HarrisKernels::ProductRow;

void ProductsPlain(const unsigned char* line, int width, ProductRow row) {
    HarrisKernels::ProductsFrom(line, width, kGradientBorder, row);
}

void ColumnSumsPlain(const ProductRow* rows, int width, ProductRow sums) {
    HarrisKernels::ColumnSumsFrom(rows, width, kGradientBorder, sums);
}

void ResponsesPlain(ProductRow sums, int width, int32_t* responses) {
    HarrisKernels::ResponsesFrom(sums, width, kResponseBorder, responses);
}

int32_t RowMaximumPlain(const int32_t* responses, int width, int32_t maximum) {
    for (int x = 0; x < width; x++) maximum = responses[x] > maximum ? responses[x] : maximum;
    return maximum;
}

int RowCountAbovePlain(const int32_t* responses, int width, int32_t below) {
    int count = 0;
    for (int x = 0; x < width; x++) count += responses[x] > below;
    return count;
}

// The response rows of a Gray8 image, asked for in increasing order, each as W values: 0 in
// the two-pixel border, like the map. Keeps the products of three rows in a ring, so a row
// costs one new product row, the vertical sums and the responses.
class CResponseRows {
public:
    CResponseRows(const CPixelImage* image, const HarrisKernels::KernelSet& kernels_)
        : pixels(image->pixels),
          width(image->width),
          height(image->height),
          kernels(kernels_),
          storage(new int32_t[kStorageRows * static_cast<size_t>(image->width)]()),
          nextProductRow(0) {
        for (int r = 0; r < kWindowWidth; r++) {
            ring[r] = Plane(kProductsPerPixel * r);
        }
        sums = Plane(kProductsPerPixel * kWindowWidth);
        responses = Row(kStorageRows - 1);
    }

    CResponseRows(const CResponseRows&) = delete;
    CResponseRows& operator=(const CResponseRows&) = delete;

    // Responses of row y (0 <= y < H); rows asked for later must have larger y.
    const int32_t* ResponseRow(int y) {
        if (y < kResponseBorder || y >= height - kResponseBorder || width <= 2 * kResponseBorder) {
            // The storage starts zeroed and no kernel writes the border columns.
            std::memset(responses, 0, sizeof(int32_t) * static_cast<size_t>(width));
            return responses;
        }
        if (nextProductRow < y - kGradientBorder) nextProductRow = y - kGradientBorder;
        for (; nextProductRow <= y + kGradientBorder; nextProductRow++) {
            const unsigned char* line = pixels + static_cast<size_t>(nextProductRow) * width;
            kernels.products(line, width, ring[nextProductRow % kWindowWidth]);
        }
        const ProductRow rows[kWindowWidth] = {ring[(y - 1) % kWindowWidth], ring[y % kWindowWidth],
                                               ring[(y + 1) % kWindowWidth]};
        kernels.columnSums(rows, width, sums);
        kernels.responses(sums, width, responses);
        return responses;
    }

private:
    // Three rows of three product planes, three planes of vertical sums, the response row.
    static constexpr size_t kStorageRows = kProductsPerPixel * (kWindowWidth + 1) + 1;

    int32_t* Row(size_t row) { return storage.get() + row * static_cast<size_t>(width); }
    ProductRow Plane(size_t first) { return {Row(first), Row(first + 1), Row(first + 2)}; }

    const unsigned char* pixels;
    int width;
    int height;
    const HarrisKernels::KernelSet& kernels;
    std::unique_ptr<int32_t[]> storage;
    ProductRow ring[kWindowWidth];  // products of row r in ring[r % 3]
    ProductRow sums;
    int32_t* responses;
    int nextProductRow;  // the first product row not yet in the ring
};

// Rows first .. first + count - 1 of band b when rows are dealt out in bandCount bands.
struct Band {
    int first;
    int count;
};

Band BandOf(int rows, int bandCount, int b) {
    const int64_t begin = static_cast<int64_t>(rows) * b / bandCount;
    const int64_t end = static_cast<int64_t>(rows) * (b + 1) / bandCount;
    return {static_cast<int>(begin), static_cast<int>(end - begin)};
}

// One band on one thread (or with the plain paths forced, or inside a parallel task, where
// the bands would run one after the other anyway), otherwise a few per thread.
int BandCount(int rows) {
    if (Execution::PlainPathsForced() || Execution::InParallelTask()) return 1;
    const int threads = Execution::ThreadCount();
    if (threads <= 1) return 1;
    // In 64 bits: any thread count times the bands per thread fits.
    int64_t bands = static_cast<int64_t>(threads) * kBandsPerThread;
    if (bands > rows / kMinBandRows) bands = rows / kMinBandRows;
    return bands > 1 ? static_cast<int>(bands) : 1;
}

// A candidate of the fast path: its response travels with its index, so the sort reads no map.
struct Candidate {
    int32_t response;
    int index;
};

// The fast path's quicksort, run on demand: the partitions of SortByResponse, on candidates
// instead of indices into a map, done only for the ranges that contain the next position.
// Pending ranges are kept in a stack, leftmost on top; positions before the top's start that
// lie in no pending range are final.
class CLazyCandidateSort {
public:
    CLazyCandidateSort(Candidate* candidates_, int count) : candidates(candidates_) {
        if (count > 1) pending.push_back({0, count - 1});
    }

    // Makes position final (positions must be asked for in increasing order) and returns it.
    const Candidate& At(int position) {
        while (!pending.empty() && pending.back().low <= position) {
            const Range range = pending.back();
            pending.pop_back();
            int i = range.low;
            int j = range.high;
            const int32_t pivot = candidates[range.low + (range.high - range.low) / 2].response;
            while (i <= j) {
                while (candidates[i].response > pivot) i++;
                while (candidates[j].response < pivot) j--;
                if (i <= j) {
                    const Candidate swapped = candidates[i];
                    candidates[i] = candidates[j];
                    candidates[j] = swapped;
                    i++;
                    j--;
                }
            }
            if (i < range.high) pending.push_back({i, range.high});
            if (range.low < j) pending.push_back({range.low, j});
        }
        return candidates[position];
    }

private:
    struct Range {
        int low;
        int high;
    };
    Candidate* candidates;
    std::vector<Range> pending;
};

// The occupancy mask of the fast path, one bit per pixel.
class CBitMask {
public:
    CBitMask(int width_, int height_)
        : width(width_),
          height(height_),
          wordsPerRow((width_ + kMaskWordBits - 1) / kMaskWordBits),
          words(static_cast<size_t>(wordsPerRow) * static_cast<size_t>(height_), 0) {}

    void Set(int x, int y) { words[WordIndex(x, y)] |= uint64_t{1} << (x % kMaskWordBits); }

    // MaskWindowIsFree on this mask.
    bool WindowIsFree(int x, int y, int radius) const {
        const int left = x - radius > 0 ? x - radius : 0;
        const int right = x + radius < width - 1 ? x + radius : width - 1;
        const int top = y - radius > 0 ? y - radius : 0;
        const int bottom = y + radius < height - 1 ? y + radius : height - 1;
        if (left > right) return true;
        const int firstWord = left / kMaskWordBits;
        const int lastWord = right / kMaskWordBits;
        const uint64_t firstBits = ~uint64_t{0} << (left % kMaskWordBits);
        const uint64_t lastBits = ~uint64_t{0} >> (kMaskWordBits - 1 - right % kMaskWordBits);
        for (int row = top; row <= bottom; row++) {
            const uint64_t* line = &words[static_cast<size_t>(row) * wordsPerRow];
            for (int w = firstWord; w <= lastWord; w++) {
                uint64_t bits = line[w];
                if (w == firstWord) bits &= firstBits;
                if (w == lastWord) bits &= lastBits;
                if (bits != 0) return false;
            }
        }
        return true;
    }

private:
    size_t WordIndex(int x, int y) const {
        return static_cast<size_t>(y) * wordsPerRow + x / kMaskWordBits;
    }

    int width;
    int height;
    int wordsPerRow;
    std::vector<uint64_t> words;
};

// The largest of maximum and the responses of a row.
int32_t RowMaximum(const int32_t* responses, int width, int32_t maximum,
                   const HarrisKernels::KernelSet& kernels) {
    return kernels.rowMaximum(responses, width, maximum);
}

// How many responses of a row reach threshold.
int RowCountAtLeast(const int32_t* responses, int width, int64_t threshold,
                    const HarrisKernels::KernelSet& kernels) {
    if (threshold > INT32_MAX) return 0;
    if (threshold <= INT32_MIN) return width;
    return kernels.rowCountAbove(responses, width, static_cast<int32_t>(threshold - 1));
}

// The fast detector keeps the responses of its first pass for the later ones when they take at
// most this many bytes (a 2048 x 2048 picture); larger pictures compute them again instead, so
// that their memory stays independent of the picture size.
constexpr size_t kDefaultResponseCacheBytes = size_t{16} << 20;
std::atomic<size_t> responseCacheLimit{kDefaultResponseCacheBytes};

// The response rows of one band in one pass of the fast detector: computed (and, in the first
// pass, kept in cache when there is one), or read from the responses kept.
class CBandRows {
public:
    CBandRows(const CPixelImage* image_, const HarrisKernels::KernelSet& kernels_, int32_t* cache_,
              bool firstPass_)
        : image(image_), kernels(kernels_), cache(cache_), firstPass(firstPass_) {}

    const int32_t* Row(int y) {
        const size_t width = static_cast<size_t>(image->width);
        if (cache != nullptr && !firstPass) return cache + static_cast<size_t>(y) * width;
        if (rows == nullptr) rows.reset(new CResponseRows(image, kernels));
        const int32_t* responses = rows->ResponseRow(y);
        if (cache != nullptr) {
            std::memcpy(cache + static_cast<size_t>(y) * width, responses, width * sizeof(int32_t));
        }
        return responses;
    }

private:
    const CPixelImage* image;
    const HarrisKernels::KernelSet& kernels;
    int32_t* cache;
    bool firstPass;
    std::unique_ptr<CResponseRows> rows;
};

// Where the element that SortByResponse leaves at position p of a range of n equal responses
// was before the sort. On equal keys every partition step swaps the ends and moves both
// inwards, so a partition of [low, high] reverses it and leaves [low, low + n/2 - 1] and
// [high - n/2 + 1, high] to be sorted (the middle element of an odd range is final). Following
// p down through those reversals takes O(log n) steps and no memory.
int PositionBeforeSortingEqualKeys(int n, int p) {
    int64_t offset = 0;  // the answer is offset + sign x (position at the current depth)
    int64_t sign = 1;
    int low = 0;
    int high = n - 1;
    for (;;) {
        if (low >= high) return static_cast<int>(offset + sign * p);
        const int half = (high - low + 1) / 2;
        const int leftEnd = low + half - 1;
        const int rightStart = high - half + 1;
        offset += sign * (static_cast<int64_t>(low) + high);
        sign = -sign;
        if (p <= leftEnd) {
            high = leftEnd;
        } else if (p >= rightStart) {
            low = rightStart;
        } else {
            return static_cast<int>(offset + sign * p);
        }
    }
}

// CalculateHarrisInterestPoints without a map, for a Gray8 image (see the file comment).
int FastInterestPoints(const CPixelImage* image, Vec2f* points, int maxPoints, float quality,
                       float minDistance) {
    const int width = image->width;
    const int height = image->height;
    if (maxPoints <= 0 || width <= 0 || height <= 0) return 0;
    const HarrisKernels::KernelSet& kernels = HarrisKernels::For(Execution::ActiveSimdPath());
    const int bandCount = BandCount(height);
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<int32_t> kept;
    if (cells * sizeof(int32_t) <= responseCacheLimit.load()) kept.resize(cells);
    int32_t* const cache = kept.empty() ? nullptr : kept.data();

    // The strongest response, from 0 like the plain scan.
    std::vector<int32_t> bandMaximum(static_cast<size_t>(bandCount), 0);
    Execution::ParallelFor(bandCount, [&](int b) {
        const Band band = BandOf(height, bandCount, b);
        CBandRows rows(image, kernels, cache, true);
        int32_t maximum = 0;
        for (int y = band.first; y < band.first + band.count; y++) {
            maximum = RowMaximum(rows.Row(y), width, maximum, kernels);
        }
        bandMaximum[static_cast<size_t>(b)] = maximum;
    });
    int32_t maxResponse = 0;
    for (const int32_t maximum : bandMaximum) {
        if (maximum > maxResponse) maxResponse = maximum;
    }
    const int64_t threshold = CandidateThreshold(maxResponse, quality);

    const int radius = WindowRadius(minDistance, width, height);
    CBitMask mask(width, height);
    int found = 0;
    // Picks the candidate at pixel index unless the window around it is taken; true once
    // maxPoints are found.
    const auto pick = [&](int index) {
        const int x = index % width;
        const int y = index / width;
        if (mask.WindowIsFree(x, y, radius)) {
            points[found].x = static_cast<float>(x);
            points[found].y = static_cast<float>(y);
            found++;
            mask.Set(x, y);
        }
        return found >= maxPoints;
    };

    if (maxResponse == 0 && threshold == 0) {
        // No positive response (a flat picture, say): the candidates are the cells of response
        // 0, all equal, and their sorted order follows from their number alone. Only their
        // indices are needed, and none when every cell is one.
        std::vector<int> bandCounts(static_cast<size_t>(bandCount), 0);
        Execution::ParallelFor(bandCount, [&](int b) {
            const Band band = BandOf(height, bandCount, b);
            CBandRows rows(image, kernels, cache, false);
            int count = 0;
            // No response exceeds 0 here, so reaching 0 means being 0.
            for (int y = band.first; y < band.first + band.count; y++) {
                count += RowCountAtLeast(rows.Row(y), width, 0, kernels);
            }
            bandCounts[static_cast<size_t>(b)] = count;
        });
        std::vector<int> bandStarts(static_cast<size_t>(bandCount), 0);
        int candidateCount = 0;
        for (int b = 0; b < bandCount; b++) {
            bandStarts[static_cast<size_t>(b)] = candidateCount;
            candidateCount += bandCounts[static_cast<size_t>(b)];
        }
        std::vector<int> indices;
        if (candidateCount != width * height) {
            indices.resize(static_cast<size_t>(candidateCount));
            Execution::ParallelFor(bandCount, [&](int b) {
                const Band band = BandOf(height, bandCount, b);
                CBandRows rows(image, kernels, cache, false);
                int* next = indices.data() + bandStarts[static_cast<size_t>(b)];
                for (int y = band.first; y < band.first + band.count; y++) {
                    const int32_t* responses = rows.Row(y);
                    for (int x = 0; x < width; x++) {
                        if (responses[x] == 0) *next++ = y * width + x;
                    }
                }
            });
        }
        for (int n = 0; n < candidateCount; n++) {
            const int position = PositionBeforeSortingEqualKeys(candidateCount, n);
            if (pick(indices.empty() ? position : indices[static_cast<size_t>(position)])) break;
        }
        return found;
    }

    // The candidates in index order: counted per band first, so that one list of the exact
    // size takes them, each band writing its own stretch.
    std::vector<int> bandCounts(static_cast<size_t>(bandCount), 0);
    Execution::ParallelFor(bandCount, [&](int b) {
        const Band band = BandOf(height, bandCount, b);
        CBandRows rows(image, kernels, cache, false);
        int count = 0;
        for (int y = band.first; y < band.first + band.count; y++) {
            count += RowCountAtLeast(rows.Row(y), width, threshold, kernels);
        }
        bandCounts[static_cast<size_t>(b)] = count;
    });
    std::vector<int> bandStarts(static_cast<size_t>(bandCount), 0);
    size_t total = 0;
    for (int b = 0; b < bandCount; b++) {
        bandStarts[static_cast<size_t>(b)] = static_cast<int>(total);
        total += static_cast<size_t>(bandCounts[static_cast<size_t>(b)]);
    }
    std::vector<Candidate> candidates(total);
    Execution::ParallelFor(bandCount, [&](int b) {
        const Band band = BandOf(height, bandCount, b);
        CBandRows rows(image, kernels, cache, false);
        Candidate* next = candidates.data() + bandStarts[static_cast<size_t>(b)];
        for (int y = band.first; y < band.first + band.count; y++) {
            const int32_t* responses = rows.Row(y);
            const int rowStart = y * width;
            for (int x = 0; x < width; x++) {
                if (responses[x] >= threshold) *next++ = {responses[x], rowStart + x};
            }
        }
    });

    const int candidateCount = static_cast<int>(candidates.size());
    CLazyCandidateSort sorted(candidates.data(), candidateCount);
    for (int n = 0; n < candidateCount; n++) {
        if (pick(sorted.At(n).index)) break;
    }
    return found;
}

}  // namespace

namespace HarrisKernels {

// Products of the columns from .. W - 2 of row y (1 <= y <= H - 2).
void ProductsFrom(const unsigned char* line, int width, int from, ProductRow row) {
    for (int x = from; x < width - kGradientBorder; x++) {
        const int32_t dx = static_cast<int32_t>(line[x + 1]) - line[x - 1];
        const int32_t dy = static_cast<int32_t>(line[x + width]) - line[x - width];
        row.xx[x] = dx * dx;
        row.yy[x] = dy * dy;
        row.xy[x] = dx * dy;
    }
}

// Vertical sums of the three product rows for the columns from .. W - 2.
void ColumnSumsFrom(const ProductRow* rows, int width, int from, ProductRow sums) {
    for (int x = from; x < width - kGradientBorder; x++) {
        sums.xx[x] = rows[0].xx[x] + rows[1].xx[x] + rows[2].xx[x];
        sums.yy[x] = rows[0].yy[x] + rows[1].yy[x] + rows[2].yy[x];
        sums.xy[x] = rows[0].xy[x] + rows[1].xy[x] + rows[2].xy[x];
    }
}

// Responses of the columns from .. W - 3 from the vertical sums.
void ResponsesFrom(ProductRow sums, int width, int from, int32_t* responses) {
    for (int x = from; x < width - kResponseBorder; x++) {
        const int32_t sxx = sums.xx[x - 1] + sums.xx[x] + sums.xx[x + 1];
        const int32_t syy = sums.yy[x - 1] + sums.yy[x] + sums.yy[x + 1];
        const int32_t sxy = sums.xy[x - 1] + sums.xy[x] + sums.xy[x + 1];
        const int32_t a = sxx >> kSumShift;
        const int32_t b = syy >> kSumShift;
        const int32_t c = std::abs(sxy) >> kSumShift;
        const int32_t t = (a + b) >> kTraceShift;
        responses[x] = a * b - t * t - c * c;
    }
}

const KernelSet kPlain = {ProductsPlain, ColumnSumsPlain, ResponsesPlain, RowMaximumPlain,
                          RowCountAbovePlain};

}  // namespace HarrisKernels

namespace ImageProcessor {

int ReadHarrisResponse(const float* cell) { return Response(cell, 0); }

void SetHarrisResponseCacheLimit(size_t bytes) { responseCacheLimit.store(bytes); }

void CalculateHarrisMap(const CPixelImage* image, CFloatMatrix* harrisMap) {
    const int width = image->width;
    const int height = image->height;
    if (image->type != ImageType::Gray8 || harrisMap->columns != width ||
        harrisMap->rows != height) {
        Diagnostics::Print(
            "error: input image and output matrix do not match for "
            "ImageProcessor::CalculateHarrisMap\n");
        return;
    }
    if (width <= 0 || height <= 0) return;

    // Every row is written, the border rows and columns as 0: that is the cleared map.
    const HarrisKernels::KernelSet& kernels = HarrisKernels::For(Execution::ActiveSimdPath());
    const int bandCount = BandCount(height);
    float* map = harrisMap->data;
    Execution::ParallelFor(bandCount, [&](int b) {
        const Band band = BandOf(height, bandCount, b);
        CResponseRows rows(image, kernels);
        for (int y = band.first; y < band.first + band.count; y++) {
            const int32_t* responses = rows.ResponseRow(y);
            float* line = map + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; x++) WriteResponse(&line[x], responses[x]);
        }
    });
}

int CalculateHarrisInterestPoints(const CPixelImage* image, Vec2f* points, int maxPoints,
                                  float quality, float minDistance) {
    if (Accelerator::CalculateHarrisInterestPoints != nullptr) {
        int pointCount = 0;
        if (Accelerator::CalculateHarrisInterestPoints(image, points, maxPoints, quality,
                                                       minDistance, &pointCount) != 0) {
            // A count beyond the room given would make every caller read past points.
            return pointCount > maxPoints ? maxPoints : pointCount;
        }
    }
    if (image->type != ImageType::Gray8) {
        // Fixed output, word for word: the missing "in" stays, since callers and tests compare
        // the line byte for byte.
        Diagnostics::Print(
            "error: input image should be grayscale "
            "ImageProcessor::CalculateHarrisInterestPoints\n");
        return -1;
    }
    if (!Execution::PlainPathsForced()) {
        return FastInterestPoints(image, points, maxPoints, quality, minDistance);
    }

    const int width = image->width;
    const int height = image->height;
    const int pixelCount = width * height;
    CFloatMatrix harrisMap(width, height);
    CalculateHarrisMap(image, &harrisMap);
    const float* map = harrisMap.data;

    int32_t maxResponse = 0;
    for (int i = 0; i < pixelCount; i++) {
        const int32_t response = Response(map, i);
        if (response > maxResponse) maxResponse = response;
    }
    const int64_t threshold = CandidateThreshold(maxResponse, quality);

    std::unique_ptr<int[]> candidates(new int[pixelCount > 0 ? pixelCount : 1]);
    int candidateCount = 0;
    for (int i = 0; i < pixelCount; i++) {
        if (Response(map, i) >= threshold) candidates[candidateCount++] = i;
    }
    if (candidateCount > 0) SortByResponse(candidates.get(), map, 0, candidateCount - 1);

    const int radius = WindowRadius(minDistance, width, height);
    CPixelImage mask(width, height, ImageType::Gray8);
    Zero(&mask);

    int found = 0;
    for (int n = 0; n < candidateCount; n++) {
        if (found >= maxPoints) break;
        const int index = candidates[n];
        const int x = index % width;
        const int y = index / width;
        if (!MaskWindowIsFree(mask.pixels, width, height, x, y, radius)) continue;
        points[found].x = static_cast<float>(x);
        points[found].y = static_cast<float>(y);
        found++;
        mask.pixels[index] = 1;
    }
    return found;
}

}  // namespace ImageProcessor
