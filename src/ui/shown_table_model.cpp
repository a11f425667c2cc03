/*
 * Keeps a table as ready cell texts and shows it through a separate row order, so sorting moves
 * row numbers and leaves the texts alone. set_table fills texts, headings and alignments and
 * starts with the rows as built; reorder then permutes order_, through which text, and with it
 * data, finds the built row. A changed heading or alignment is announced to the view by a signal,
 * a new or emptied table by a model reset.
 */
#include "ui/shown_table_model.hpp"

#include <numeric>

#include "ui/qt_text.hpp"

namespace zorvik {

void ShownTableModel::set_table(const ShownTable& table, std::vector<Qt::Alignment> alignments) {
    beginResetModel();
    headings_.clear();
    texts_.clear();
    for (const std::string& heading : table.headings) headings_.push_back(qs(heading));
    for (const std::vector<Cell>& column : table.columns) {
        std::vector<QString>& out = texts_.emplace_back();
        out.reserve(column.size());
        for (const Cell& cell : column) out.push_back(qs(_format_cell(cell)));
    }
    alignments_ = std::move(alignments);
    // A short alignment list is filled up with left and a longer one is cut, so each heading has
    // an entry.
    alignments_.resize(headings_.size(), Qt::AlignLeft);
    order_.resize(table.num_rows());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    endResetModel();
}

void ShownTableModel::clear() {
    beginResetModel();
    headings_.clear();
    alignments_.clear();
    texts_.clear();
    order_.clear();
    endResetModel();
}

void ShownTableModel::set_heading(std::size_t column, const QString& text) {
    if (column >= headings_.size()) return;
    headings_[column] = text;
    emit headerDataChanged(Qt::Horizontal, static_cast<int>(column), static_cast<int>(column));
}

void ShownTableModel::set_alignment(std::size_t column, Qt::Alignment alignment) {
    if (column >= alignments_.size()) return;
    alignments_[column] = alignment;
    // An empty table is skipped because its last row would be -1, which makes no valid index.
    if (!order_.empty())
        emit dataChanged(index(0, static_cast<int>(column)),
                         index(static_cast<int>(order_.size()) - 1, static_cast<int>(column)));
}

Qt::Alignment ShownTableModel::alignment(std::size_t column) const {
    return column < alignments_.size() ? alignments_[column] : Qt::AlignLeft;
}

std::vector<std::optional<std::string>> ShownTableModel::column_texts(std::size_t column) const {
    std::vector<std::optional<std::string>> out;
    if (column >= texts_.size()) return out;
    out.reserve(order_.size());
    for (const std::size_t row : order_) out.emplace_back(texts_[column][row].toStdString());
    return out;
}

void ShownTableModel::reorder(const std::vector<std::size_t>& order) {
    if (order.size() != order_.size()) return;
    // The new order is complete before the views hear of it, so a position out of range throws
    // from at() and leaves the model as it was. Positions count displayed rows: with order_ {2, 0,
    // 1}, an order of {1, 2, 0} gives {0, 1, 2}.
    std::vector<std::size_t> next;
    next.reserve(order.size());
    for (const std::size_t position : order) next.push_back(order_.at(position));
    emit layoutAboutToBeChanged();
    order_ = std::move(next);
    emit layoutChanged();
}

QString ShownTableModel::text(std::size_t display_row, std::size_t column) const {
    if (column >= texts_.size() || display_row >= order_.size()) return {};
    return texts_[column][order_[display_row]];
}

int ShownTableModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ShownTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant ShownTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    if (role == Qt::DisplayRole) return text(row, column);
    // The stored alignment gives the horizontal part; vertical centring is added here and in
    // headerData.
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(column) | Qt::AlignVCenter);
    return {};
}

QVariant ShownTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || static_cast<std::size_t>(section) >= headings_.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) return headings_[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignment(static_cast<std::size_t>(section)) | Qt::AlignVCenter);
    return {};
}

}  // namespace zorvik
