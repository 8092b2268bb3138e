// Test double of the optional accelerator library, built as libQVA.so in a folder of its own.
// It exports only six of the fifty entry names: the first and the last of the table, two from
// the middle and two of the entries the system calls. Every entry answers with a value of its
// own, so a test can tell that each slot was bound to the right function. ConvertImage always
// declines, so a program that loads this double still runs its own conversion.

class CPixelImage;

extern "C" {

int GaussianSmooth3x3() { return 1001; }

int Canny() { return 1011; }

int PixelSum() { return 1044; }

int ConvertImage(const CPixelImage* /*input*/, CPixelImage* /*output*/, bool /*fast*/) { return 0; }

// Zero is success for this entry: the nearest row is always row 7 at squared distance 0.25.
int NearestNeighbor_ClassifyGPU(const float* /*query*/, int /*dimension*/, int* index,
                                float* distance) {
    *index = 7;
    *distance = 0.25f;
    return 0;
}

int NearestNeighbor_CleanupGPU() { return 1050; }

}  // extern "C"
