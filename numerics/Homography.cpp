// Homography estimation: the exact fit to four pairs, the least-squares fit of the normalised
// direct linear transformation (Hartley and Zisserman, Multiple View Geometry, 2nd ed.,
// algorithm 4.2), and RANSAC under that model with an optional adaptive stop (ibid. 4.7.1).
//
// Everything computes in double with plain operations whose rounding IEEE 754 fixes (+, -,
// *, /, sqrt): no library function whose last bits differ between C libraries, so a fit is
// the same on Linux and Windows. The smallest eigenvector of the DLT's normal matrix comes
// from the cyclic Jacobi method for the same reason, with a fixed sweep cap so that NaN or
// infinite input ends.

#include "numerics/Homography.h"

#include "diagnostics/Diagnostics.h"
#include "numerics/Random.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kUnknowns = 8;  // h11 .. h32; h33 = 1
constexpr int kDltColumns = 9;
// Entries of a DLT row that are not always zero.
constexpr int kDltRowEntries = 6;
constexpr int kSampleSize = 4;
// Rounds of the local optimisation after the hypotheses; one or two usually settle the set.
constexpr int kRefinementRounds = 4;
// The reported homography is fitted to the kept matches within this share of the bound when
// at least kFinalFitLeastMatches of them are: the outer part of the band holds the least
// precise matches, which pull the fit most where the map extrapolates (the picture corners).
constexpr float kFinalFitBoundShare = 0.5f;
constexpr int kFinalFitLeastMatches = 8;
// Normalised points lie at a mean distance of sqrt(2) from their centroid (the DLT's
// conditioning): coordinates of order 1 make every entry of the systems of order 1.
const double kNormalisedMeanDistance = std::sqrt(2.0);
// In normalised coordinates a pivot below this means three points (nearly) on one line: the
// four pairs do not determine a homography that a camera could give.
constexpr double kSmallestPivot = 1e-9;
// In normalised coordinates three points whose triangle has a smaller doubled area lie on one
// line for every purpose of a fit (the points are of order 1 apart).
constexpr double kLeastDoubledArea = 1e-6;
// A homogeneous coordinate at or below this maps a point beyond every picture.
constexpr double kSmallestW = 1e-12;
// The Jacobi method converges quadratically; a 9 x 9 matrix needs well under 20 sweeps.
constexpr int kJacobiSweeps = 50;

// A similarity x -> scale * (x - centre), the conditioning of one point set.
struct Normalisation {
    double cx = 0.0;
    double cy = 0.0;
    double scale = 1.0;
};

bool Normalise(const Vec2f* points, int count, Normalisation* n) {
    double sx = 0.0;
    double sy = 0.0;
    for (int i = 0; i < count; i++) {
        sx += points[i].x;
        sy += points[i].y;
    }
    const double cx = sx / count;
    const double cy = sy / count;
    double distance = 0.0;
    for (int i = 0; i < count; i++) {
        const double dx = points[i].x - cx;
        const double dy = points[i].y - cy;
        distance += std::sqrt(dx * dx + dy * dy);
    }
    distance /= count;
    if (!(distance > 0.0) || !std::isfinite(distance)) return false;
    n->cx = cx;
    n->cy = cy;
    n->scale = kNormalisedMeanDistance / distance;
    return true;
}

// True when no three of the four points lie (nearly) on one line, in normalised coordinates.
bool InGeneralPosition(const Vec2f* points, const Normalisation& n) {
    double x[kSampleSize];
    double y[kSampleSize];
    for (int i = 0; i < kSampleSize; i++) {
        x[i] = (points[i].x - n.cx) * n.scale;
        y[i] = (points[i].y - n.cy) * n.scale;
    }
    for (int skip = 0; skip < kSampleSize; skip++) {
        int t[3];
        int k = 0;
        for (int i = 0; i < kSampleSize; i++) {
            if (i != skip) t[k++] = i;
        }
        const double area =
            (x[t[1]] - x[t[0]]) * (y[t[2]] - y[t[0]]) - (y[t[1]] - y[t[0]]) * (x[t[2]] - x[t[0]]);
        if (!(std::fabs(area) > kLeastDoubledArea)) return false;
    }
    return true;
}

// H = T_target^-1 * Hn * T_source, scaled to h33 = 1, into *result. Hn is row by row.
bool Denormalise(const double* hn, const Normalisation& source, const Normalisation& target,
                 Mat3f* result) {
    // Hn * T_source, T_source = [s 0 -s cx; 0 s -s cy; 0 0 1].
    double a[9];
    for (int row = 0; row < 3; row++) {
        const double* h = hn + 3 * row;
        a[3 * row + 0] = h[0] * source.scale;
        a[3 * row + 1] = h[1] * source.scale;
        a[3 * row + 2] = h[2] - h[0] * source.scale * source.cx - h[1] * source.scale * source.cy;
    }
    // T_target^-1 = [1/s 0 cx; 0 1/s cy; 0 0 1].
    double b[9];
    for (int column = 0; column < 3; column++) {
        b[0 + column] = a[0 + column] / target.scale + target.cx * a[6 + column];
        b[3 + column] = a[3 + column] / target.scale + target.cy * a[6 + column];
        b[6 + column] = a[6 + column];
    }
    const double h33 = b[8];
    if (h33 == 0.0 || !std::isfinite(h33)) return false;
    float values[9];
    for (int i = 0; i < 9; i++) {
        const double v = b[i] / h33;
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
        values[i] = static_cast<float>(v);
    }
    *result = Mat3f{values[0], values[1], values[2], values[3], values[4],
                    values[5], values[6], values[7], 1.0f};
    return true;
}

// The unit eigenvector of the smallest eigenvalue of the symmetric 9 x 9 matrix m (row by
// row, destroyed) by cyclic Jacobi rotations.
void SmallestEigenvector(double* m, double* vector) {
    constexpr int n = kDltColumns;
    double v[n * n] = {};
    for (int i = 0; i < n; i++) v[i * n + i] = 1.0;
    for (int sweep = 0; sweep < kJacobiSweeps; sweep++) {
        double offDiagonal = 0.0;
        for (int p = 0; p < n; p++) {
            for (int q = p + 1; q < n; q++) offDiagonal += m[p * n + q] * m[p * n + q];
        }
        if (!(offDiagonal > 0.0)) break;  // diagonal (or NaN: stop too)
        for (int p = 0; p < n; p++) {
            for (int q = p + 1; q < n; q++) {
                const double apq = m[p * n + q];
                if (apq == 0.0) continue;
                const double theta = (m[q * n + q] - m[p * n + p]) / (2.0 * apq);
                const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                for (int k = 0; k < n; k++) {  // columns p and q
                    const double mkp = m[k * n + p];
                    const double mkq = m[k * n + q];
                    m[k * n + p] = c * mkp - s * mkq;
                    m[k * n + q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < n; k++) {  // rows p and q
                    const double mpk = m[p * n + k];
                    const double mqk = m[q * n + k];
                    m[p * n + k] = c * mpk - s * mqk;
                    m[q * n + k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < n; k++) {
                    const double vkp = v[k * n + p];
                    const double vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int smallest = 0;
    for (int i = 1; i < n; i++) {
        if (m[i * n + i] < m[smallest * n + smallest]) smallest = i;
    }
    for (int k = 0; k < n; k++) vector[k] = v[k * n + smallest];
}

// The perspective part of a least-squares homography is kept only when it explains the pairs
// significantly better than the least-squares affine map of the same pairs; otherwise the
// affine map is the model. With few or clustered matches the two perspective terms fit the
// noise, and a picture corner far outside the matched area moves by many pixels.
//
// With independent Gaussian errors the F statistic of the two extra parameters,
// F = ((SSE_a - SSE_h) / 2) / (SSE_h / d), d = 2 n - 8 residual degrees of freedom, has the
// F(2, d) distribution when the affine map is the truth, whose tail is the closed form
// P(F > f) = (1 + 2 f / d)^(-d / 2). Here 1 + 2 F / d = SSE_a / SSE_h and d / 2 = n - 4, so the
// perspective part is significant at level 1 / kPerspectiveOdds exactly when
// (SSE_a / SSE_h)^(n - 4) > kPerspectiveOdds, computed by repeated multiplication (no library
// function, so the same decision everywhere).
constexpr double kPerspectiveOdds = 100.0;
// The affine fit needs sources whose spread is not (nearly) one-dimensional: 1 - r^2 of their
// coordinates above this.
constexpr double kLeastAffineSpread = 1e-9;

// Sum of squared distances between the mapped sources and the targets; infinity when a source
// maps beyond the horizon.
double SquaredErrorSum(const Mat3f& H, const Vec2f* sources, const Vec2f* targets, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; i++) {
        const double x = sources[i].x;
        const double y = sources[i].y;
        const double w = H.r7 * x + H.r8 * y + H.r9;
        if (!(w > kSmallestW)) return std::numeric_limits<double>::infinity();
        const double du = (H.r1 * x + H.r2 * y + H.r3) / w - targets[i].x;
        const double dv = (H.r4 * x + H.r5 * y + H.r6) / w - targets[i].y;
        sum += du * du + dv * dv;
    }
    return sum;
}

// The least-squares affine map of the pairs in double (centred normal equations, Cramer's
// rule), as a homography with h31 = h32 = 0. False when the sources do not span the plane.
bool FitAffine(const Vec2f* sources, const Vec2f* targets, int count, Mat3f* result) {
    double sx = 0.0, sy = 0.0, su = 0.0, sv = 0.0;
    for (int i = 0; i < count; i++) {
        sx += sources[i].x;
        sy += sources[i].y;
        su += targets[i].x;
        sv += targets[i].y;
    }
    const double cx = sx / count, cy = sy / count, cu = su / count, cv = sv / count;
    double xx = 0.0, xy = 0.0, yy = 0.0, xu = 0.0, yu = 0.0, xv = 0.0, yv = 0.0;
    for (int i = 0; i < count; i++) {
        const double x = sources[i].x - cx;
        const double y = sources[i].y - cy;
        const double u = targets[i].x - cu;
        const double v = targets[i].y - cv;
        xx += x * x;
        xy += x * y;
        yy += y * y;
        xu += x * u;
        yu += y * u;
        xv += x * v;
        yv += y * v;
    }
    // Sources (nearly) on one line leave the map across that line undetermined.
    const double determinant = xx * yy - xy * xy;
    if (!(xx * yy > 0.0) || !(determinant > kLeastAffineSpread * (xx * yy))) return false;
    const double a11 = (xu * yy - yu * xy) / determinant;
    const double a12 = (yu * xx - xu * xy) / determinant;
    const double a21 = (xv * yy - yv * xy) / determinant;
    const double a22 = (yv * xx - xv * xy) / determinant;
    const double values[9] = {
        a11, a12, cu - a11 * cx - a12 * cy, a21, a22, cv - a21 * cx - a22 * cy, 0.0, 0.0, 1.0};
    const double limit = std::numeric_limits<float>::max();
    for (double value : values) {
        if (!(std::fabs(value) <= limit)) return false;
    }
    *result = Mat3f{static_cast<float>(values[0]),
                    static_cast<float>(values[1]),
                    static_cast<float>(values[2]),
                    static_cast<float>(values[3]),
                    static_cast<float>(values[4]),
                    static_cast<float>(values[5]),
                    0.0f,
                    0.0f,
                    1.0f};
    return true;
}

// True when the perspective part of H is significant for the pairs (see kPerspectiveOdds).
bool PerspectiveIsSignificant(double affineErrors, double homographyErrors, int count) {
    if (count <= kSampleSize) return true;  // no residual freedom: nothing to test
    if (!(affineErrors > homographyErrors)) return false;
    if (!(homographyErrors > 0.0)) return true;
    const double ratio = affineErrors / homographyErrors;
    double power = 1.0;
    for (int k = 0; k < count - kSampleSize; k++) {
        power *= ratio;
        if (power > kPerspectiveOdds) return true;
    }
    return false;
}

bool IsInlier(const Mat3f& H, const Vec2fPair& pair, float maxError) {
    Vec2f mapped;
    if (!Geometry::ProjectPoint(H, pair.p2, &mapped)) return false;
    return Geometry::PointDistance(mapped, pair.p1) < maxError;
}

}  // namespace

namespace Geometry {

bool ProjectPoint(const Mat3f& H, const Vec2f& p, Vec2f* result) {
    const double x = p.x;
    const double y = p.y;
    const double w = H.r7 * x + H.r8 * y + H.r9;
    if (!(w > kSmallestW)) return false;
    const double u = (H.r1 * x + H.r2 * y + H.r3) / w;
    const double v = (H.r4 * x + H.r5 * y + H.r6) / w;
    const double limit = std::numeric_limits<float>::max();
    if (!(std::fabs(u) <= limit) || !(std::fabs(v) <= limit)) return false;
    *result = Vec2f{static_cast<float>(u), static_cast<float>(v)};
    return true;
}

}  // namespace Geometry

namespace LinearAlgebra {

bool DetermineHomographyFromFour(const Vec2f* sourcePoints, const Vec2f* targetPoints,
                                 Mat3f* result) {
    Normalisation source;
    Normalisation target;
    if (!Normalise(sourcePoints, kSampleSize, &source) ||
        !Normalise(targetPoints, kSampleSize, &target) ||
        !InGeneralPosition(sourcePoints, source) || !InGeneralPosition(targetPoints, target)) {
        return false;
    }
    // a h = b: for a pair (x, y) -> (u, v) in normalised coordinates,
    //   x h11 + y h12 + h13 - u x h31 - u y h32 = u
    //   x h21 + y h22 + h23 - v x h31 - v y h32 = v
    double a[kUnknowns][kUnknowns + 1] = {};
    for (int i = 0; i < kSampleSize; i++) {
        const double x = (sourcePoints[i].x - source.cx) * source.scale;
        const double y = (sourcePoints[i].y - source.cy) * source.scale;
        const double u = (targetPoints[i].x - target.cx) * target.scale;
        const double v = (targetPoints[i].y - target.cy) * target.scale;
        double* r = a[2 * i];
        r[0] = x, r[1] = y, r[2] = 1.0, r[6] = -u * x, r[7] = -u * y, r[8] = u;
        r = a[2 * i + 1];
        r[3] = x, r[4] = y, r[5] = 1.0, r[6] = -v * x, r[7] = -v * y, r[8] = v;
    }
    for (int column = 0; column < kUnknowns; column++) {
        int pivot = column;
        for (int row = column + 1; row < kUnknowns; row++) {
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column])) pivot = row;
        }
        if (!(std::fabs(a[pivot][column]) > kSmallestPivot)) return false;
        if (pivot != column) {
            for (int k = 0; k <= kUnknowns; k++) {
                const double swap = a[column][k];
                a[column][k] = a[pivot][k];
                a[pivot][k] = swap;
            }
        }
        for (int row = column + 1; row < kUnknowns; row++) {
            const double factor = a[row][column] / a[column][column];
            for (int k = column; k <= kUnknowns; k++) a[row][k] -= factor * a[column][k];
        }
    }
    double h[9];
    for (int row = kUnknowns - 1; row >= 0; row--) {
        double sum = a[row][kUnknowns];
        for (int k = row + 1; k < kUnknowns; k++) sum -= a[row][k] * h[k];
        h[row] = sum / a[row][row];
    }
    h[8] = 1.0;
    return Denormalise(h, source, target, result);
}

bool DetermineHomography(const Vec2f* sourcePoints, const Vec2f* targetPoints, int count,
                         Mat3f* result) {
    if (count < kSampleSize) return false;
    Normalisation source;
    Normalisation target;
    if (!Normalise(sourcePoints, count, &source) || !Normalise(targetPoints, count, &target)) {
        return false;
    }
    // The normal matrix sum of r^T r over the two DLT rows r of every pair, in pair order. Each
    // row has six entries that are not always zero (columns 0-2 or 3-5, and 6-8); only their
    // products in the upper triangle are summed, then mirrored. The sums are those of the
    // whole products in the same order: a product with a zero entry adds a zero, which leaves
    // a sum that starts at +0 as it is, and r[p] r[q] = r[q] r[p] exactly.
    double m[kDltColumns * kDltColumns] = {};
    for (int i = 0; i < count; i++) {
        const double x = (sourcePoints[i].x - source.cx) * source.scale;
        const double y = (sourcePoints[i].y - source.cy) * source.scale;
        const double u = (targetPoints[i].x - target.cx) * target.scale;
        const double v = (targetPoints[i].y - target.cy) * target.scale;
        const double rows[2][kDltColumns] = {{-x, -y, -1.0, 0.0, 0.0, 0.0, u * x, u * y, u},
                                             {0.0, 0.0, 0.0, -x, -y, -1.0, v * x, v * y, v}};
        for (int row = 0; row < 2; row++) {
            const double* r = rows[row];
            const int columns[kDltRowEntries] = {3 * row, 3 * row + 1, 3 * row + 2, 6, 7, 8};
            for (int a = 0; a < kDltRowEntries; a++) {
                const int p = columns[a];
                for (int b = a; b < kDltRowEntries; b++) {
                    const int q = columns[b];
                    m[p * kDltColumns + q] += r[p] * r[q];
                }
            }
        }
    }
    for (int p = 0; p < kDltColumns; p++) {
        for (int q = 0; q < p; q++) m[p * kDltColumns + q] = m[q * kDltColumns + p];
    }
    double h[kDltColumns];
    SmallestEigenvector(m, h);
    return Denormalise(h, source, target, result);
}

}  // namespace LinearAlgebra

namespace RANSAC {

int RequiredHypotheses(int inliers, int n, int sampleSize, double failureProbability) {
    constexpr int kNever = std::numeric_limits<int>::max();
    if (inliers <= 0 || n <= 0) return kNever;
    if (inliers >= n) return 1;
    // p = w^sampleSize, the chance that one sample holds inliers only.
    const double w = static_cast<double>(inliers) / n;
    double p = 1.0;
    for (int i = 0; i < sampleSize; i++) p *= w;
    const double miss = 1.0 - p;  // one sample with an outlier
    if (!(miss < 1.0)) return kNever;
    if (!(failureProbability < 1.0)) return 1;
    // The least N with miss^N <= failureProbability, by binary lifting over the powers
    // miss^(2^k): only multiplications, so the count is the same everywhere (a logarithm
    // from the C library could round differently and move the stop by one hypothesis).
    constexpr int kBits = 31;
    double powers[kBits];
    powers[0] = miss;
    for (int k = 1; k < kBits; k++) powers[k] = powers[k - 1] * powers[k - 1];
    double accumulated = 1.0;
    long long below = 0;  // the largest N with miss^N > failureProbability
    for (int k = kBits - 1; k >= 0; k--) {
        if (accumulated * powers[k] > failureProbability) {
            accumulated *= powers[k];
            below += 1LL << k;
        }
    }
    return below + 1 >= kNever ? kNever : static_cast<int>(below + 1);
}

bool RefineModel(const CValueArray<Vec2fPair>* matches, CValueArray<Vec2fPair>* result,
                 float maxError, const Mat3f& start, bool affineOnly, Mat3f* homography) {
    const int n = matches->count;
    int startCount = 0;
    for (int k = 0; k < n; k++) startCount += IsInlier(start, matches->data[k], maxError) ? 1 : 0;
    if (startCount == 0) {
        result->count = 0;
        return false;
    }
    // Local optimisation: the model's inliers are refitted by least squares, and the refit
    // replaces the model while it keeps at least as many matches within maxError. A fit to all
    // inliers is steadier than the exact fit to four of them, and its inliers can include
    // matches the four-point map just missed.
    const std::vector<Vec2fPair> all(matches->data, matches->data + n);
    std::vector<Vec2f> sources;
    std::vector<Vec2f> targets;
    auto collectInliers = [&](const Mat3f& model, float bound) {
        sources.clear();
        targets.clear();
        for (const Vec2fPair& pair : all) {
            if (!IsInlier(model, pair, bound)) continue;
            sources.push_back(pair.p2);
            targets.push_back(pair.p1);
        }
        return static_cast<int>(sources.size());
    };
    Mat3f model = start;
    int modelCount = startCount;
    // A round whose inliers are those of the round before would fit the same model again, as
    // would every later one: the loop stops there with the same result.
    std::vector<Vec2f> previousSources;
    std::vector<Vec2f> previousTargets;
    const auto samePoints = [](const std::vector<Vec2f>& a, const std::vector<Vec2f>& b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec2f)) == 0);
    };
    for (int round = 0; round < kRefinementRounds; round++) {
        Mat3f refit;
        const int inliers = collectInliers(model, maxError);
        if (round > 0 && samePoints(sources, previousSources) &&
            samePoints(targets, previousTargets)) {
            break;
        }
        previousSources = sources;
        previousTargets = targets;
        if (inliers < kSampleSize ||
            !(affineOnly ? FitAffine(sources.data(), targets.data(), inliers, &refit)
                         : LinearAlgebra::DetermineHomography(sources.data(), targets.data(),
                                                              inliers, &refit))) {
            break;
        }
        int refitCount = 0;
        for (const Vec2fPair& pair : all) refitCount += IsInlier(refit, pair, maxError) ? 1 : 0;
        if (refitCount < modelCount) break;
        model = refit;
        modelCount = refitCount;
    }

    // The kept matches are the model's inliers in input order; a copy of the input was taken,
    // so filtering in place is safe.
    result->count = 0;
    for (const Vec2fPair& pair : all) {
        if (!IsInlier(model, pair, maxError)) continue;
        if (result == matches) {
            result->data[result->count++] = pair;
        } else {
            result->AddElement(pair);
        }
    }
    if (homography != nullptr) {
        Mat3f fitted = model;
        int kept = collectInliers(model, maxError * kFinalFitBoundShare);
        if (kept < kFinalFitLeastMatches) kept = collectInliers(model, maxError);
        if (affineOnly) {
            if (kept < kSampleSize || !FitAffine(sources.data(), targets.data(), kept, &fitted)) {
                fitted = model;
            }
        } else if (kept < kSampleSize || !LinearAlgebra::DetermineHomography(
                                             sources.data(), targets.data(), kept, &fitted)) {
            fitted = model;
        } else {
            Mat3f affine;
            if (FitAffine(sources.data(), targets.data(), kept, &affine) &&
                !PerspectiveIsSignificant(
                    SquaredErrorSum(affine, sources.data(), targets.data(), kept),
                    SquaredErrorSum(fitted, sources.data(), targets.data(), kept), kept)) {
                fitted = affine;
            }
        }
        *homography = fitted;
    }
    return true;
}

bool RANSACHomography(const CValueArray<Vec2fPair>* matches, CValueArray<Vec2fPair>* result,
                      float maxError, int iterations, bool adaptive, Mat3f* homography) {
    const int n = matches->count;
    if (n < kSampleSize) {
        Diagnostics::Print(
            "error: at least 4 match candidates must be provided for "
            "RANSAC::RANSACHomography (%i provided)\n",
            n);
        return false;
    }

    int bestCount = 0;
    Mat3f best{};
    int limit = iterations;
    for (int iteration = 0; iteration < limit; iteration++) {
        int index[kSampleSize];
        for (int s = 0; s < kSampleSize; s++) {
            bool repeated = true;
            while (repeated) {
                index[s] = Random::Draw() % n;
                repeated = false;
                for (int t = 0; t < s; t++) repeated = repeated || index[t] == index[s];
            }
        }
        Vec2f sources[kSampleSize];
        Vec2f targets[kSampleSize];
        for (int s = 0; s < kSampleSize; s++) {
            sources[s] = matches->data[index[s]].p2;
            targets[s] = matches->data[index[s]].p1;
        }
        Mat3f H;
        if (!LinearAlgebra::DetermineHomographyFromFour(sources, targets, &H)) continue;

        int count = 0;
        for (int k = 0; k < n; k++) {
            if (IsInlier(H, matches->data[k], maxError)) count++;
        }
        if (count > bestCount) {
            bestCount = count;
            best = H;
            if (adaptive) {
                const int required =
                    RequiredHypotheses(count, n, kSampleSize, kAdaptiveFailureProbability);
                if (required < limit) limit = required;
            }
        }
    }

    if (bestCount == 0) {
        result->count = 0;
        return true;
    }
    RefineModel(matches, result, maxError, best, false, homography);
    return true;
}

}  // namespace RANSAC
