#pragma once

#include "features/FeatureEntry.h"

// A HarrisSIFT feature: a Harris corner described by a 128-value SIFT-style descriptor.
class CSIFTFeatureEntry : public CFeatureEntry {
public:
    static constexpr int kDimension = 128;
    static constexpr int kType = 0;

    // Feature at (x, y) full-image pixels, angle in degrees, level scale; point3d (0, 0, 0).
    // The 128 descriptor values are left uninitialised for the descriptor calculation.
    CSIFTFeatureEntry(float x, float y, float angle, float scale);
    CSIFTFeatureEntry(const CSIFTFeatureEntry& other) = default;
    CSIFTFeatureEntry& operator=(const CSIFTFeatureEntry&) = delete;
    ~CSIFTFeatureEntry() override = default;

    // 1 - the dot product of both descriptors, summed in single precision in index order:
    // 1 minus the cosine of their angle for unit-length descriptors. Only the values both
    // entries have are compared; an element that is no feature entry gives 1.
    float Distance(const CDynamicArrayElement* other) const override;
    int GetType() const override { return kType; }
    // Copy with deleteWithArray true, owned by the caller.
    CFeatureEntry* Clone() const override;
};
