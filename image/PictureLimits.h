#pragma once

// The largest pictures the programs take from files: at most 32768 pixels per side and
// 8192 x 8192 pixels in all. They bound what a picture can make the recognition pass allocate
// (a few hundred bytes per pixel over the pyramid and the feature buffers), far above any
// camera or poster the demo is meant for.
namespace PictureLimits {

constexpr int kMaxSide = 32768;
constexpr long long kMaxPixels = 8192LL * 8192LL;

// True when 0 < width, height <= kMaxSide and width * height <= kMaxPixels.
constexpr bool IsWithin(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

}  // namespace PictureLimits
