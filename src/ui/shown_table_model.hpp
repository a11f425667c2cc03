#pragma once
// The table tab's rows for a QTableView: the shown table's cell texts made once, a display order
// that the heading sort permutes, and headings and alignments by column position.

#include <cstddef>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "core/view/table_view.hpp"

namespace zorvik {

class ShownTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The table's cells as _format_cell texts, in built order; headings as built.
    void set_table(const ShownTable& table, std::vector<Qt::Alignment> alignments);
    void clear();

    void set_heading(std::size_t column, const QString& text);
    void set_alignment(std::size_t column, Qt::Alignment alignment);
    Qt::Alignment alignment(std::size_t column) const;
    // The texts a column shows, in display order.
    std::vector<std::optional<std::string>> column_texts(std::size_t column) const;
    // Rows in display order; `order` is a permutation of the display positions.
    void reorder(const std::vector<std::size_t>& order);
    // The built row shown at a display position.
    std::size_t built_row(std::size_t display_row) const { return order_.at(display_row); }
    QString text(std::size_t display_row, std::size_t column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<QString> headings_;
    std::vector<Qt::Alignment> alignments_;
    std::vector<std::vector<QString>> texts_;  // by column, in built row order
    std::vector<std::size_t> order_;           // display row -> built row
};

}  // namespace zorvik
