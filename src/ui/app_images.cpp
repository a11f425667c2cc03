/*
 * Paints small images by writing pixels of an RGB32 image directly, without a painter. Each image
 * is built from filled rectangles laid down from back to front, so a later fill overwrites an
 * earlier one and the order of calls is part of the picture. Requested sizes below one pixel are
 * raised to one, and the frame goes on last so that nothing covers it.
 */
#include "ui/app_images.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <QColor>

namespace zorvik {

namespace {

// Fills the pixels from (x1, y1) up to but not including (x2, y2); coordinates are cut toward zero
// and clipped to the image.
void fill_rect(QImage& image, double x1, double y1, double x2, double y2, const QColor& color) {
    // An inverted or fully clipped rectangle gives an empty loop range and paints nothing.
    const int left = std::max(0, static_cast<int>(x1));
    const int top = std::max(0, static_cast<int>(y1));
    const int right = std::min(image.width(), static_cast<int>(x2));
    const int bottom = std::min(image.height(), static_cast<int>(y2));
    const QRgb rgb = color.rgb();
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) image.setPixel(x, y, rgb);
}

// The border grows inward from the edges; the corners are painted twice in the same colour.
void frame(QImage& image, int thickness, const QColor& color) {
    const int w = image.width();
    const int h = image.height();
    fill_rect(image, 0, 0, w, thickness, color);
    fill_rect(image, 0, h - thickness, w, h, color);
    fill_rect(image, 0, 0, thickness, h, color);
    fill_rect(image, w - thickness, 0, w, h, color);
}

}  // namespace

QImage create_app_icon_image(int size) {
    const int s = std::max(1, size);
    QImage image(s, s, QImage::Format_RGB32);
    const QColor accent("#2f6d9b");
    fill_rect(image, 0, 0, s, s, accent);

    // Size 64 gives a border of 6, so the card covers pixels 6 to 57. At size 8 or less the
    // minimum of 4 leaves no room for a card.
    const int p = std::max(4, s / 10);
    fill_rect(image, p, p, s - p, s - p, QColor("#f7fbff"));

    // Fractions of the size with y counted downward, so falling y values make the line rise.
    constexpr std::array<std::pair<double, double>, 5> fractions = {
        {{0.18, 0.68}, {0.34, 0.52}, {0.48, 0.58}, {0.63, 0.34}, {0.82, 0.24}}};
    std::array<std::pair<double, double>, 5> points{};
    for (std::size_t k = 0; k < fractions.size(); ++k)
        points[k] = {s * fractions[k].first, s * fractions[k].second};

    const int point_r = std::max(2, s / 18);
    for (const auto& [x, y] : points) fill_rect(image, x - point_r, y - point_r, x + point_r, y + point_r, accent);

    const int line_r = std::max(1, s / 28);
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto [x1, y1] = points[k];
        const auto [x2, y2] = points[k + 1];
        // One step per pixel of the longer direction leaves no holes in the line; the minimum of 1
        // avoids dividing by zero when two points of a tiny icon nearly coincide.
        const int n = std::max({std::abs(static_cast<int>(x2 - x1)), std::abs(static_cast<int>(y2 - y1)), 1});
        for (int i = 0; i <= n; ++i) {
            const double x = x1 + (x2 - x1) * i / n;
            const double y = y1 + (y2 - y1) * i / n;
            fill_rect(image, x - line_r, y - line_r, x + line_r + 1, y + line_r + 1, accent);
        }
    }

    frame(image, 2, QColor("#245a81"));
    return image;
}

QImage make_flag_image(std::string_view code, int width, int height) {
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    QImage image(w, h, QImage::Format_RGB32);
    if (code == "de") {
        // The last stripe takes the rounding remainder: a height of 16 gives 5, 5 and 6 rows.
        const int s = h / 3;
        fill_rect(image, 0, 0, w, s, QColor("#000000"));
        fill_rect(image, 0, s, w, 2 * s, QColor("#dd0000"));
        fill_rect(image, 0, 2 * s, w, h, QColor("#ffce00"));
    } else if (code == "es") {
        // A height of 16 gives stripes of 4, 8 and 4 rows.
        const int t = std::max(3, h / 4);
        const int b = h - t;
        fill_rect(image, 0, 0, w, t, QColor("#aa151b"));
        fill_rect(image, 0, t, w, b, QColor("#f1bf00"));
        fill_rect(image, 0, b, w, h, QColor("#aa151b"));
    } else {
        const QColor white("#ffffff");
        const QColor red("#c8102e");
        fill_rect(image, 0, 0, w, h, QColor("#012169"));
        fill_rect(image, w / 2 - 3, 0, w / 2 + 3, h, white);
        fill_rect(image, 0, h / 2 - 3, w, h / 2 + 3, white);
        // Four red pixels over six white ones leave a white edge one pixel wide on both sides.
        fill_rect(image, w / 2 - 2, 0, w / 2 + 2, h, red);
        fill_rect(image, 0, h / 2 - 2, w, h / 2 + 2, red);
        for (int i = -2; i <= 2; ++i) {
            const int o = std::max(0, i);
            fill_rect(image, o, 0, std::min(w, o + 2), h, white);
            fill_rect(image, w - o - 2, 0, w - o, h, white);
        }
        for (int i = -1; i <= 1; ++i)
            fill_rect(image, std::max(0, w / 2 + i - 1), 0, std::min(w, w / 2 + i + 1), h, red);
    }
    frame(image, 1, QColor("#808080"));
    return image;
}

}  // namespace zorvik
