/*
 * Checks the in-memory table: typed columns with missing cells, name lookup, and the operations
 * that copy, cut or join columns. Most tests build small columns, with a validity mask where 1
 * means present and 0 missing, apply one operation and compare the whole result. Equality ignores
 * what lies under a missing cell, so where such a cell matters it is read directly. Whole numbers
 * can be stored in narrower cells, and a shared template checks that each width behaves like the
 * 64-bit column.
 */
#include "core/table.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

// One column per kind, three rows each. Floats mark a missing cell by NaN, the other kinds by the
// mask or an empty optional.
Table sample_table() {
    Table t;
    t.append("f", Column::floats({1.5, std::nan(""), 3.0}));
    t.append("i", Column::ints({1, 2, 3}, {1, 0, 1}));
    t.append("b", Column::bools({1, 0, 1}, {1, 1, 0}));
    t.append("d", Column::datetimes({1000000, 2000000, 0}, {1, 1, 0}));
    t.append("s", Column::optional_texts({std::string("a"), std::string(""), std::nullopt}));
    return t;
}

TEST(Table, KindsKeepMissingValuesApart) {
    Table t = sample_table();
    EXPECT_EQ(t.num_rows(), 3u);
    EXPECT_EQ(t.column("f").count_present(), 2u);
    EXPECT_TRUE(t.column("i").is_missing(1));
    EXPECT_EQ(t.column("i").int_at(2), 3);
    // A missing whole number read as a floating value gives NaN, not the placeholder stored under
    // the mask.
    EXPECT_TRUE(std::isnan(t.column("i").number_at(1)));
    EXPECT_EQ(t.column("b").int_at(0), 1);
    EXPECT_FALSE(t.column("b").int_at(2).has_value());
    EXPECT_FALSE(t.column("d").is_missing(0));
    // A missing text is not an empty text.
    EXPECT_EQ(t.column("s").text_at(1), std::optional<std::string_view>(""));
    EXPECT_FALSE(t.column("s").text_at(2).has_value());
    EXPECT_EQ(t.column("s").count_present(), 2u);
}

TEST(Table, NamesStayUniqueAndLengthsEqual) {
    Table t = sample_table();
    EXPECT_THROW(t.append("f", Column::floats({1, 2, 3})), std::invalid_argument);
    // The table already has three rows, so a column of two is refused even though its name is new.
    EXPECT_THROW(t.append("g", Column::floats({1, 2})), std::invalid_argument);
    EXPECT_THROW(t.rename("f", "i"), std::invalid_argument);
    EXPECT_THROW(t.column("nope"), std::out_of_range);
}

TEST(Table, InsertSelectRenameDrop) {
    Table t = sample_table();
    t.insert(0, "Time_s", Column::floats({0, 1, 2}));
    // Inserts before the given position as it stands after the first insert, so "x" lands between
    // "f" and "i".
    t.insert(2, "x", Column::floats({7, 8, 9}));
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Time_s", "f", "x", "i", "b", "d", "s"}));
    t.rename("x", "y");
    t.drop("b");
    t.set("f", Column::floats({9, 9, 9}));  // replaced in place
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Time_s", "f", "y", "i", "d", "s"}));
    // The order of the request decides the order of the result, not the order in the source table.
    Table s = t.select({"s", "Time_s"});
    EXPECT_EQ(s.column_names(), (std::vector<std::string>{"s", "Time_s"}));
    EXPECT_EQ(s.num_rows(), 3u);
}

// Wide tables look names up through an index; it must follow every change of position.
TEST(Table, WideTablesFindEveryColumnAfterChanges) {
    Table t;
    // Each column has one row holding its own number, so a renamed column can still be recognised:
    // "seven" must read 7.
    for (int c = 0; c < 40; ++c) t.append("c" + std::to_string(c), Column::floats({double(c)}));
    // Inserting at the front moves every column by one, and the drop after it moves all those
    // behind "c5" back. A stale index would then point at a neighbour.
    t.insert(0, "front", Column::floats({-1}));
    t.drop("c5");
    t.rename("c7", "seven");
    EXPECT_THROW(t.append("c3", Column::floats({0})), std::invalid_argument);
    for (std::size_t k = 0; k < t.num_columns(); ++k) EXPECT_EQ(t.find(t.name(k)), k) << t.name(k);
    EXPECT_FALSE(t.has_column("c5"));
    EXPECT_FALSE(t.has_column("c7"));
    EXPECT_EQ(t.column("seven").number_at(0), 7.0);
    // Narrow again: found by scanning.
    while (t.num_columns() > 3) t.drop(t.name(1));
    // Dropping position 1 again and again keeps "front" and eats the columns from the left until
    // only the last two remain.
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"front", "c38", "c39"}));
    EXPECT_EQ(t.find("c39"), 2u);
    EXPECT_FALSE(t.find("c1").has_value());
}

TEST(Table, CopiesShareBuffersAndRowsCanBeTaken) {
    Table t = sample_table();
    Table copy = t;
    // Equal addresses show that copying a table does not copy its cells. Replacing a column in the
    // copy below must therefore leave the shared buffer alone.
    EXPECT_EQ(copy.column("f").f64().data(), t.column("f").f64().data());
    copy.set("f", Column::floats({0, 0, 0}));
    EXPECT_EQ(t.column("f").f64()[0], 1.5);  // the original is untouched

    // Rows come in the order asked for, so row 0 of the result is the old row 2, whose text is
    // missing.
    std::vector<std::size_t> rows = {2, 0};
    Table taken = t.take(rows);
    EXPECT_EQ(taken.num_rows(), 2u);
    EXPECT_FALSE(taken.column("s").text_at(0).has_value());
    EXPECT_EQ(taken.column("s").text_at(1), std::optional<std::string_view>("a"));
    EXPECT_TRUE(taken.column("i").is_present(0));
    EXPECT_FALSE(taken.column("i").has_validity_mask());  // rows 2 and 0 are both present
    // The second argument is an end row, and one past the table is cut to its length: 1 to 10
    // gives rows 1 and 2.
    Table sliced = t.slice(1, 10);
    EXPECT_EQ(sliced.num_rows(), 2u);
    EXPECT_EQ(sliced, t.take(std::vector<std::size_t>{1, 2}));
}

TEST(Table, EqualityComparesValuesNotMissingPlaceholders) {
    EXPECT_EQ(Column::floats({1, std::nan("")}), Column::floats({1, std::nan("")}));
    // The left side stores a 1 under its missing cell, and the right side has no value there at
    // all. They must still be equal.
    EXPECT_EQ(Column::ints({5, 1}, {1, 0}), Column::optional_ints({5, std::nullopt}));
    // The same numbers in columns of different kinds are not equal.
    EXPECT_NE(Column::ints({5, 1}), Column::floats({5, 1}));
    EXPECT_EQ(Column::all_missing(ColumnKind::Text, 2).count_present(), 0u);
}

// Text columns gathered in row ranges side by side (empty ranges and missing cells among them)
// equal the column made in one go; long ones are joined on several threads.
TEST(Table, TextPartsJoinInRowOrder) {
    for (const std::size_t rows : {std::size_t{7}, std::size_t{250'000}}) {
        std::vector<std::optional<std::string>> cells(rows);
        // Every fifth row, starting at 3, stays missing, and the text length runs from 0 to 3. Row
        // 4 is therefore present but empty, while row 6 holds "gg".
        for (std::size_t r = 0; r < rows; ++r)
            if (r % 5 != 3) cells[r] = std::string(r % 4, static_cast<char>('a' + r % 26));
        // Repeated bounds make empty ranges. With 7 rows the parts cover nothing, rows 0 to 1,
        // nothing, rows 2 to 5, and row 6.
        const std::size_t bounds[] = {0, 0, rows / 3, rows / 3, rows - 1, rows};
        std::vector<TextColumnBuilder> parts(std::size(bounds) - 1);
        for (std::size_t k = 0; k + 1 < std::size(bounds); ++k)
            for (std::size_t r = bounds[k]; r < bounds[k + 1]; ++r)
                cells[r] ? parts[k].push(*cells[r]) : parts[k].push_missing();
        const Column joined = TextColumnBuilder::join(parts);
        EXPECT_EQ(joined, Column::optional_texts(cells)) << rows;
        // The raw cell of a missing text reads as empty, so only text_at can tell the two apart.
        EXPECT_EQ(joined.text_cells()[3], "");
        EXPECT_FALSE(joined.text_at(3).has_value());
        EXPECT_EQ(joined.text_at(6), std::optional<std::string_view>("gg"));
        // Joining empties the parts, so their contents cannot be read from them afterwards.
        for (const auto& part : parts) EXPECT_EQ(part.size(), 0u);
    }
    TextColumnBuilder whole;
    whole.push("x");
    whole.push("");
    const Column all_present = whole.finish();
    EXPECT_FALSE(all_present.has_validity_mask());
    EXPECT_EQ(all_present, Column::texts({"x", ""}));
}

// A whole-number column kept at each narrow width reads as the Int64 column of the same values
// everywhere: cells, floats, equality, row picks (which keep the width) and forward filling.
template <class T>
void expect_narrow_column_reads_as_wide(std::vector<std::int64_t> values) {
    SCOPED_TRACE(sizeof(T));
    // Rows 1 and 4 are missing, yet the values passed in for them are not zero, so a leak of
    // masked cells would show.
    const std::vector<std::uint8_t> valid = {1, 0, 1, 1, 0};
    CellBuffer<T> cells(values.size());
    // The values given must fit T, or this cast would change them and the comparison with the wide
    // column would fail.
    for (std::size_t r = 0; r < values.size(); ++r) cells[r] = static_cast<T>(values[r]);
    const Column narrow = Column::from_buffer(std::move(cells), valid);
    const Column wide = Column::ints(values, valid);
    EXPECT_EQ(narrow.kind(), ColumnKind::Int64);
    EXPECT_EQ(narrow.int_cells().bytes_per_cell(), sizeof(T));
    EXPECT_EQ(narrow.int_cells().width(), IntCells::width_of<T>());
    EXPECT_EQ(narrow, wide);
    EXPECT_EQ(wide, narrow);
    EXPECT_NE(narrow, Column::ints({0, 0, 0, 0, 0}, valid));
    for (std::size_t r = 0; r < values.size(); ++r) {
        EXPECT_EQ(narrow.int_at(r), wide.int_at(r)) << r;
        // Raw cells under the mask read as 0 and not as the 7 or 9 put in.
        EXPECT_EQ(narrow.int_cells()[r], valid[r] ? values[r] : 0) << r;
    }
    const auto a = narrow.to_doubles(), b = wide.to_doubles();
    // NaN never equals itself, so it is swapped for -1.5, a value that no whole-number column can
    // produce.
    for (std::size_t r = 0; r < values.size(); ++r) EXPECT_EQ(std::isnan(a[r]) ? -1.5 : a[r], std::isnan(b[r]) ? -1.5 : b[r]);
    const Column taken = narrow.take(std::vector<std::size_t>{3, 0, 1});
    EXPECT_EQ(taken.int_cells().bytes_per_cell(), sizeof(T));
    EXPECT_EQ(taken, Column::optional_ints({values[3], values[0], std::nullopt}));
    EXPECT_EQ(narrow.slice(2, 4), Column::ints({values[2], values[3]}));
    const Column filled = forward_filled(narrow);
    EXPECT_EQ(filled.int_cells().bytes_per_cell(), sizeof(T));
    // Each gap takes the last present value above it: row 1 repeats row 0 and row 4 repeats row 3.
    EXPECT_EQ(filled, Column::optional_ints({values[0], values[0], values[2], values[3], values[3]}));
    EXPECT_EQ(filled, forward_filled(wide));
}

TEST(Table, NarrowWholeNumberColumnsReadAsInt64) {
    // Each list puts the lowest and highest value of its type in rows that are present. The 128
    // here would turn negative if the cell were read as signed.
    expect_narrow_column_reads_as_wide<std::uint8_t>({0, 7, 255, 128, 9});
    expect_narrow_column_reads_as_wide<std::int8_t>({-128, 7, 127, -1, 9});
    expect_narrow_column_reads_as_wide<std::uint16_t>({0, 7, 65535, 40000, 9});
    expect_narrow_column_reads_as_wide<std::int16_t>({-32768, 7, 32767, -300, 9});
    expect_narrow_column_reads_as_wide<std::int32_t>({-2147483647 - 1, 7, 2147483647, -70000, 9});
    expect_narrow_column_reads_as_wide<std::int64_t>({INT64_MIN, 7, INT64_MAX, -1, 9});

    // A whole column at its own width through one call; other kinds stay eight bytes a cell.
    CellBuffer<std::uint8_t> bytes = {1, 2, 250};
    const Column column = Column::from_buffer(std::move(bytes));
    // The lambda gets the cells in their own type, so it must be generic. The 64-bit total keeps
    // the sum from wrapping at the cell width.
    const std::int64_t sum = column.int_cells().visit([](auto cells) {
        std::int64_t total = 0;
        for (auto v : cells) total += v;
        return total;
    });
    EXPECT_EQ(sum, 253);
    EXPECT_EQ(Column::bools({1, 0}).int_cells().bytes_per_cell(), 8u);
    EXPECT_EQ(Column::datetimes({1, 2}).int_cells().bytes_per_cell(), 8u);
    EXPECT_THROW(Column::floats({1.0}).int_cells(), std::logic_error);
}

TEST(Table, RowCountWithoutColumns) {
    // The row count is fixed before there is a column, so even the first append must match it. A
    // default table instead takes its count from the first column.
    Table t = Table::with_rows(4);
    EXPECT_EQ(t.num_rows(), 4u);
    EXPECT_THROW(t.append("a", Column::floats({1})), std::invalid_argument);
    t.append("a", Column::floats({1, 2, 3, 4}));
    EXPECT_EQ(t.num_columns(), 1u);
}

}  // namespace
}  // namespace zorvik
