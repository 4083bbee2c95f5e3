/*
 * Puts a platform bitmap on the desktop clipboard: it is converted to 24-bit pixels and its rows
 * are copied into a Qt RGB image.
 */
#include "app/QtClipboard.h"

#include <QClipboard>
#include <algorithm>
#include <QGuiApplication>
#include <QImage>

namespace qz::app {

void QtClipboard::SetBitmap(const platform::Bitmap& picture) {
    const platform::Bitmap rgb = picture.Converted(platform::TPixelFormat::pf24bit);
    QImage image(rgb.GetWidth(), rgb.GetHeight(), QImage::Format_RGB888);
    for (int32_t row = 0; row < rgb.GetHeight(); ++row) {
        // Copied row by row, as each image row may be padded past the pixels.
        const auto bytes = static_cast<size_t>(rgb.GetRowBytes());
        std::copy_n(rgb.ScanLine(row), bytes, image.scanLine(row));
    }
    QGuiApplication::clipboard()->setImage(image);
}

}  // namespace qz::app
