#include "features/SIFTFeatureEntry.h"

CSIFTFeatureEntry::CSIFTFeatureEntry(float x, float y, float angle_, float scale_)
    : CFeatureEntry(kDimension, x, y, angle_, scale_, Vec3f{0.0f, 0.0f, 0.0f}) {}

float CSIFTFeatureEntry::Distance(const CDynamicArrayElement* other) const {
    const CFeatureEntry* feature = dynamic_cast<const CFeatureEntry*>(other);
    if (feature == nullptr) return 1.0f;
    // Never read past the shorter of the two descriptors.
    const int n = dimension < feature->dimension ? dimension : feature->dimension;
    float sum = 0.0f;
    for (int i = 0; i < n; i++) sum += descriptor[i] * feature->descriptor[i];
    return 1.0f - sum;
}

CFeatureEntry* CSIFTFeatureEntry::Clone() const { return new CSIFTFeatureEntry(*this); }
