/*
 * Measures a font once and then turns dialog units into whole pixels. An average width of 7 and a
 * height of 16 give units of 1.75 and 2 pixels, so x(40) is 70 and y(8) is 16.
 */
#include "ui/qt/DialogUnits.h"

#include <QFontMetricsF>
#include <cmath>

namespace {

// The average character width is measured over the alphabet, as the dialog templates'
// original toolkit does.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr double kAlphabetLength = 52.0;
constexpr double kUnitsPerCharWidth = 4.0;
constexpr double kUnitsPerCharHeight = 8.0;

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const double averageWidth =
        std::round(metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)) / kAlphabetLength);
    unitWidth_ = averageWidth / kUnitsPerCharWidth;
    unitHeight_ = std::round(metrics.height()) / kUnitsPerCharHeight;
}

int DialogUnits::x(int units) const {
    return static_cast<int>(std::lround(units * unitWidth_));
}

int DialogUnits::y(int units) const {
    return static_cast<int>(std::lround(units * unitHeight_));
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
    // Width is rounded apart from left, so equal widths stay equal wherever they start; at 1.75
    // pixels a unit, x(3) + x(3) is 10 but x(6) is 11.
    return QRect(x(left), y(top), x(width), y(height));
}

QSize DialogUnits::size(int width, int height) const {
    return QSize(x(width), y(height));
}
