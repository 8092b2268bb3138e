#pragma once

class CDynamicArray;
class CPixelImage;

// Turns an image into a list of feature entries.
class CFeatureCalculatorInterface {
public:
    virtual ~CFeatureCalculatorInterface() = default;

    // Appends the features of image to features, each added with the given deleteWithArray
    // flag, and returns features->GetSize() (including entries that were there before), or -1
    // when the image cannot be processed.
    virtual int CalculateFeatures(const CPixelImage* image, CDynamicArray* features,
                                  bool deleteWithArray) = 0;
};
