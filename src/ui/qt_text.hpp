#pragma once
// Our texts are UTF-8 std::strings; Qt wants QString.

#include <string_view>

#include <QPointer>
#include <QString>

namespace zorvik {

inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the text of a widget that may not be built (or may be gone).
template <class W>
void set_text_if(const QPointer<W>& widget, const QString& text) {
    if (widget) widget->setText(text);
}

}  // namespace zorvik
