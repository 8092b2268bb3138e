#pragma once

// The parameters of a recognition pass with their defaults, the one place where these values
// are written: the demo starts its sliders from them and the matcher its options.
struct RecognitionParameters {
    float qualityThreshold = 0.01f;     // Harris quality threshold handed to the calculator
    float matchingThreshold = 0.5f;     // a match counts when its squared distance is below this
    int kdTreeLeaves = 70;              // bound on the kd-tree leaves visited per query
    float ransacMaxErrorPixels = 5.0f;  // RANSAC: largest distance of a consistent match
    int ransacIterations = 500;         // RANSAC: number of hypotheses drawn
};
