#pragma once
// The images the window draws itself, pixel by pixel: the application icon and the flags.

#include <string_view>

#include <QImage>

#include "core/constants.hpp"

namespace zorvik {

// Square icon of size x size pixels: a card with a rising line of points on the accent colour,
// framed two pixels wide.
QImage create_app_icon_image(int size = STARTUP_ICON_SIZE);

// The flag of a language code: "de", "es", anything else the English one; one-pixel grey frame.
QImage make_flag_image(std::string_view code, int width = 24, int height = 16);

}  // namespace zorvik
