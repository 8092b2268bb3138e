#include "image/Drawing.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// Drawing primitives.
//
// Lines are stepped one pixel at a time along their longer axis with a running float
// coordinate on the other axis, from the rounded first end point to the rounded second one
// (a thin line only where its position along that axis is inside the image, see ThinLine).
// Circles are drawn row by row (and, for outlines and rings, column by column too): row y of a
// circle of radius R around (cx, cy) spans cx +- sqrt(R^2 - (cy - y)^2). Antialiasing blends
// the pixels at the ends of each span with the fractional part of the span's end. Thick lines
// and rings stamp filled discs. All arithmetic is single precision.

namespace {

using Byte = unsigned char;

// Float-to-int conversions are clamped to +-2^29: far outside any image, and small enough that
// coordinates plus an arm, a span or a loop step cannot overflow an int. NaN maps to the lower
// limit, so it is discarded like any other pixel outside the image.
constexpr float kCoordinateLimit = 536870912.0f;  // 2^29

int ToInt(float value) {
    if (!(value > -kCoordinateLimit)) return -static_cast<int>(kCoordinateLimit);
    if (value > kCoordinateLimit) return static_cast<int>(kCoordinateLimit);
    return static_cast<int>(value);
}

// Below this distance in both axes the two end points of a line count as one point.
constexpr float kSamePointDistance = 0.01f;
constexpr int kFilled = -1;
constexpr int kOutline = 1;

bool Inside(const CPixelImage* image, int x, int y) {
    return x >= 0 && x < image->width && y >= 0 && y < image->height;
}

size_t PixelIndex(const CPixelImage* image, int x, int y) {
    return static_cast<size_t>(y) * static_cast<size_t>(image->width) + static_cast<size_t>(x);
}

size_t PlaneSize(const CPixelImage* image) {
    return static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
}

// The three byte addresses of pixel (x, y) of a colour image.
void ColourBytes(CPixelImage* image, int x, int y, Byte** red, Byte** green, Byte** blue) {
    const size_t pixel = PixelIndex(image, x, y);
    if (image->type == ImageType::RGB24) {
        *red = image->pixels + 3 * pixel;
        *green = *red + 1;
        *blue = *red + 2;
    } else {
        const size_t plane = PlaneSize(image);
        *red = image->pixels + pixel;
        *green = *red + plane;
        *blue = *green + plane;
    }
}

bool IsColour(ImageType type) { return type == ImageType::RGB24 || type == ImageType::RGB24Planar; }

Byte Blend(int colour, int old, float alpha) {
    return static_cast<Byte>(
        ToInt(alpha * static_cast<float>(colour) + (1.0f - alpha) * static_cast<float>(old)));
}

// Visits every row (or column) k from trunc(centre - radius) to trunc(centre + radius) that
// the circle crosses, with the half-length s = sqrt(radius^2 - (centre - k)^2) of its chord
// there.
template <typename Visit>
void ForEachChord(float centre, float radius, Visit visit) {
    const float radiusSquared = radius * radius;
    for (int k = ToInt(centre - radius); k <= ToInt(centre + radius); ++k) {
        const float d = centre - static_cast<float>(k);
        const float q = radiusSquared - d * d;
        if (q < 0.0f) continue;
        visit(k, std::sqrt(q));
    }
}

void FilledCircle(CPixelImage* image, float cx, float cy, float radius, int r, int g, int b) {
    ForEachChord(cy, radius, [&](int y, float s) {
        const int xe = ToInt(std::floor(cx + s));
        for (int x = ToInt(std::ceil(cx - s)); x <= xe; ++x)
            Drawing::SetPixel(image, x, y, r, g, b);
    });
}

// The pixels at the two ends of the chord from centre - s to centre + s, and the fraction of
// each that the chord covers.
struct ChordEnds {
    int first;
    int last;
    float firstCover;
    float lastCover;
};

ChordEnds EndsOf(float centre, float s) {
    const float low = centre - s;
    const float high = centre + s;
    const float firstPixel = std::ceil(low);
    const float lastPixel = std::floor(high);
    return {ToInt(firstPixel), ToInt(lastPixel), firstPixel - low, high - lastPixel};
}

void FilledCircleAntialiased(CPixelImage* image, float cx, float cy, float radius, int r, int g,
                             int b) {
    ForEachChord(cy, radius, [&](int y, float s) {
        const ChordEnds ends = EndsOf(cx, s);
        Drawing::BlendPixel(image, ends.first, y, r, g, b, ends.firstCover);
        for (int x = ends.first + 1; x < ends.last; ++x) Drawing::SetPixel(image, x, y, r, g, b);
        Drawing::BlendPixel(image, ends.last, y, r, g, b, ends.lastCover);
    });
}

void Outline(CPixelImage* image, float cx, float cy, float radius, int r, int g, int b) {
    ForEachChord(cy, radius, [&](int y, float s) {
        Drawing::SetPixel(image, ToInt(std::ceil(cx - s)), y, r, g, b);
        Drawing::SetPixel(image, ToInt(std::floor(cx + s)), y, r, g, b);
    });
    ForEachChord(cx, radius, [&](int x, float s) {
        Drawing::SetPixel(image, x, ToInt(std::ceil(cy - s)), r, g, b);
        Drawing::SetPixel(image, x, ToInt(std::floor(cy + s)), r, g, b);
    });
}

void OutlineAntialiased(CPixelImage* image, float cx, float cy, float radius, int r, int g, int b) {
    ForEachChord(cy, radius, [&](int y, float s) {
        const ChordEnds ends = EndsOf(cx, s);
        Drawing::BlendPixel(image, ends.first - 1, y, r, g, b, ends.firstCover);
        Drawing::BlendPixel(image, ends.first, y, r, g, b, 1.0f - ends.firstCover);
        Drawing::BlendPixel(image, ends.last, y, r, g, b, 1.0f - ends.lastCover);
        Drawing::BlendPixel(image, ends.last + 1, y, r, g, b, ends.lastCover);
    });
    ForEachChord(cx, radius, [&](int x, float s) {
        const ChordEnds ends = EndsOf(cy, s);
        Drawing::BlendPixel(image, x, ends.first - 1, r, g, b, ends.firstCover);
        Drawing::BlendPixel(image, x, ends.first, r, g, b, 1.0f - ends.firstCover);
        Drawing::BlendPixel(image, x, ends.last, r, g, b, 1.0f - ends.lastCover);
        Drawing::BlendPixel(image, x, ends.last + 1, r, g, b, ends.lastCover);
    });
}

// A ring: filled discs of diameter thickness stamped along the circle, first at the upper and
// lower point of every column, then at the left and right point of every row. Antialiased
// rings stamp antialiased discs at whole-pixel centres.
void Ring(CPixelImage* image, float cx, float cy, float radius, int r, int g, int b, int thickness,
          bool antialiased) {
    const float half = static_cast<float>(thickness) * 0.5f;
    ForEachChord(cx, radius, [&](int x, float s) {
        const float column = static_cast<float>(x);
        if (antialiased) {
            FilledCircleAntialiased(image, column, std::floor(cy + s), half, r, g, b);
            FilledCircleAntialiased(image, column, std::floor(cy - s), half, r, g, b);
        } else {
            FilledCircle(image, column, cy + s, half, r, g, b);
            FilledCircle(image, column, cy - s, half, r, g, b);
        }
    });
    ForEachChord(cy, radius, [&](int y, float s) {
        const float row = static_cast<float>(y);
        if (antialiased) {
            FilledCircleAntialiased(image, std::floor(cx + s), row, half, r, g, b);
            FilledCircleAntialiased(image, std::floor(cx - s), row, half, r, g, b);
        } else {
            FilledCircle(image, cx + s, row, half, r, g, b);
            FilledCircle(image, cx - s, row, half, r, g, b);
        }
    });
}

// One step of a line: a pixel, or a filled disc centred on the pixel row or column.
void PlotLineStep(CPixelImage* image, int x, int y, float exactCoordinate, bool alongX, int r,
                  int g, int b, int thickness) {
    if (thickness == 1) {
        Drawing::SetPixel(image, x, y, r, g, b);
        return;
    }
    const float radius = static_cast<float>(thickness) * 0.5f;
    const float centre = std::floor(exactCoordinate);
    if (alongX) {
        FilledCircle(image, static_cast<float>(x), centre, radius, r, g, b);
    } else {
        FilledCircle(image, centre, static_cast<float>(y), radius, r, g, b);
    }
}

// A line of thickness 1 stepped as DrawLine's loops step it: at step k = 0 .. steps - 1 the
// position along the longer axis is start + k * direction and the other coordinate is "exact"
// after k additions of increment (x -= m is x += -m bit for bit). Only the steps whose position
// lies inside the image can set a pixel: before the first of them the steps only advance the
// other coordinate, after the last the position only moves further away, so they are not taken.
template <typename Plot>
void ThinLine(int start, int end, bool increasing, float exact, float m, int extent, Plot plot) {
    // In 64 bits: the clamped ends are at most 2^30 apart, and so is the image.
    const int64_t steps =
        increasing ? static_cast<int64_t>(end) - start + 1 : static_cast<int64_t>(start) - end + 1;
    const int64_t enter = increasing ? -static_cast<int64_t>(start) : start - (extent - 1);
    const int64_t leave = increasing ? extent - 1 - static_cast<int64_t>(start) : start;
    const int64_t first = enter > 0 ? enter : 0;
    const int64_t last = leave < steps - 1 ? leave : steps - 1;
    const float increment = increasing ? m : -m;
    for (int64_t k = 0; k < first; k++) exact += increment;
    const int direction = increasing ? 1 : -1;
    int position = static_cast<int>(start + first * direction);
    for (int64_t k = first; k <= last; k++) {
        plot(position, ToInt(exact));
        position += direction;
        exact += increment;
    }
}

// ThinLine into image: pixels of an RGB24 image written directly (the layout is known), any
// other through SetPixel.
void ThinLine(CPixelImage* image, int start, int end, bool increasing, float exact, float m,
              bool alongX, int r, int g, int b) {
    const int extent = alongX ? image->width : image->height;
    if (image->type == ImageType::RGB24) {
        const unsigned across = static_cast<unsigned>(alongX ? image->height : image->width);
        const size_t along = alongX ? 3 : 3 * static_cast<size_t>(image->width);
        const size_t other = alongX ? 3 * static_cast<size_t>(image->width) : 3;
        Byte* const pixels = image->pixels;
        ThinLine(start, end, increasing, exact, m, extent, [&](int position, int coordinate) {
            if (static_cast<unsigned>(coordinate) >= across) return;
            Byte* pixel = pixels + static_cast<size_t>(position) * along +
                          static_cast<size_t>(coordinate) * other;
            pixel[0] = static_cast<Byte>(r);
            pixel[1] = static_cast<Byte>(g);
            pixel[2] = static_cast<Byte>(b);
        });
    } else if (alongX) {
        ThinLine(start, end, increasing, exact, m, extent,
                 [&](int x, int y) { Drawing::SetPixel(image, x, y, r, g, b); });
    } else {
        ThinLine(start, end, increasing, exact, m, extent,
                 [&](int y, int x) { Drawing::SetPixel(image, x, y, r, g, b); });
    }
}

}  // namespace

namespace Drawing {

void SetPixel(CPixelImage* image, int x, int y, int r, int g, int b) {
    if (!Inside(image, x, y)) return;
    if (image->type == ImageType::Gray8) {
        image->pixels[PixelIndex(image, x, y)] = static_cast<Byte>((r + 2 * g + b) >> 2);
    } else if (IsColour(image->type)) {
        Byte *red, *green, *blue;
        ColourBytes(image, x, y, &red, &green, &blue);
        *red = static_cast<Byte>(r);
        *green = static_cast<Byte>(g);
        *blue = static_cast<Byte>(b);
    }
}

void BlendPixel(CPixelImage* image, int x, int y, int r, int g, int b, float alpha) {
    if (!Inside(image, x, y)) return;
    if (image->type == ImageType::Gray8) {
        Byte* pixel = image->pixels + PixelIndex(image, x, y);
        *pixel = Blend((r + 2 * g + b + 1) >> 2, *pixel, alpha);
    } else if (IsColour(image->type)) {
        Byte *red, *green, *blue;
        ColourBytes(image, x, y, &red, &green, &blue);
        const int oldRed = *red, oldGreen = *green, oldBlue = *blue;
        *red = Blend(r, oldRed, alpha);
        *green = Blend(g, oldGreen, alpha);
        *blue = Blend(b, oldBlue, alpha);
    }
}

void DrawPoint(CPixelImage* image, const Vec2f& p, int r, int g, int b) {
    SetPixel(image, ToInt(p.x + 0.5f), ToInt(p.y + 0.5f), r, g, b);
}

void DrawCross(CPixelImage* image, const Vec2f& p, int size, int r, int g, int b) {
    const int cx = ToInt(p.x + 0.5f);
    const int cy = ToInt(p.y + 0.5f);
    const int half = size / 2;
    if (image->type == ImageType::RGB24 && half >= 0 && cx >= half && cy >= half &&
        cx < image->width - half && cy < image->height - half) {
        // Inside the image: the pixels written directly.
        const size_t row = 3 * static_cast<size_t>(image->width);
        Byte* const centre = image->pixels + 3 * PixelIndex(image, cx, cy);
        for (int k = -half; k <= half; ++k) {
            Byte* across = centre + 3 * k;
            Byte* down = centre + static_cast<ptrdiff_t>(k) * static_cast<ptrdiff_t>(row);
            across[0] = down[0] = static_cast<Byte>(r);
            across[1] = down[1] = static_cast<Byte>(g);
            across[2] = down[2] = static_cast<Byte>(b);
        }
        return;
    }
    for (int k = -half; k <= half; ++k) {
        SetPixel(image, cx + k, cy, r, g, b);
        SetPixel(image, cx, cy + k, r, g, b);
    }
}

void DrawLine(CPixelImage* image, const Vec2f& p1, const Vec2f& p2, int r, int g, int b,
              int thickness) {
    const float dx = p1.x - p2.x;
    const float dy = p1.y - p2.y;
    if (std::fabs(dx) < kSamePointDistance && std::fabs(dy) < kSamePointDistance) {
        if (thickness == 1) {
            DrawPoint(image, p1, r, g, b);
        } else {
            FilledCircle(image, p1.x, p1.y, static_cast<float>(thickness) * 0.5f, r, g, b);
        }
        return;
    }
    if (thickness == 1) {
        const bool alongX = std::fabs(dy) < std::fabs(dx);
        const float m = alongX ? dy / dx : dx / dy;
        const float from = alongX ? p1.x : p1.y;
        const float to = alongX ? p2.x : p2.y;
        ThinLine(image, ToInt(from + 0.5f), ToInt(to + 0.5f), to > from,
                 (alongX ? p1.y : p1.x) + 0.5f, m, alongX, r, g, b);
        return;
    }
    if (std::fabs(dy) < std::fabs(dx)) {
        const float m = dy / dx;
        const int start = ToInt(p1.x + 0.5f);
        const int end = ToInt(p2.x + 0.5f);
        float v = p1.y + 0.5f;
        if (p2.x > p1.x) {
            for (int x = start; x <= end; ++x, v += m) {
                PlotLineStep(image, x, ToInt(v), v, true, r, g, b, thickness);
            }
        } else {
            for (int x = start; x >= end; --x, v -= m) {
                PlotLineStep(image, x, ToInt(v), v, true, r, g, b, thickness);
            }
        }
    } else {
        const float m = dx / dy;
        const int start = ToInt(p1.y + 0.5f);
        const int end = ToInt(p2.y + 0.5f);
        float u = p1.x + 0.5f;
        if (p2.y > p1.y) {
            for (int y = start; y <= end; ++y, u += m) {
                PlotLineStep(image, ToInt(u), y, u, false, r, g, b, thickness);
            }
        } else {
            for (int y = start; y >= end; --y, u -= m) {
                PlotLineStep(image, ToInt(u), y, u, false, r, g, b, thickness);
            }
        }
    }
}

void DrawCircle(CPixelImage* image, const Vec2f& centre, float radius, int r, int g, int b,
                int thickness, bool antialiased) {
    DrawCircle(image, centre.x, centre.y, radius, r, g, b, thickness, antialiased);
}

void DrawCircle(CPixelImage* image, float centreX, float centreY, float radius, int r, int g, int b,
                int thickness, bool antialiased) {
    if (thickness == kFilled) {
        if (antialiased) {
            FilledCircleAntialiased(image, centreX, centreY, radius, r, g, b);
        } else {
            FilledCircle(image, centreX, centreY, radius, r, g, b);
        }
    } else if (thickness == kOutline) {
        if (antialiased) {
            OutlineAntialiased(image, centreX, centreY, radius, r, g, b);
        } else {
            Outline(image, centreX, centreY, radius, r, g, b);
        }
    } else {
        Ring(image, centreX, centreY, radius, r, g, b, thickness, antialiased);
    }
}

}  // namespace Drawing
