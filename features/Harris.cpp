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
// are partitioned independently, so the prefix is exactly that of the full sort. Each partition
// collects its swaps in blocks without branches (CLazyCandidateSort says why that is the same
// partition). When no response is positive all candidates are equal and their order needs no list
// (see PositionBeforeSortingEqualKeys). A picture whose list would pass 16 MiB (8 bytes per
// candidate, 537 MB for 8192 x 8192 noise) first counts its candidates in a histogram of their
// responses and sorts only the strongest few thousand; where the pick reads them their responses
// are all different, and then they stand where the full sort puts them (PickFromStrongest). The
// pick's occupancy test reads one bit per candidate: every picked point marks the square around
// it in a mask of one bit per pixel (CBlockedMask). Bands run in
// parallel and are merged in row order.

#include "features/Harris.h"

#include "accel/AcceleratorLibrary.h"
#include "diagnostics/Diagnostics.h"
#include "features/HarrisKernels.h"
#include "image/ImageProcessor.h"
#include "image/PixelImage.h"
#include "numerics/Execution.h"
#include "numerics/FloatMatrix.h"
#include "numerics/ThreadObject.h"
#include "numerics/Vector.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// A buffer of the fast detector that a thread keeps between calls, so that a steady stream of
// pictures of one size allocates nothing. It is lent to one user at a time (a second user
// meanwhile, which no caller makes, gets a buffer of its own); once it has grown past
// kKeptBufferBytes it is released when its user is done, so that one large picture does not
// hold its memory afterwards. kSlot tells the buffers of one element type apart.
constexpr size_t kKeptBufferBytes = size_t{4} << 20;

template <typename T, int kSlot>
class CThreadBuffer {
public:
    CThreadBuffer() : borrowed(!Slot().lent) {
        if (borrowed) Slot().lent = true;
    }
    ~CThreadBuffer() {
        if (!borrowed) return;
        Kept& kept = Slot();
        if (kept.values.capacity() * sizeof(T) > kKeptBufferBytes)
            std::vector<T>().swap(kept.values);
        kept.lent = false;
    }
    CThreadBuffer(const CThreadBuffer&) = delete;
    CThreadBuffer& operator=(const CThreadBuffer&) = delete;

    std::vector<T>& Values() { return borrowed ? Slot().values : own; }

private:
    struct Kept {
        std::vector<T> values;
        bool lent = false;
    };
    static Kept& Slot() { return ThreadObject<Kept>(); }

    bool borrowed;
    std::vector<T> own;
};

// The slots of the detector's buffers.
enum BufferSlot {
    kRowStorageSlot,
    kResponseCacheSlot,
    kBandValuesSlot,
    kBandCountsSlot,
    kBandStartsSlot,
    kCandidatesSlot,
    kMaskSlot,
    kSortRangesSlot,
};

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
// A candidate of the fast path: its response travels with its index, so the sort reads no map.
using HarrisKernels::Candidate;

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

int RowCandidatesPlain(const int32_t* responses, int width, int32_t below, int32_t rowStart,
                       Candidate* candidates) {
    int count = 0;
    for (int x = 0; x < width; x++) {
        if (responses[x] > below) candidates[count++] = {responses[x], rowStart + x};
    }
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
          nextProductRow(0) {
        // Zeroed: no kernel writes the border columns.
        storageBuffer.Values().assign(kStorageRows * static_cast<size_t>(image->width), 0);
        storage = storageBuffer.Values().data();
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

    int32_t* Row(size_t row) { return storage + row * static_cast<size_t>(width); }
    ProductRow Plane(size_t first) { return {Row(first), Row(first + 1), Row(first + 2)}; }

    const unsigned char* pixels;
    int width;
    int height;
    const HarrisKernels::KernelSet& kernels;
    CThreadBuffer<int32_t, kRowStorageSlot> storageBuffer;
    int32_t* storage;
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

static_assert(sizeof(Candidate) == ImageProcessor::kHarrisCandidateBytes, "candidate size");

// The fast path's quicksort, run on demand: the partitions of SortByResponse, on candidates
// instead of indices into a map, done only for the ranges that contain the next position.
// Pending ranges are kept in a stack, leftmost on top; positions before the top's start that
// lie in no pending range are final.
//
// A partition gives the very arrangement of SortByResponse's, but finds most of its swaps in
// blocks. On the range's values as they are before the partition, let I1 < I2 < ... be the
// positions whose response is at most the pivot's and J1 > J2 > ... those whose response is at
// least the pivot's. The partition loop swaps Ik with Jk for k = 1, 2, ... while Ik < Jk (by
// induction: after k - 1 swaps i = I(k-1) + 1 and j = J(k-1) - 1, everything between them is
// untouched, and the inner loops stop exactly at Ik and Jk). So the stops can be collected
// without branches from a block of untouched positions on each side, paired in order and
// swapped; after every round of swaps (i, j) is the loop's own state, and once less than a
// block is left untouched between the two sides the plain loop goes on from that state.
// A range of positions still to be sorted.
struct SortRange {
    int low;
    int high;
};

class CLazyCandidateSort {
public:
    CLazyCandidateSort(Candidate* candidates_, int count)
        : candidates(candidates_), pending(pendingBuffer.Values()) {
        pending.clear();
        if (count > 1) pending.push_back({0, count - 1});
    }
    CLazyCandidateSort(const CLazyCandidateSort&) = delete;
    CLazyCandidateSort& operator=(const CLazyCandidateSort&) = delete;

    // Makes position final (positions must be asked for in increasing order) and returns it.
    const Candidate& At(int position) {
        while (!pending.empty() && pending.back().low <= position) {
            const Range range = pending.back();
            pending.pop_back();
            int i = range.low;
            int j = range.high;
            Partition(range, &i, &j);
            if (i < range.high) pending.push_back({i, range.high});
            if (range.low < j) pending.push_back({range.low, j});
        }
        return candidates[position];
    }

private:
    using Range = SortRange;

    // Positions examined at a time on each side of a partition.
    static constexpr int kBlock = 64;

    void Swap(int a, int b) {
        const Candidate swapped = candidates[a];
        candidates[a] = candidates[b];
        candidates[b] = swapped;
    }

    // The partition of SortByResponse on range; leaves its final i and j in *iEnd and *jEnd.
    void Partition(Range range, int* iEnd, int* jEnd) {
        const int32_t pivot = candidates[range.low + (range.high - range.low) / 2].response;
        int i = range.low;
        int j = range.high;
        // Untouched positions: left .. right. Stops found but not yet swapped: leftStops[
        // leftFirst ..] (increasing) and rightStops[rightFirst ..] (decreasing).
        int left = range.low;
        int right = range.high;
        int leftStops[kBlock];
        int rightStops[kBlock];
        int leftFirst = 0;
        int leftCount = 0;
        int rightFirst = 0;
        int rightCount = 0;
        for (;;) {
            if (leftCount == 0) {
                if (right - left + 1 < kBlock) break;
                leftFirst = 0;
                for (int t = 0; t < kBlock; t++) {
                    leftStops[leftCount] = left + t;
                    leftCount += candidates[left + t].response <= pivot ? 1 : 0;
                }
                left += kBlock;
            }
            if (rightCount == 0) {
                if (right - left + 1 < kBlock) break;
                rightFirst = 0;
                for (int t = 0; t < kBlock; t++) {
                    rightStops[rightCount] = right - t;
                    rightCount += candidates[right - t].response >= pivot ? 1 : 0;
                }
                right -= kBlock;
            }
            // Every left stop lies before left and every right stop after right, so each
            // pair is in order: these are the loop's next swaps.
            const int pairs = leftCount < rightCount ? leftCount : rightCount;
            for (int t = 0; t < pairs; t++) {
                Swap(leftStops[leftFirst + t], rightStops[rightFirst + t]);
            }
            if (pairs > 0) {
                i = leftStops[leftFirst + pairs - 1] + 1;
                j = rightStops[rightFirst + pairs - 1] - 1;
            }
            leftFirst += pairs;
            leftCount -= pairs;
            rightFirst += pairs;
            rightCount -= pairs;
        }
        // The rest of the loop from its state after the swaps made so far.
        while (i <= j) {
            while (candidates[i].response > pivot) i++;
            while (candidates[j].response < pivot) j--;
            if (i <= j) {
                Swap(i, j);
                i++;
                j--;
            }
        }
        *iEnd = i;
        *jEnd = j;
    }

    Candidate* candidates;
    CThreadBuffer<SortRange, kSortRangesSlot> pendingBuffer;
    std::vector<SortRange>& pending;
};

// The occupancy test of the greedy pick with one bit read per candidate. A candidate (x, y) is
// skipped when an already picked point q lies in its window, the columns max(0, x - r) ..
// min(W - 1, x + r) and the rows likewise. As q lies inside the picture, that is
// |q.x - x| <= r and |q.y - y| <= r, which is (x, y) lying in the square of half-width r
// around q clipped to the picture. So every pick sets the bits of its clipped square and a
// candidate is skipped when its own bit is set; a negative r gives empty windows and squares.
class CBlockedMask {
public:
    CBlockedMask(int width_, int height_, int radius_)
        : width(width_),
          height(height_),
          radius(radius_),
          wordsPerRow((width_ + kMaskWordBits - 1) / kMaskWordBits),
          words(wordsBuffer.Values()) {
        words.assign(static_cast<size_t>(wordsPerRow) * static_cast<size_t>(height_), 0);
    }
    CBlockedMask(const CBlockedMask&) = delete;
    CBlockedMask& operator=(const CBlockedMask&) = delete;

    bool Blocked(int x, int y) const {
        return ((words[static_cast<size_t>(y) * wordsPerRow + x / kMaskWordBits] >>
                 (x % kMaskWordBits)) &
                1) != 0;
    }

    // Blocks the square around the picked point (x, y).
    void Pick(int x, int y) {
        if (radius < 0) return;
        const int left = x - radius > 0 ? x - radius : 0;
        const int right = x + radius < width - 1 ? x + radius : width - 1;
        const int top = y - radius > 0 ? y - radius : 0;
        const int bottom = y + radius < height - 1 ? y + radius : height - 1;
        const int firstWord = left / kMaskWordBits;
        const int lastWord = right / kMaskWordBits;
        const uint64_t firstBits = ~uint64_t{0} << (left % kMaskWordBits);
        const uint64_t lastBits = ~uint64_t{0} >> (kMaskWordBits - 1 - right % kMaskWordBits);
        for (int row = top; row <= bottom; row++) {
            uint64_t* line = &words[static_cast<size_t>(row) * wordsPerRow];
            if (firstWord == lastWord) {
                line[firstWord] |= firstBits & lastBits;
                continue;
            }
            line[firstWord] |= firstBits;
            for (int w = firstWord + 1; w < lastWord; w++) line[w] = ~uint64_t{0};
            line[lastWord] |= lastBits;
        }
    }

private:
    int width;
    int height;
    int radius;
    int wordsPerRow;
    CThreadBuffer<uint64_t, kMaskSlot> wordsBuffer;
    std::vector<uint64_t>& words;
};

// The greedy pick over candidates given strongest first: writes the kept points in order and
// says when maxPoints are found.
class CPointPicker {
public:
    CPointPicker(int width_, int height_, int radius, Vec2f* points_, int maxPoints_)
        : width(width_), mask(width_, height_, radius), points(points_), maxPoints(maxPoints_) {}

    // Picks the candidate at pixel index unless it is blocked; true once maxPoints are found.
    bool Offer(int index) {
        const int x = index % width;
        const int y = index / width;
        if (!mask.Blocked(x, y)) {
            points[found].x = static_cast<float>(x);
            points[found].y = static_cast<float>(y);
            found++;
            mask.Pick(x, y);
        }
        return found >= maxPoints;
    }

    int Found() const { return found; }

private:
    int width;
    CBlockedMask mask;
    Vec2f* points;
    int maxPoints;
    int found = 0;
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

// The fast detector sorts the whole candidate list of a picture when it takes at most this
// many bytes (a 1448 x 1448 picture where every pixel is one), and otherwise first tries the
// strongest candidates alone (PickFromStrongest), which spares the list of a picture like
// 8192 x 8192 noise (537 MB).
constexpr size_t kDefaultCandidateListBytes = size_t{16} << 20;
std::atomic<size_t> candidateListLimit{kDefaultCandidateListBytes};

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
        if (!rows.has_value()) rows.emplace(image, kernels);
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
    std::optional<CResponseRows> rows;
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

// The passes of the fast detector over the bands of a picture, each band on its own rows.
struct BandPasses {
    const CPixelImage* image;
    const HarrisKernels::KernelSet& kernels;
    int32_t* cache;
    int bandCount;

    // Per band, how many responses reach cut.
    void CountAtLeast(int64_t cut, std::vector<int64_t>* counts) const {
        counts->assign(static_cast<size_t>(bandCount), 0);
        Execution::ParallelFor(bandCount, [&](int b) {
            const Band band = BandOf(image->height, bandCount, b);
            CBandRows rows(image, kernels, cache, false);
            int64_t count = 0;
            for (int y = band.first; y < band.first + band.count; y++) {
                count += RowCountAtLeast(rows.Row(y), image->width, cut, kernels);
            }
            (*counts)[static_cast<size_t>(b)] = count;
        });
    }

    // The candidates whose response reaches cut, in index order, each band writing its own
    // stretch; counts are those CountAtLeast gives for cut.
    void Collect(int64_t cut, const std::vector<int64_t>& counts,
                 std::vector<Candidate>* candidates) const {
        CThreadBuffer<size_t, kBandStartsSlot> startsBuffer;
        std::vector<size_t>& starts = startsBuffer.Values();
        starts.assign(static_cast<size_t>(bandCount), 0);
        size_t total = 0;
        for (int b = 0; b < bandCount; b++) {
            starts[static_cast<size_t>(b)] = total;
            total += static_cast<size_t>(counts[static_cast<size_t>(b)]);
        }
        candidates->resize(total);
        const int width = image->width;
        Execution::ParallelFor(bandCount, [&](int b) {
            const Band band = BandOf(image->height, bandCount, b);
            CBandRows rows(image, kernels, cache, false);
            Candidate* next = candidates->data() + starts[static_cast<size_t>(b)];
            for (int y = band.first; y < band.first + band.count; y++) {
                const int32_t* responses = rows.Row(y);
                const int rowStart = y * width;
                if (cut > INT32_MAX) continue;
                if (cut <= INT32_MIN) {
                    for (int x = 0; x < width; x++) *next++ = {responses[x], rowStart + x};
                    continue;
                }
                next += kernels.rowCandidates(responses, width, static_cast<int32_t>(cut - 1),
                                              rowStart, next);
            }
        });
    }
};

// Responses in unsigned order (the sign bit flipped), split into a coarse part (the upper 16
// bits) and a fine part (the lower 16).
constexpr int kFineBits = 16;
constexpr uint32_t kSignBit = uint32_t{1} << 31;
constexpr int kHistogramBins = 1 << kFineBits;

uint32_t UnsignedOrder(int32_t response) { return static_cast<uint32_t>(response) ^ kSignBit; }

// The response whose unsigned order is key (2^32: above every response).
int64_t ResponseOfKey(uint64_t key) {
    if (key > UINT32_MAX) return kAboveEveryResponse;
    return static_cast<int32_t>(static_cast<uint32_t>(key) ^ kSignBit);
}

// How many candidates (responses reaching the threshold) fall into each coarse bin, and on
// demand into each fine bin of one coarse bin.
class CResponseHistogram {
public:
    // Fills the coarse bins and writes the number of candidates of every band to bandCounts.
    void Fill(const BandPasses& passes, int64_t threshold, std::vector<int64_t>* bandCounts) {
        Count(passes, threshold, -1, &coarse, bandCounts);
    }

    // Fills the fine bins of one coarse bin.
    void Refine(const BandPasses& passes, int64_t threshold, int coarseBin) {
        std::vector<int64_t> bandCounts;
        Count(passes, threshold, coarseBin, &fine, &bandCounts);
    }

    std::vector<int64_t> coarse;
    std::vector<int64_t> fine;

private:
    // The coarse bins of every candidate (coarseBin < 0), or the fine bins of the candidates
    // of coarseBin; every band counts into bins of its own, added up afterwards.
    static void Count(const BandPasses& passes, int64_t threshold, int coarseBin,
                      std::vector<int64_t>* bins, std::vector<int64_t>* bandCounts) {
        const int bandCount = passes.bandCount;
        const int width = passes.image->width;
        std::vector<std::vector<uint32_t>> bandBins(static_cast<size_t>(bandCount));
        bandCounts->assign(static_cast<size_t>(bandCount), 0);
        Execution::ParallelFor(bandCount, [&](int b) {
            const Band band = BandOf(passes.image->height, bandCount, b);
            CBandRows rows(passes.image, passes.kernels, passes.cache, false);
            std::vector<uint32_t>& counts = bandBins[static_cast<size_t>(b)];
            counts.assign(kHistogramBins, 0);
            int64_t total = 0;
            for (int y = band.first; y < band.first + band.count; y++) {
                const int32_t* responses = rows.Row(y);
                for (int x = 0; x < width; x++) {
                    if (responses[x] < threshold) continue;
                    const uint32_t key = UnsignedOrder(responses[x]);
                    if (coarseBin < 0) {
                        counts[key >> kFineBits]++;
                    } else if (static_cast<int>(key >> kFineBits) == coarseBin) {
                        counts[key & (kHistogramBins - 1)]++;
                    }
                    total++;
                }
            }
            (*bandCounts)[static_cast<size_t>(b)] = total;
        });
        bins->assign(kHistogramBins, 0);
        for (const std::vector<uint32_t>& counts : bandBins) {
            for (int i = 0; i < kHistogramBins; i++) (*bins)[i] += counts[i];
        }
    }
};

// The strongest candidates first tried when the whole list is not kept: this many per point
// wanted, at least kMinStrongest; more (kStrongestGrowth times as many) when they did not
// suffice, up to kMaxStrongest. A list holds at most twice the number wanted.
constexpr int64_t kStrongestPerPoint = 16;
constexpr int64_t kMinStrongest = 1024;
constexpr int64_t kStrongestGrowth = 8;
constexpr int64_t kMaxStrongest = int64_t{1} << 20;
constexpr int64_t kStrongestRoom = 2;

// The greedy pick from the strongest candidates only, for a picture whose candidate list
// would be large (total candidates, counted in histogram). Returns the number of points, or
// -1 when the result needs the whole list.
//
// The candidates of response >= cut (cut chosen by the histogram so that at most a few times
// maxPoints pass) are sorted by response, and the pick runs over them. Whatever the order the
// quicksort leaves among equal responses, the sorted list is in decreasing response order. So
// when the responses of the candidates the pick consumes decrease strictly, and the last one
// is above every other candidate's response (the next in the list, or below cut), each of
// them is the only candidate of its response and stands at the same position in the sorted
// whole list: the pick sees the same candidates in the same order there. When a response in
// that stretch repeats, or the pick needs more candidates than the list has after a few
// growths, the caller sorts the whole list.
int PickFromStrongest(const BandPasses& passes, CResponseHistogram* histogram, int64_t threshold,
                      int64_t total, int radius, Vec2f* points, int maxPoints) {
    const CPixelImage* image = passes.image;
    int64_t wanted = kStrongestPerPoint * maxPoints;
    if (wanted < kMinStrongest) wanted = kMinStrongest;
    for (; wanted < total && wanted <= kMaxStrongest; wanted *= kStrongestGrowth) {
        // The lowest cut that lets at most room candidates pass: whole coarse bins from the
        // top, then fine bins of the first coarse bin that does not fit whole, unless enough
        // have passed already.
        const int64_t room = kStrongestRoom * wanted;
        int64_t passing = 0;
        int bin = kHistogramBins - 1;
        while (bin >= 0 && passing + histogram->coarse[static_cast<size_t>(bin)] <= room) {
            passing += histogram->coarse[static_cast<size_t>(bin)];
            bin--;
        }
        if (bin < 0) return -1;  // every candidate fits: the whole list is small
        uint64_t cutKey = (static_cast<uint64_t>(bin) + 1) << kFineBits;
        if (passing < wanted) {
            histogram->Refine(passes, threshold, bin);
            int fineBin = kHistogramBins - 1;
            while (fineBin >= 0 &&
                   passing + histogram->fine[static_cast<size_t>(fineBin)] <= room) {
                passing += histogram->fine[static_cast<size_t>(fineBin)];
                fineBin--;
            }
            cutKey = (static_cast<uint64_t>(bin) << kFineBits) + static_cast<uint64_t>(fineBin) + 1;
        }
        // More than room candidates share the strongest response: their order needs the sort.
        if (passing == 0) return -1;
        const int64_t cut = ResponseOfKey(cutKey) > threshold ? ResponseOfKey(cutKey) : threshold;

        std::vector<int64_t> counts;
        passes.CountAtLeast(cut, &counts);
        std::vector<Candidate> strongest;
        passes.Collect(cut, counts, &strongest);
        std::sort(strongest.begin(), strongest.end(), [](const Candidate& a, const Candidate& b) {
            return a.response != b.response ? a.response > b.response : a.index < b.index;
        });
        CPointPicker picker(image->width, image->height, radius, points, maxPoints);
        const size_t count = strongest.size();
        for (size_t n = 0; n < count; n++) {
            if (n > 0 && strongest[n].response == strongest[n - 1].response) return -1;
            if (picker.Offer(strongest[n].index)) {
                if (n + 1 < count && strongest[n + 1].response == strongest[n].response) return -1;
                return picker.Found();
            }
        }
    }
    return -1;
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
    CThreadBuffer<int32_t, kResponseCacheSlot> keptBuffer;
    std::vector<int32_t>& kept = keptBuffer.Values();
    const bool keep = cells * sizeof(int32_t) <= responseCacheLimit.load();
    kept.resize(keep ? cells : 0);
    int32_t* const cache = keep && cells > 0 ? kept.data() : nullptr;

    // The strongest response, from 0 like the plain scan.
    CThreadBuffer<int32_t, kBandValuesSlot> bandMaximumBuffer;
    std::vector<int32_t>& bandMaximum = bandMaximumBuffer.Values();
    bandMaximum.assign(static_cast<size_t>(bandCount), 0);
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
    const BandPasses passes{image, kernels, cache, bandCount};

    if (maxResponse == 0 && threshold == 0) {
        // No positive response (a flat picture, say): the candidates are the cells of response
        // 0, all equal, and their sorted order follows from their number alone. Only their
        // indices are needed, and none when every cell is one.
        CPointPicker picker(width, height, radius, points, maxPoints);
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
            if (picker.Offer(indices.empty() ? position : indices[static_cast<size_t>(position)])) {
                break;
            }
        }
        return picker.Found();
    }

    // The candidates per band: counted, or for a picture whose list could be large, taken from
    // a histogram of their responses that may spare the list.
    CThreadBuffer<int64_t, kBandCountsSlot> bandCountsBuffer;
    std::vector<int64_t>& bandCounts = bandCountsBuffer.Values();
    bandCounts.assign(static_cast<size_t>(bandCount), 0);
    const size_t listLimit = candidateListLimit.load();
    if (cells * sizeof(Candidate) <= listLimit) {
        passes.CountAtLeast(threshold, &bandCounts);
    } else {
        CResponseHistogram histogram;
        histogram.Fill(passes, threshold, &bandCounts);
        int64_t total = 0;
        for (const int64_t count : bandCounts) total += count;
        if (static_cast<size_t>(total) * sizeof(Candidate) > listLimit) {
            const int found =
                PickFromStrongest(passes, &histogram, threshold, total, radius, points, maxPoints);
            if (found >= 0) return found;
        }
    }

    // Every candidate in index order, sorted lazily.
    CThreadBuffer<Candidate, kCandidatesSlot> candidatesBuffer;
    std::vector<Candidate>& candidates = candidatesBuffer.Values();
    passes.Collect(threshold, bandCounts, &candidates);
    CPointPicker picker(width, height, radius, points, maxPoints);
    const int candidateCount = static_cast<int>(candidates.size());
    CLazyCandidateSort sorted(candidates.data(), candidateCount);
    for (int n = 0; n < candidateCount; n++) {
        if (picker.Offer(sorted.At(n).index)) break;
    }
    return picker.Found();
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

const KernelSet kPlain = {ProductsPlain,   ColumnSumsPlain,    ResponsesPlain,
                          RowMaximumPlain, RowCountAbovePlain, RowCandidatesPlain};

}  // namespace HarrisKernels

namespace ImageProcessor {

int ReadHarrisResponse(const float* cell) { return Response(cell, 0); }

void SetHarrisResponseCacheLimit(size_t bytes) { responseCacheLimit.store(bytes); }

void SetHarrisCandidateListLimit(size_t bytes) { candidateListLimit.store(bytes); }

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
