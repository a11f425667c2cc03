#include "product/launcher.hpp"

#include <QWidget>

namespace zorvik {

const std::vector<WindowClassEntry>& window_classes() {
    static const std::vector<WindowClassEntry> table = {};
    return table;
}

}  // namespace zorvik
