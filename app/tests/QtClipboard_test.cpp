// Page pictures put on Qt's clipboard through the platform's clipboard.

#include "app/QtClipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace qz::app {
namespace {

TEST(QtClipboard, HoldsThePictureWithItsSizeAndColours) {
    platform::Bitmap picture(3, 2, platform::TPixelFormat::pf24bit);
    // Column 0 gets the bytes 255, 0, 0 and columns 1 and 2 get 0, 0, 255 on both rows. The checks
    // below expect these to read back as red and blue, so the first byte of each pixel must come
    // out as red and the third as blue.
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            uint8_t* p = picture.ScanLine(y) + x * 3;
            p[0] = x == 0 ? 255 : 0;
            p[1] = 0;
            p[2] = x == 0 ? 0 : 255;
        }
    }
    QtClipboard clipboard;
    platform::SetClipboard(&clipboard);
    platform::RequireClipboard().SetBitmap(picture);
    // The registration is cleared before the local clipboard goes out of scope.
    platform::SetClipboard(nullptr);
    // The picture is read back through Qt's own clipboard, not the platform seam, so the check
    // sees what the platform clipboard actually holds.
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    EXPECT_EQ(image.pixelColor(0, 1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(2, 0), QColor(0, 0, 255));
}

}  // namespace
}  // namespace qz::app
