/*
 * Checks how an image pane converts images of several layouts into a 32-bit buffer, keeps a saved
 * copy beside it and draws a selection's outline. The fixture shows a window with one 32 x 32
 * pane; tests hand images to the window and compare single pixels of the buffer, the saved copy
 * and the painted picture. Posted mouse events start and end selections. The outline gets into the
 * buffer by painting, so tests paint after a drag before they look for it there.
 */
#include "GuiTestSupport.h"
#include "QtTestEvents.h"
#include "gui/qt6/QtImagePane.h"
#include "gui/qt6/QtMainWindow.h"
#include "image/PixelImage.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// The outline's colour as PixelOf returns it, with the top byte set.
constexpr uint32_t kBlue = 0xff0000ffu;

// Builds the word that PixelOf is compared with: Rgb(200, 200, 200) is 0xffc8c8c8. Values must lie
// in 0..255, or they run into the neighbouring channel.
uint32_t Rgb(int red, int green, int blue) {
    return 0xff000000u | (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) |
           static_cast<uint32_t>(blue);
}

// Works only on images with 32 bits per pixel and checks no bounds. Setting the top byte leaves
// just the three colours to be compared.
uint32_t PixelOf(const QImage& image, int x, int y) {
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y))[x] | 0xff000000u;
}

// The picture painted by the pane's paint event, as 0xffRRGGBB words.
QImage Painted(CQtImagePane* pane) {
    return pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class QtImagePaneTest : public testing::Test {
protected:
    void SetUp() override {
        window.reset(new CQtMainWindow(0, 0, 200, 200, "Panes"));
        // record is the toolkit's handle, which SetImage takes; pane is the Qt widget behind it,
        // which receives the mouse events and is deleted with the window.
        record = window->CreateImagePane(0, 0, 32, 32, nullptr);
        pane = window->ImagePane(record);
        window->ShowWidget(nullptr);
    }
    void TearDown() override {
        window.reset();
        PumpAll();
    }

    // Leaves the button down, so the selection is still in progress afterwards; Release ends it.
    void Drag(int fromX, int fromY, int toX, int toY) {
        PostMouse(pane, QEvent::MouseButtonPress, Qt::LeftButton, {fromX, fromY}, Qt::LeftButton);
        PostMouse(pane, QEvent::MouseMove, Qt::NoButton, {toX, toY}, Qt::LeftButton);
        PumpAll();
    }
    void Release(int x, int y) {
        PostMouse(pane, QEvent::MouseButtonRelease, Qt::LeftButton, {x, y}, Qt::NoButton);
        PumpAll();
    }

    std::unique_ptr<CQtMainWindow> window;
    Widget* record = nullptr;
    CQtImagePane* pane = nullptr;
};

TEST_F(QtImagePaneTest, OneGrayPixelIsReplicated) {
    CPixelImage image(1, 1, ImageType::Gray8);
    image.pixels[0] = 200;
    ASSERT_TRUE(window->SetImage(record, &image));
    ASSERT_EQ(pane->Buffer().size(), QSize(1, 1));
    EXPECT_EQ(pane->Buffer().format(), QImage::Format_RGB32);
    const unsigned char* bytes = pane->Buffer().constBits();
    // 0xffRRGGBB in memory: blue, green, red, then the unused byte.
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[1], 200);
    EXPECT_EQ(bytes[2], 200);
    // The image has one pixel, so 4 bytes are the whole picture.
    EXPECT_EQ(std::memcmp(pane->Buffer().constBits(), pane->SavedCopy().constBits(), 4), 0);
    EXPECT_EQ(PixelOf(Painted(pane), 0, 0), Rgb(200, 200, 200));
}

TEST_F(QtImagePaneTest, ColoursKeepTheirPlaceWithTheTopRowAtTheTop) {
    CPixelImage image(2, 2, ImageType::RGB24);
    // Three bytes per pixel and no padding between rows: pixel (x, y) starts at byte 3 * (2 * y +
    // x), so (1, 1) starts at byte 9 and is 10, 20, 30.
    const unsigned char pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    std::memcpy(image.pixels, pixels, sizeof(pixels));
    ASSERT_TRUE(window->SetImage(record, &image));
    const QImage& buffer = pane->Buffer();
    EXPECT_EQ(PixelOf(buffer, 0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(PixelOf(buffer, 1, 0), Rgb(0, 255, 0));
    EXPECT_EQ(PixelOf(buffer, 0, 1), Rgb(0, 0, 255));
    EXPECT_EQ(PixelOf(buffer, 1, 1), Rgb(10, 20, 30));
    const unsigned char* first = buffer.constScanLine(0);
    // Red is stored as 0, 0, 255, since blue comes first in memory.
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(first[2], 255);
    const QImage painted = Painted(pane);
    EXPECT_EQ(PixelOf(painted, 0, 0), Rgb(255, 0, 0));
    EXPECT_EQ(PixelOf(painted, 1, 1), Rgb(10, 20, 30));
}

TEST_F(QtImagePaneTest, PlanarImagesAreGatheredFromTheirPlanes) {
    CPixelImage image(2, 2, ImageType::RGB24Planar);
    // Red plane, green plane, blue plane.
    const unsigned char planes[] = {1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24};
    std::memcpy(image.pixels, planes, sizeof(planes));
    ASSERT_TRUE(window->SetImage(record, &image));
    // Pixel (x, y) takes byte 2 * y + x of every plane: (0, 1) takes index 2, which holds 3, 13
    // and 23.
    EXPECT_EQ(PixelOf(pane->Buffer(), 0, 0), Rgb(1, 11, 21));
    EXPECT_EQ(PixelOf(pane->Buffer(), 1, 0), Rgb(2, 12, 22));
    EXPECT_EQ(PixelOf(pane->Buffer(), 0, 1), Rgb(3, 13, 23));
    EXPECT_EQ(PixelOf(pane->Buffer(), 1, 1), Rgb(4, 14, 24));
}

TEST_F(QtImagePaneTest, SameSizeReusesTheBufferAndAnotherSizeReplacesIt) {
    CPixelImage first(8, 6, ImageType::Gray8);
    // 48 is 8 * 6 pixels of one byte; the RGB24 image below needs 3 bytes for each, which makes
    // 144.
    std::memset(first.pixels, 10, 48);
    ASSERT_TRUE(window->SetImage(record, &first));
    const uchar* bits = pane->Buffer().constBits();
    CPixelImage second(8, 6, ImageType::RGB24);
    std::memset(second.pixels, 20, 144);
    ASSERT_TRUE(window->SetImage(record, &second));
    // The image type changed but the size did not, and the converted pixels take 32 bits either
    // way, so the same memory must serve again.
    EXPECT_EQ(pane->Buffer().constBits(), bits);
    EXPECT_EQ(PixelOf(pane->Buffer(), 7, 5), Rgb(20, 20, 20));
    CPixelImage third(3, 4, ImageType::Gray8);
    std::memset(third.pixels, 30, 12);
    ASSERT_TRUE(window->SetImage(record, &third));
    EXPECT_EQ(pane->Buffer().size(), QSize(3, 4));
    EXPECT_EQ(pane->ImageWidth(), 3);
    EXPECT_EQ(pane->ImageHeight(), 4);
    // Inside refers to the 3 x 4 image and not to the 32 x 32 pane: x runs over 0..2 and y over
    // 0..3.
    EXPECT_TRUE(pane->IsInside(2, 3));
    EXPECT_FALSE(pane->IsInside(3, 3));
    EXPECT_FALSE(pane->IsInside(-1, 0));
}

TEST_F(QtImagePaneTest, SettingAnImageRemovesAnOutlineFromTheBuffer) {
    CPixelImage image(10, 10, ImageType::Gray8);
    std::memset(image.pixels, 100, 100);
    ASSERT_TRUE(window->SetImage(record, &image));
    // The selection starts at (2, 3), a corner of the outline, which is why that pixel is looked
    // at below.
    Drag(2, 3, 6, 8);
    Painted(pane);
    EXPECT_EQ(PixelOf(pane->Buffer(), 2, 3), kBlue);
    std::memset(image.pixels, 50, 100);
    ASSERT_TRUE(window->SetImage(record, &image));
    // Read without painting again, because the button is still down and another paint could draw
    // the outline anew.
    EXPECT_EQ(PixelOf(pane->Buffer(), 2, 3), Rgb(50, 50, 50));
}

// A pane holds one converted image: the buffer shares the saved copy's pixels except while a
// selection's outline is drawn into it, and the saved copy stays clean meanwhile.
TEST_F(QtImagePaneTest, TheBufferHasPixelsOfItsOwnOnlyWhileAnOutlineIsShown) {
    CPixelImage image(10, 10, ImageType::Gray8);
    std::memset(image.pixels, 100, 100);
    ASSERT_TRUE(window->SetImage(record, &image));
    // Equal addresses prove that the two images share their pixels. constBits is needed for this:
    // bits() would detach a shared QImage and give it a copy of its own.
    EXPECT_EQ(pane->Buffer().constBits(), pane->SavedCopy().constBits());
    Drag(2, 3, 6, 8);
    Painted(pane);
    EXPECT_NE(pane->Buffer().constBits(), pane->SavedCopy().constBits());
    EXPECT_EQ(PixelOf(pane->Buffer(), 2, 3), kBlue);
    EXPECT_EQ(PixelOf(pane->SavedCopy(), 2, 3), Rgb(100, 100, 100));
    // A later paint of the same selection starts from the clean image again.
    PostMouse(pane, QEvent::MouseMove, Qt::NoButton, {4, 5}, Qt::LeftButton);
    PumpAll();
    const QImage painted = Painted(pane);
    // The selection now ends at (4, 5), so (5, 7) lies outside it and must show the image's gray,
    // with nothing left of the larger rectangle.
    EXPECT_EQ(PixelOf(painted, 5, 7), Rgb(100, 100, 100));
    EXPECT_EQ(PixelOf(painted, 2, 3), kBlue);
    Release(4, 5);
    // The release ends the selection, and the buffer goes back to sharing the saved copy's pixels.
    EXPECT_EQ(pane->Buffer().constBits(), pane->SavedCopy().constBits());
    EXPECT_EQ(PixelOf(Painted(pane), 2, 3), Rgb(100, 100, 100));
}

TEST_F(QtImagePaneTest, ImageIsPaintedUnscaledAtTheTopLeft) {
    CPixelImage image(4, 4, ImageType::Gray8);
    for (int i = 0; i < 16; ++i) {
        image.pixels[i] = static_cast<unsigned char>(i * 10);
    }
    ASSERT_TRUE(window->SetImage(record, &image));
    const QImage painted = Painted(pane);
    EXPECT_EQ(painted.size(), QSize(32, 32));
    for (int i = 0; i < 16; ++i) {
        // Index i is column i % 4 of row i / 4: i = 6 is pixel (2, 1) with gray 60.
        EXPECT_EQ(PixelOf(painted, i % 4, i / 4), Rgb(i * 10, i * 10, i * 10));
    }
}

// A size the window system cannot give a buffer is reported once: a message box on every pass
// of the demo's loop would come back faster than the user can close the window.
TEST_F(QtImagePaneTest, BufferThatCannotBeMadeIsReportedOnce) {
    CMessageRecorder recorder;
    // Over 2^31 bytes per row, which no image buffer takes; the pixels are never read.
    unsigned char pixel = 0;
    // At 4 bytes per pixel a row would take 2,400,000,000 bytes, more than 2^31 = 2,147,483,648.
    CPixelImage image(600000000, 1, ImageType::Gray8, true);
    image.pixels = &pixel;
    EXPECT_FALSE(window->SetImage(record, &image));
    window->SetImage(record, &image);
    window->SetImage(record, &image);
    ASSERT_EQ(CMessageRecorder::Messages().size(), 1u);
    EXPECT_EQ(CMessageRecorder::Messages()[0].text, "Couldn't create DIB.");
    EXPECT_TRUE(pane->Buffer().isNull());
    // A size that works afterwards is shown as ever.
    CPixelImage small(2, 2, ImageType::Gray8);
    std::memset(small.pixels, 50, 4);
    EXPECT_TRUE(window->SetImage(record, &small));
    EXPECT_EQ(PixelOf(pane->Buffer(), 1, 1), Rgb(50, 50, 50));
    // Takes the address of the local variable out of the image before the image's destructor runs.
    image.pixels = nullptr;
}

// A size without pixels is refused and leaves the pane without an image, whereas an image that is
// empty altogether is accepted and gives a null buffer.
TEST_F(QtImagePaneTest, ImageWithoutPixelsIsRejected) {
    CPixelImage image(4, 4, ImageType::Gray8, true);
    EXPECT_FALSE(window->SetImage(record, &image));
    EXPECT_EQ(pane->ImageWidth(), 0);
    CPixelImage empty;
    EXPECT_TRUE(window->SetImage(record, &empty));
    EXPECT_TRUE(pane->Buffer().isNull());
}

}  // namespace
