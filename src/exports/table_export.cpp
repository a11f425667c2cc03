/*
 * Exports a shown table as semicolon-separated text or as an XLSX workbook, chosen by the target's
 * extension. Both formats take their cell text from value_text and settle the time format once per
 * column, while the workbook keeps finite numbers as numeric cells. The text goes out through
 * write_file_atomic; the workbook is built in a temporary file in the target's folder, closed, and
 * only then renamed over the target. Errors reported by the XLSX library become exceptions, and
 * the Workbook destructor cleans up behind them.
 */
#include "exports/table_export.hpp"

#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "core/atomic_file.hpp"
#include "core/datetime.hpp"
#include "core/pynum.hpp"

namespace zorvik {

namespace fs = std::filesystem;

namespace {

bool column_has_fraction(const std::vector<Cell>& cells) {
    for (const auto& cell : cells)
        if (const auto* dt = std::get_if<DateTimeCell>(&cell); dt && split_micros(dt->micros).microsecond != 0)
            return true;
    return false;
}

std::string datetime_text(DateTimeMicros micros, bool fraction) {
    const auto t = split_micros(micros);
    std::string out = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.date.year, t.date.month, t.date.day,
                                  t.hour, t.minute, t.second);
    // Padded to six digits, since 250 microseconds must read .000250 and not .250.
    if (fraction) out += fmt::format(".{:06}", t.microsecond);
    return out;
}

// The value as the export writes it (the value itself, not the shortened cell text).
std::string value_text(const Cell& cell, bool fraction) {
    struct Visitor {
        bool fraction;
        std::string operator()(std::monostate) const { return {}; }
        // NaN is written as an empty field, the same as an empty cell, while infinity keeps a text
        // form.
        std::string operator()(double x) const { return std::isnan(x) ? std::string() : py_repr(x); }
        std::string operator()(std::int64_t x) const { return fmt::format("{}", x); }
        std::string operator()(bool x) const { return x ? "True" : "False"; }
        std::string operator()(const DateTimeCell& x) const { return datetime_text(x.micros, fraction); }
        std::string operator()(const std::string& x) const { return x; }
    };
    return std::visit(Visitor{fraction}, cell);
}

// Quotes are added only when the field contains the separator, a quote or a line break. Inner
// quotes are doubled: a;"b becomes "a;""b".
void append_field(std::string& out, std::string_view field) {
    if (field.find_first_of(";\"\n\r") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void check(lxw_error code, const char* what) {
    if (code != LXW_NO_ERROR) throw std::runtime_error(fmt::format("XLSX {}: {}", what, lxw_strerror(code)));
}

// The name lies in the target's own folder so that the later rename stays within one file system.
// A name is also rejected when the existence check itself fails, and after 100 attempts the
// function gives up.
fs::path temp_beside(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    std::mt19937_64 gen(rd());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A 64-bit number has at most 16 hexadecimal digits, so the buffer is large enough.
        // to_chars writes no terminator, which is why the string is cut at res.ptr.
        char buf[17];
        const auto res = std::to_chars(buf, buf + sizeof buf, gen(), 16);
        fs::path temp = folder / ("." + target.filename().string() + ".tmp-" + std::string(buf, res.ptr));
        std::error_code ec;
        if (!fs::exists(temp, ec) && !ec) return temp;
    }
    throw std::runtime_error("cannot choose a temporary file name beside " + target.string());
}

// Closes the workbook on every road; a failed write removes the temporary file.
class Workbook {
public:
    explicit Workbook(const fs::path& temp) : temp_(temp) {
        lxw_workbook_options options{};
        // In this mode a finished row is flushed and cannot be revisited, so write_table_xlsx must
        // write the headings first and keep the row loop outside the column loop.
        options.constant_memory = LXW_TRUE;  // rows are written in order
        book_ = workbook_new_opt(temp.c_str(), &options);
        if (!book_) throw std::runtime_error("XLSX workbook cannot be created: " + temp.string());
    }
    // Errors are ignored because this may run while another exception is unwinding. The book is
    // closed before the file is removed.
    ~Workbook() {
        if (book_) workbook_close(book_);
        std::error_code ec;
        if (!closed_) fs::remove(temp_, ec);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() { return book_; }
    void close() {
        const lxw_error code = workbook_close(book_);
        // workbook_close frees the book even when it reports an error, so the pointer is cleared
        // before check can throw; otherwise the destructor would close it a second time. closed_
        // is set only after success, so a failed file is still removed.
        book_ = nullptr;
        check(code, "workbook cannot be written");
        closed_ = true;
    }

private:
    fs::path temp_;
    lxw_workbook* book_ = nullptr;
    bool closed_ = false;
};

}  // namespace

std::string table_csv_text(const ShownTable& table) {
    std::vector<bool> fraction(table.num_columns());
    // Settled before the rows are written, because the format of the first cell may depend on a
    // later one.
    for (std::size_t c = 0; c < table.num_columns(); ++c) fraction[c] = column_has_fraction(table.columns[c]);
    std::string out;
    for (std::size_t c = 0; c < table.headings.size(); ++c) {
        if (c) out += ';';
        append_field(out, table.headings[c]);
    }
    out += '\n';
    for (std::size_t r = 0; r < table.num_rows(); ++r) {
        for (std::size_t c = 0; c < table.num_columns(); ++c) {
            if (c) out += ';';
            append_field(out, value_text(table.columns[c][r], fraction[c]));
        }
        out += '\n';
    }
    return out;
}

void write_table_csv(const ShownTable& table, const fs::path& target) {
    write_file_atomic(target, table_csv_text(table));
}

void write_table_xlsx(const ShownTable& table, const fs::path& target) {
    const std::size_t rows = table.num_rows();
    // The heading takes one row, hence rows + 1. Both limits are tested before a temporary file
    // exists.
    if (rows + 1 > XLSX_MAX_ROWS)
        throw std::runtime_error(fmt::format("{} rows do not fit in a worksheet (at most {} with the heading row)",
                                             rows, XLSX_MAX_ROWS));
    if (table.headings.size() > XLSX_MAX_COLUMNS)
        throw std::runtime_error(
            fmt::format("{} columns do not fit in a worksheet (at most {})", table.headings.size(), XLSX_MAX_COLUMNS));

    const fs::path temp = temp_beside(target);
    Workbook book(temp);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
    if (!sheet) throw std::runtime_error("XLSX worksheet cannot be added");

    for (std::size_t c = 0; c < table.headings.size(); ++c)
        check(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), table.headings[c].c_str(), nullptr),
              "heading cannot be written");
    std::vector<bool> fraction(table.num_columns());
    for (std::size_t c = 0; c < table.num_columns(); ++c) fraction[c] = column_has_fraction(table.columns[c]);

    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < table.num_columns(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            const Cell& cell = table.columns[c][r];
            if (std::holds_alternative<std::monostate>(cell)) continue;
            if (const auto* x = std::get_if<double>(&cell)) {
                if (std::isnan(*x)) continue;
                // Infinity has no numeric form in a worksheet, so it falls through to the text
                // branch below.
                if (std::isfinite(*x)) {
                    check(worksheet_write_number(sheet, row, col, *x, nullptr), "number cannot be written");
                    continue;
                }
            } else if (const auto* n = std::get_if<std::int64_t>(&cell)) {
                // Worksheet numbers are doubles, which hold whole numbers exactly up to 2^53.
                check(worksheet_write_number(sheet, row, col, static_cast<double>(*n), nullptr),
                      "number cannot be written");
                continue;
            }
            // Booleans, times, strings and infinities arrive here and are stored as text.
            const std::string text = value_text(cell, fraction[c]);
            check(worksheet_write_string(sheet, row, col, text.c_str(), nullptr), "text cannot be written");
        }
    }
    // The library writes the file on closing, so this must come before the rename.
    book.close();

    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        // After a successful close the destructor leaves the file alone, so it is removed here. A
        // separate error code keeps the cause of the failed rename for the exception.
        fs::remove(temp, ignored);
        throw fs::filesystem_error("cannot replace file", target, ec);
    }
}

void export_table(const ShownTable& table, const fs::path& target) {
    std::string ext = target.extension().string();
    // Only ASCII letters are lowered, independent of the locale, so .XLSX and .xlsx match. Another
    // extension, or none, gives the text format.
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ext == ".xlsx")
        write_table_xlsx(table, target);
    else
        write_table_csv(table, target);
}

}  // namespace zorvik
