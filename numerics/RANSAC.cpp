// RANSAC under an affine model. Every hypothesis is the exact affine map of three distinct
// matches drawn at random; its support is the number of matches it maps within maxError.
// There is no early stop (unless the adaptive form is asked for) and no final refit: the best
// triple's map decides the kept set.
// The sample indices are plain remainders of the process-wide sequence, so the hypotheses are
// the same on every run. Each triple is fitted on the stack (DetermineAffineTransformationOfThree,
// the same bits as the general fit) and its support is counted by a loop with the inlier test
// written out, so a run allocates nothing (the side-by-side form below keeps its samples per
// thread, so only its first run does); with the plain paths forced the general fit and
// Geometry's functions run instead.

#include "numerics/RANSAC.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/AffineTransformation.h"
#include "numerics/Execution.h"
#include "numerics/Homography.h"
#include "numerics/Random.h"
#include "numerics/ThreadObject.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace RANSAC {

namespace {

constexpr int kSampleSize = 3;
// Hypotheses of one task, and of one block of samples, when they are evaluated side by side.
constexpr int kHypothesesPerTask = 16;
constexpr int kHypothesesPerBlock = 4096;

bool IsInlier(const Mat3f& M, const Vec2fPair& pair, float maxError) {
    return Geometry::PointDistance(Geometry::TransformPoint(M, pair.p2), pair.p1) < maxError;
}

// The number of inliers of M among the n matches: IsInlier's formulas written out here so the
// compiler can keep M in registers across the loop. The divisor w of an affine M is exactly 1
// for every finite point, and a division by 1 returns its dividend bit for bit, so it is
// skipped then; any other w (a non-finite point gives NaN) divides as TransformPoint does.
int CountInliers(const Mat3f& M, const Vec2fPair* matches, int n, float maxError) {
    int count = 0;
    for (int k = 0; k < n; k++) {
        const Vec2f p = matches[k].p2;
        const float w = M.r7 * p.x + M.r8 * p.y + M.r9;
        float x = M.r1 * p.x + M.r2 * p.y + M.r3;
        float y = M.r4 * p.x + M.r5 * p.y + M.r6;
        if (w != 1.0f) {
            x = x / w;
            y = y / w;
        }
        const float dx = x - matches[k].p1.x;
        const float dy = y - matches[k].p1.y;
        count += std::sqrt(dx * dx + dy * dy) < maxError ? 1 : 0;
    }
    return count;
}

// The three sample indices of one hypothesis, drawn as the loop below draws them.
struct Sample {
    int i1, i2, i3;
};

Sample DrawSample(int n) {
    Sample sample;
    sample.i1 = Random::Draw() % n;
    sample.i2 = Random::Draw() % n;
    while (sample.i2 == sample.i1) sample.i2 = Random::Draw() % n;
    sample.i3 = Random::Draw() % n;
    while (sample.i3 == sample.i1 || sample.i3 == sample.i2) sample.i3 = Random::Draw() % n;
    return sample;
}

// The map of a sample's three matches (training -> scene).
Mat3f FitSample(const Vec2fPair* matches, const Sample& sample) {
    const Vec2f sources[kSampleSize] = {matches[sample.i1].p2, matches[sample.i2].p2,
                                        matches[sample.i3].p2};
    const Vec2f targets[kSampleSize] = {matches[sample.i1].p1, matches[sample.i2].p1,
                                        matches[sample.i3].p1};
    Mat3f M;
    LinearAlgebra::DetermineAffineTransformationOfThree(sources, targets, &M);
    return M;
}

// The fixed-count loop with its hypotheses evaluated side by side: the samples of a block of
// hypotheses are drawn first, in order (the draws do not depend on the supports), the threads
// fit and count them, and the best is then chosen in hypothesis order with the same strict
// comparison, so the first hypothesis of the largest support wins as in the loop. The blocks'
// storage is kept per calling thread, so the steady state allocates nothing.
void HypothesesSideBySide(const Vec2fPair* matches, int n, float maxError, int iterations,
                          int* bestCount, Mat3f* best) {
    struct Hypothesis {
        Sample sample;
        int count;
        Mat3f M;
    };
    std::vector<Hypothesis>& block = ThreadObject<std::vector<Hypothesis>>();
    for (int first = 0; first < iterations; first += kHypothesesPerBlock) {
        const int size = std::min(kHypothesesPerBlock, iterations - first);
        block.resize(static_cast<size_t>(size));
        for (Hypothesis& hypothesis : block) hypothesis.sample = DrawSample(n);
        Hypothesis* const hypotheses = block.data();
        Execution::ParallelFor((size + kHypothesesPerTask - 1) / kHypothesesPerTask, [&](int task) {
            const int end = std::min(size, (task + 1) * kHypothesesPerTask);
            for (int h = task * kHypothesesPerTask; h < end; h++) {
                hypotheses[h].M = FitSample(matches, hypotheses[h].sample);
                hypotheses[h].count = CountInliers(hypotheses[h].M, matches, n, maxError);
            }
        });
        for (const Hypothesis& hypothesis : block) {
            if (hypothesis.count > *bestCount) {
                *bestCount = hypothesis.count;
                *best = hypothesis.M;
            }
        }
    }
}

bool Keep(const CValueArray<Vec2fPair>* matches, CValueArray<Vec2fPair>* result, float maxError,
          int bestCount, const Mat3f& best);

}  // namespace

bool RANSACAffineTransformation(const CValueArray<Vec2fPair>* matches,
                                CValueArray<Vec2fPair>* result, float maxError, int iterations) {
    return RANSACAffineTransformation(matches, result, maxError, iterations, false);
}

bool RANSACAffineTransformation(const CValueArray<Vec2fPair>* matches,
                                CValueArray<Vec2fPair>* result, float maxError, int iterations,
                                bool adaptive) {
    const int n = matches->count;
    if (n < kSampleSize) {
        Diagnostics::Print(
            "error: at least 3 match candidates must be provided for "
            "RANSAC::RANSACAffineTransformation (%i provided)\n",
            n);
        return false;
    }

    const bool plain = Execution::PlainPathsForced();
    int bestCount = 0;
    Mat3f best{};
    if (!plain && !adaptive && Execution::ThreadCount() > 1 && iterations >= kHypothesesPerTask) {
        HypothesesSideBySide(matches->data, n, maxError, iterations, &bestCount, &best);
        return Keep(matches, result, maxError, bestCount, best);
    }
    int limit = iterations;
    for (int iteration = 0; iteration < limit; iteration++) {
        const Sample sample = DrawSample(n);
        Mat3f M;
        if (plain) {
            const Vec2f sources[kSampleSize] = {matches->data[sample.i1].p2,
                                                matches->data[sample.i2].p2,
                                                matches->data[sample.i3].p2};
            const Vec2f targets[kSampleSize] = {matches->data[sample.i1].p1,
                                                matches->data[sample.i2].p1,
                                                matches->data[sample.i3].p1};
            LinearAlgebra::DetermineAffineTransformation(sources, targets, kSampleSize, &M, false);
        } else {
            M = FitSample(matches->data, sample);
        }

        int count = 0;
        if (plain) {
            for (int k = 0; k < n; k++) {
                if (IsInlier(M, matches->data[k], maxError)) count++;
            }
        } else {
            count = CountInliers(M, matches->data, n, maxError);
        }
        if (count > bestCount) {
            bestCount = count;
            best = M;
            if (adaptive) {
                const int required =
                    RequiredHypotheses(count, n, kSampleSize, kAdaptiveFailureProbability);
                if (required < limit) limit = required;
            }
        }
    }

    return Keep(matches, result, maxError, bestCount, best);
}

namespace {

bool Keep(const CValueArray<Vec2fPair>* matches, CValueArray<Vec2fPair>* result, float maxError,
          int bestCount, const Mat3f& best) {
    const int n = matches->count;
    // n is fixed above, so clearing the count first is safe when result is matches. Without a
    // hypothesis that had an inlier there is no transformation and nothing is kept.
    const bool inPlace = result == matches;
    result->count = 0;
    if (bestCount == 0) return true;
    for (int k = 0; k < n; k++) {
        const Vec2fPair pair = matches->data[k];
        if (!IsInlier(best, pair, maxError)) continue;
        if (inPlace) {
            // Compaction: the write position never passes the read position, so the list
            // never needs to grow (growing would drop the pairs not read yet).
            result->data[result->count++] = pair;
        } else {
            result->AddElement(pair);
        }
    }
    return true;
}

}  // namespace

}  // namespace RANSAC
