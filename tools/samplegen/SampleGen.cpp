// Draws the demo's two sample pictures and records the pose that relates them.
//
// training_image.bmp: one planar "poster" on a plain background. The poster is a collage of
// overlapping random shapes (polygons, stars, ellipses, rings, thick strokes) in colours of
// widely spread brightness, lines of random text-like glyphs and patches of coarse random
// blocks. Every element is placed and coloured at random, so the neighbourhood of each corner
// looks different from every other one (no regular pattern that matches itself elsewhere).
//
// scene_left.bmp: the same poster under a known affine pose on a cluttered background with a
// little noise. Each scene pixel is mapped back into the training picture with the inverse
// pose; where it lands on the poster, the colour is sampled bilinearly from the training
// picture, elsewhere the clutter shows.
//
// Coordinates: pixel (x, y) has its centre at (x, y), x to the right, y downward. The pose maps
// training pixel coordinates to scene pixel coordinates:
//   x' = a11 x + a12 y + a13,  y' = a21 x + a22 y + a23.
//
// Everything random comes from std::mt19937 with a fixed seed, turned into numbers by integer
// arithmetic of our own (the standard distributions differ between libraries), so the output
// is the same on every run.
//
// Usage: harrissift-samplegen OUTPUT_FOLDER
// writes OUTPUT_FOLDER/training_image.bmp, OUTPUT_FOLDER/scene_left.bmp and
// OUTPUT_FOLDER/scene_pose.txt (one line: a11 a12 a13 a21 a22 a23).

#include "image/BmpWriter.h"
#include "image/PixelImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The poster in training pixel coordinates (inclusive pixel bounds).
constexpr int kPosterLeft = 50;
constexpr int kPosterTop = 40;
constexpr int kPosterRight = 589;
constexpr int kPosterBottom = 439;
// Dark frame around the poster, in pixels.
constexpr int kFrameWidth = 5;

// Pose of the poster in the scene: rotation, scale, and where the poster centre goes.
constexpr double kPi = 3.14159265358979323846;
constexpr double kRotationDegrees = 15.0;
constexpr double kScale = 0.84;
constexpr double kSceneCentreX = 326.0;
constexpr double kSceneCentreY = 238.0;

constexpr unsigned kTrainingSeed = 20240611u;
constexpr unsigned kSceneSeed = 77003u;

// Sub-samples per pixel side when shapes are drawn (4 x 4 = 16 coverage samples), so that
// slanted edges are smooth rather than staircases full of spurious corners.
constexpr int kSubSamples = 4;

constexpr unsigned char kPaperGray = 238;
constexpr unsigned char kBackgroundGray = 128;
constexpr unsigned char kFrameGray = 25;

// Scene noise: sum of kNoiseTerms uniform integers in [-kNoiseStep, kNoiseStep] per channel.
constexpr int kNoiseTerms = 3;
constexpr int kNoiseStep = 2;

struct Rgb {
    unsigned char r, g, b;
};

struct Point {
    double x, y;
};

// An 8-bit RGB picture, rows top-down, interleaved R, G, B.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    Picture(int w, int h, Rgb fill) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = fill.r;
            rgb[i + 1] = fill.g;
            rgb[i + 2] = fill.b;
        }
    }
    unsigned char* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const unsigned char* At(int x, int y) const {
        return &rgb[(static_cast<size_t>(y) * width + x) * 3];
    }
};

// Deterministic random numbers from the raw 32-bit output of std::mt19937.
class Random {
public:
    explicit Random(unsigned seed) : engine(seed) {}
    // Integer uniformly in [lo, hi].
    int Int(int lo, int hi) {
        const uint32_t span = static_cast<uint32_t>(hi - lo) + 1u;
        return lo + static_cast<int>(static_cast<uint32_t>(engine()) % span);
    }
    // Real number in [lo, hi).
    double Real(double lo, double hi) {
        return lo +
               (hi - lo) * (static_cast<double>(static_cast<uint32_t>(engine())) / 4294967296.0);
    }

private:
    std::mt19937 engine;
};

// A colour whose brightness is drawn from the full range, so neighbouring shapes usually
// differ strongly in gray as well as in hue (the recogniser works on gray images).
Rgb RandomColour(Random& random) {
    const int level = random.Int(0, 7) * 32 + random.Int(0, 31);
    auto channel = [&](int spread) {
        const int v = level + random.Int(-spread, spread);
        return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    return Rgb{channel(90), channel(90), channel(90)};
}

// Blends a colour into the picture with the given coverage in [0, 1].
void Blend(Picture& picture, int x, int y, Rgb colour, double coverage) {
    unsigned char* p = picture.At(x, y);
    const unsigned char c[3] = {colour.r, colour.g, colour.b};
    for (int k = 0; k < 3; ++k) {
        p[k] = static_cast<unsigned char>(std::lround(p[k] * (1.0 - coverage) + c[k] * coverage));
    }
}

// Fills a shape given by an inside test over a pixel box, clipped to [clipLeft, clipRight] x
// [clipTop, clipBottom], with anti-aliased edges from sub-pixel coverage.
void FillShape(Picture& picture, const std::function<bool(double, double)>& inside, double minX,
               double minY, double maxX, double maxY, Rgb colour, int clipLeft, int clipTop,
               int clipRight, int clipBottom) {
    const int x0 = std::max(clipLeft, static_cast<int>(std::floor(minX)) - 1);
    const int y0 = std::max(clipTop, static_cast<int>(std::floor(minY)) - 1);
    const int x1 = std::min(clipRight, static_cast<int>(std::ceil(maxX)) + 1);
    const int y1 = std::min(clipBottom, static_cast<int>(std::ceil(maxY)) + 1);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSubSamples; ++sy) {
                for (int sx = 0; sx < kSubSamples; ++sx) {
                    const double px = x - 0.5 + (sx + 0.5) / kSubSamples;
                    const double py = y - 0.5 + (sy + 0.5) / kSubSamples;
                    hits += inside(px, py) ? 1 : 0;
                }
            }
            if (hits > 0) {
                Blend(picture, x, y, colour,
                      static_cast<double>(hits) / (kSubSamples * kSubSamples));
            }
        }
    }
}

// Even-odd point-in-polygon test.
bool InsidePolygon(const std::vector<Point>& polygon, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

struct Clip {
    int left, top, right, bottom;
};

void FillPolygon(Picture& picture, const std::vector<Point>& polygon, Rgb colour, Clip clip) {
    double minX = polygon[0].x, maxX = polygon[0].x, minY = polygon[0].y, maxY = polygon[0].y;
    for (const Point& p : polygon) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    FillShape(
        picture, [&](double x, double y) { return InsidePolygon(polygon, x, y); }, minX, minY, maxX,
        maxY, colour, clip.left, clip.top, clip.right, clip.bottom);
}

// Ellipse (or ring when innerRatio > 0) with semi-axes a, b rotated by angle radians.
void FillEllipse(Picture& picture, Point centre, double a, double b, double angle,
                 double innerRatio, Rgb colour, Clip clip) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double r = std::max(a, b);
    FillShape(
        picture,
        [&](double x, double y) {
            const double dx = x - centre.x, dy = y - centre.y;
            const double u = (c * dx + s * dy) / a, v = (-s * dx + c * dy) / b;
            const double d = u * u + v * v;
            return d <= 1.0 && d >= innerRatio * innerRatio;
        },
        centre.x - r, centre.y - r, centre.x + r, centre.y + r, colour, clip.left, clip.top,
        clip.right, clip.bottom);
}

// A random irregular polygon (convex-ish or star) around a centre.
std::vector<Point> RandomPolygon(Random& random, Point centre, double radius) {
    const bool star = random.Int(0, 3) == 0;
    const int corners = star ? random.Int(5, 7) * 2 : random.Int(3, 6);
    const double phase = random.Real(0.0, 2.0 * kPi);
    std::vector<Point> polygon;
    for (int i = 0; i < corners; ++i) {
        const double angle =
            phase + 2.0 * kPi * (i + random.Real(-0.25, 0.25)) / static_cast<double>(corners);
        double r = radius * random.Real(0.6, 1.0);
        if (star && i % 2 == 1) {
            r *= random.Real(0.35, 0.55);
        }
        polygon.push_back(Point{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
    }
    return polygon;
}

// A thick straight stroke from a to b.
std::vector<Point> Stroke(Point a, Point b, double thickness) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double nx = -dy / length * thickness * 0.5, ny = dx / length * thickness * 0.5;
    return {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
}

// One random shape of the given size class at a random place inside the clip box.
void DrawRandomShape(Picture& picture, Random& random, Clip clip, double minRadius,
                     double maxRadius) {
    const Point centre{random.Real(clip.left, clip.right), random.Real(clip.top, clip.bottom)};
    const double radius = random.Real(minRadius, maxRadius);
    const Rgb colour = RandomColour(random);
    switch (random.Int(0, 4)) {
        case 0:
        case 1:
            FillPolygon(picture, RandomPolygon(random, centre, radius), colour, clip);
            break;
        case 2:
            FillEllipse(picture, centre, radius, radius * random.Real(0.4, 1.0),
                        random.Real(0.0, kPi), 0.0, colour, clip);
            break;
        case 3:
            FillEllipse(picture, centre, radius, radius * random.Real(0.6, 1.0),
                        random.Real(0.0, kPi), random.Real(0.4, 0.7), colour, clip);
            break;
        default: {
            const double angle = random.Real(0.0, kPi);
            const Point a{centre.x - radius * std::cos(angle), centre.y - radius * std::sin(angle)};
            const Point b{centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
            FillPolygon(picture, Stroke(a, b, random.Real(3.0, 8.0)), colour, clip);
            break;
        }
    }
}

// A text-like glyph: a random 4 x 6 pattern of cells with at least a few cells set, each cell
// cellSize pixels, drawn at (x, y) (top-left).
void DrawGlyph(Picture& picture, Random& random, int x, int y, int cellSize, Rgb ink) {
    constexpr int kGlyphColumns = 4;
    constexpr int kGlyphRows = 6;
    for (int row = 0; row < kGlyphRows; ++row) {
        for (int column = 0; column < kGlyphColumns; ++column) {
            if (random.Int(0, 99) < 45) {
                for (int dy = 0; dy < cellSize; ++dy) {
                    for (int dx = 0; dx < cellSize; ++dx) {
                        unsigned char* p =
                            picture.At(x + column * cellSize + dx, y + row * cellSize + dy);
                        p[0] = ink.r;
                        p[1] = ink.g;
                        p[2] = ink.b;
                    }
                }
            }
        }
    }
}

// A line of glyphs on a light strip, from x to maxX.
void DrawTextLine(Picture& picture, Random& random, int x, int y, int maxX, int cellSize) {
    const int glyphWidth = 4 * cellSize;
    const int glyphHeight = 6 * cellSize;
    const Rgb paper{250, 248, 240};
    const Rgb ink = random.Int(0, 1) == 0 ? Rgb{10, 10, 20} : Rgb{120, 10, 10};
    for (int py = y - 2; py < y + glyphHeight + 2; ++py) {
        for (int px = x - 2; px <= maxX + 2; ++px) {
            unsigned char* p = picture.At(px, py);
            p[0] = paper.r;
            p[1] = paper.g;
            p[2] = paper.b;
        }
    }
    int cursor = x;
    while (cursor + glyphWidth <= maxX) {
        DrawGlyph(picture, random, cursor, y, cellSize, ink);
        cursor += glyphWidth + cellSize + (random.Int(0, 5) == 0 ? 3 * cellSize : 0);
    }
}

// A patch of coarse random blocks, blockSize pixels square.
void DrawBlockPatch(Picture& picture, Random& random, int x, int y, int columns, int rows,
                    int blockSize) {
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const unsigned char v =
                static_cast<unsigned char>(random.Int(0, 1) * 215 + random.Int(0, 40));
            for (int dy = 0; dy < blockSize; ++dy) {
                for (int dx = 0; dx < blockSize; ++dx) {
                    unsigned char* p =
                        picture.At(x + column * blockSize + dx, y + row * blockSize + dy);
                    p[0] = p[1] = p[2] = v;
                }
            }
        }
    }
}

Picture DrawTraining() {
    Picture picture(kWidth, kHeight, Rgb{kBackgroundGray, kBackgroundGray, kBackgroundGray});
    Random random(kTrainingSeed);
    for (int y = kPosterTop; y <= kPosterBottom; ++y) {
        for (int x = kPosterLeft; x <= kPosterRight; ++x) {
            const bool frame = x < kPosterLeft + kFrameWidth || x > kPosterRight - kFrameWidth ||
                               y < kPosterTop + kFrameWidth || y > kPosterBottom - kFrameWidth;
            const unsigned char v = frame ? kFrameGray : kPaperGray;
            unsigned char* p = picture.At(x, y);
            p[0] = p[1] = p[2] = v;
        }
    }
    const Clip inner{kPosterLeft + kFrameWidth, kPosterTop + kFrameWidth,
                     kPosterRight - kFrameWidth, kPosterBottom - kFrameWidth};

    // Collage: large shapes first, then ever smaller ones on top.
    constexpr int kLargeShapes = 30;
    constexpr int kMediumShapes = 100;
    constexpr int kSmallShapes = 170;
    for (int i = 0; i < kLargeShapes; ++i) DrawRandomShape(picture, random, inner, 30.0, 60.0);
    for (int i = 0; i < kMediumShapes; ++i) DrawRandomShape(picture, random, inner, 12.0, 28.0);
    for (int i = 0; i < kSmallShapes; ++i) DrawRandomShape(picture, random, inner, 5.0, 11.0);

    // Text-like lines in three blocks.
    constexpr int kCellSize = 3;
    const int textLines[][3] = {{70, 60, 300},   {70, 84, 270},   {70, 108, 290}, {340, 370, 570},
                                {340, 394, 555}, {340, 418, 520}, {330, 200, 560}};
    for (const auto& line : textLines) {
        DrawTextLine(picture, random, line[0], line[1], line[2], kCellSize);
    }

    // Patches of coarse random blocks.
    constexpr int kBlockSize = 5;
    DrawBlockPatch(picture, random, 90, 300, 12, 10, kBlockSize);
    DrawBlockPatch(picture, random, 470, 70, 14, 9, kBlockSize);
    DrawBlockPatch(picture, random, 240, 250, 8, 8, kBlockSize);
    return picture;
}

// Bilinear sample of the training picture at (x, y), clamped to the poster.
Rgb SampleBilinear(const Picture& picture, double x, double y) {
    x = std::min(std::max(x, static_cast<double>(kPosterLeft)), static_cast<double>(kPosterRight));
    y = std::min(std::max(y, static_cast<double>(kPosterTop)), static_cast<double>(kPosterBottom));
    const int x0 = std::min(static_cast<int>(std::floor(x)), kPosterRight - 1);
    const int y0 = std::min(static_cast<int>(std::floor(y)), kPosterBottom - 1);
    const double fx = x - x0, fy = y - y0;
    const unsigned char* p00 = picture.At(x0, y0);
    const unsigned char* p10 = picture.At(x0 + 1, y0);
    const unsigned char* p01 = picture.At(x0, y0 + 1);
    const unsigned char* p11 = picture.At(x0 + 1, y0 + 1);
    unsigned char out[3];
    for (int k = 0; k < 3; ++k) {
        const double top = p00[k] * (1.0 - fx) + p10[k] * fx;
        const double bottom = p01[k] * (1.0 - fx) + p11[k] * fx;
        out[k] = static_cast<unsigned char>(std::lround(top * (1.0 - fy) + bottom * fy));
    }
    return Rgb{out[0], out[1], out[2]};
}

struct Pose {
    double a11, a12, a13, a21, a22, a23;
};

Pose ScenePose() {
    const double angle = kRotationDegrees * kPi / 180.0;
    const double c = kScale * std::cos(angle), s = kScale * std::sin(angle);
    const double cx = 0.5 * (kPosterLeft + kPosterRight), cy = 0.5 * (kPosterTop + kPosterBottom);
    // The poster centre goes to the scene centre.
    return Pose{c, -s, kSceneCentreX - (c * cx - s * cy), s, c, kSceneCentreY - (s * cx + c * cy)};
}

Picture DrawScene(const Picture& training, const Pose& pose) {
    Picture picture(kWidth, kHeight, Rgb{0, 0, 0});
    Random random(kSceneSeed);
    // Background: a soft diagonal brightness ramp, then clutter over the whole frame.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            unsigned char* p = picture.At(x, y);
            p[0] = static_cast<unsigned char>(90 + (x + y) * 60 / (kWidth + kHeight));
            p[1] = static_cast<unsigned char>(110 + (x - y + kHeight) * 40 / (kWidth + kHeight));
            p[2] = static_cast<unsigned char>(100 + y * 50 / kHeight);
        }
    }
    const Clip frame{0, 0, kWidth - 1, kHeight - 1};
    constexpr int kClutterLarge = 25;
    constexpr int kClutterSmall = 120;
    for (int i = 0; i < kClutterLarge; ++i) DrawRandomShape(picture, random, frame, 25.0, 60.0);
    for (int i = 0; i < kClutterSmall; ++i) DrawRandomShape(picture, random, frame, 5.0, 20.0);

    // The poster, mapped back into the training picture pixel by pixel.
    const double det = pose.a11 * pose.a22 - pose.a12 * pose.a21;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - pose.a13, dy = y - pose.a23;
            const double tx = (pose.a22 * dx - pose.a12 * dy) / det;
            const double ty = (-pose.a21 * dx + pose.a11 * dy) / det;
            if (tx >= kPosterLeft - 0.5 && tx <= kPosterRight + 0.5 && ty >= kPosterTop - 0.5 &&
                ty <= kPosterBottom + 0.5) {
                const Rgb c = SampleBilinear(training, tx, ty);
                unsigned char* p = picture.At(x, y);
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            }
        }
    }

    // A little sensor noise.
    for (unsigned char& v : picture.rgb) {
        int n = 0;
        for (int k = 0; k < kNoiseTerms; ++k) n += random.Int(-kNoiseStep, kNoiseStep);
        const int value = v + n;
        v = static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
    }
    return picture;
}

// Writes a 24-bit uncompressed bottom-up BMP. Returns false if the file cannot be written.
bool WriteBmp(const std::string& fileName, const Picture& picture) {
    CPixelImage image(picture.width, picture.height, ImageType::RGB24);
    std::memcpy(image.pixels, picture.rgb.data(), picture.rgb.size());
    return BmpWriter::Save(fileName.c_str(), &image);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: harrissift-samplegen OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const Picture training = DrawTraining();
    const Pose pose = ScenePose();
    const Picture scene = DrawScene(training, pose);
    if (!WriteBmp(folder + "/training_image.bmp", training) ||
        !WriteBmp(folder + "/scene_left.bmp", scene)) {
        std::printf("cannot write the pictures into %s\n", folder.c_str());
        return 1;
    }
    FILE* file = std::fopen((folder + "/scene_pose.txt").c_str(), "w");
    if (file == nullptr) {
        std::printf("cannot write %s/scene_pose.txt\n", folder.c_str());
        return 1;
    }
    std::fprintf(file, "%.9f %.9f %.9f %.9f %.9f %.9f\n", pose.a11, pose.a12, pose.a13, pose.a21,
                 pose.a22, pose.a23);
    if (std::fclose(file) != 0) return 1;
    std::printf("%.9f %.9f %.9f %.9f %.9f %.9f\n", pose.a11, pose.a12, pose.a13, pose.a21, pose.a22,
                pose.a23);
    return 0;
}
