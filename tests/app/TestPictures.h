#pragma once

#include <string>
#include <vector>

// Picture fixtures made by the tests themselves: a BMP writer and a few synthetic scenes.
namespace TestPictures {

// An interleaved R, G, B picture, rows top-down.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Writes picture as an uncompressed bottom-up 24-bit BMP. False when the file cannot be
// written.
bool WriteBmp24(const std::string& path, const RgbPicture& picture);

// A picture of one colour.
RgbPicture Uniform(int width, int height, unsigned char r, unsigned char g, unsigned char b);

// A mid-gray background carrying a reproducible pattern of dark and bright rectangles
// (corners everywhere), from a fixed seed.
RgbPicture Blocks(int width, int height, unsigned seed);

// A fresh empty folder under the test's temporary folder.
std::string MakeTemporaryFolder();

}  // namespace TestPictures
