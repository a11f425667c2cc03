/*
 * Builds workbook files on disk for tests, in two ways. For hand-made XML, worksheet wraps a body,
 * workbook_parts adds the workbook and relationship parts and returns name/content pairs, and
 * write_zip stores them as a new archive; a test can alter the pairs in between, or change a
 * finished archive with edit_zip_member. For ordinary files, TestWorkbook keeps a libxlsxwriter
 * workbook open while its sheets are filled, and the package is written at close. Library errors
 * checked here are thrown as std::runtime_error.
 */
#pragma once
// Workbook fixtures: packages written part by part (for XML that no writer library produces) and
// workbooks written with libxlsxwriter.

#include <charconv>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <xlsxwriter.h>
#include <zip.h>

namespace zorvik::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const Parts& parts) {
    int code = 0;
    zip_t* za = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& [name, bytes] : parts) {
        // libzip only borrows these bytes (the final 0 tells it not to free them) and reads them
        // at zip_close, so `parts` has to stay unchanged until then.
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (src == nullptr || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it
            // still has to be freed here.
            zip_source_free(src);
            // Copied into a string first, since the text belongs to the archive that zip_discard
            // frees.
            const std::string message = zip_strerror(za);
            zip_discard(za);
            throw std::runtime_error(message);
        }
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// Rewrites one member of an archive through `edit` (which gets "" for a member not yet there).
inline void edit_zip_member(const std::filesystem::path& path, const std::string& name,
                            const std::function<std::string(std::string)>& edit) {
    int code = 0;
    zip_t* za = zip_open(path.string().c_str(), 0, &code);
    if (za == nullptr) throw std::runtime_error("zip_open failed");
    std::string bytes;
    if (zip_file_t* f = zip_fopen(za, name.c_str(), 0)) {
        char buf[4096];
        zip_int64_t n = 0;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
        zip_fclose(f);
    }
    // Has to be a named local: the source below points into this string, and libzip reads it only
    // at zip_close.
    const std::string edited = edit(bytes);
    zip_source_t* src = zip_source_buffer(za, edited.data(), edited.size(), 0);
    if (src == nullptr || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        zip_discard(za);
        throw std::runtime_error("zip_file_add failed");
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

// Replaces the first occurrence of `from` and leaves later ones alone. A missing text throws
// instead of returning the input unchanged, so a test can't go on with an edit that did nothing.
inline std::string replace_once(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

// ---- packages part by part -------------------------------------------------------------------------

struct SheetPart {
    // Copied into an XML attribute as it stands, so the caller must already have escaped
    // characters such as the ampersand.
    std::string name;
    std::string part;  // the relationship target: "worksheets/sheet1.xml" below "xl/", or "/xl/..."
    std::string xml;   // the whole worksheet part
};

// A worksheet part around the given body (sheetData and whatever follows it).
inline std::string worksheet(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           body + "</worksheet>";
}

// The parts of a workbook with the sheets in the given order; relationship ids count backwards,
// so neither ids nor part names follow the sheet order.
inline Parts workbook_parts(const std::vector<SheetPart>& sheets, const std::string& shared_strings = {},
                            const std::string& styles = {}, bool date1904 = false) {
    const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")" +
        rel_ns + "\">" + (date1904 ? R"(<workbookPr date1904="1"/>)" : "") + "<sheets>";
    std::string rels =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    Parts parts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // Counts down to 11: three sheets get rId13, rId12 and rId11. The offset keeps them clear
        // of rId1 and rId2, used below for strings and styles.
        const std::string id = "rId" + fmt::format("{}", sheets.size() - i + 10);
        workbook += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + fmt::format("{}", i + 1) + "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + rel_ns + "/worksheet\" Target=\"" + sheets[i].part + "\"/>";
        const std::string& target = sheets[i].part;
        // A leading slash means the target starts at the package root, so just the slash goes;
        // other targets are relative to xl/. Dot segments are not resolved: "a/../b.xml" is stored
        // as "xl/a/../b.xml".
        parts.emplace_back(target.starts_with('/') ? target.substr(1) : "xl/" + target, sheets[i].xml);
    }
    workbook += "</sheets></workbook>";
    if (!shared_strings.empty()) {
        rels += "<Relationship Id=\"rId1\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"strings.xml\"/>";
        parts.emplace_back("xl/strings.xml", shared_strings);
    }
    if (!styles.empty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>";
        parts.emplace_back("xl/styles.xml", styles);
    }
    rels += "</Relationships>";
    parts.emplace_back("xl/workbook.xml", workbook);
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels);
    parts.emplace_back("_rels/.rels",
                       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                       "<Relationship Id=\"rId1\" Type=\"" + rel_ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    return parts;
}

// ---- libxlsxwriter --------------------------------------------------------------------------------

inline void lxw_check(lxw_error error) {
    if (error != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(error));
}

// Owns a libxlsxwriter workbook until close, or until destruction if close was not called. The
// sheets and formats it hands out belong to the workbook and end with it, so they must not be used
// afterwards.
class TestWorkbook {
public:
    explicit TestWorkbook(const std::filesystem::path& path, bool constant_memory = false) {
        lxw_workbook_options options{};
        options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
        workbook_ = workbook_new_opt(path.string().c_str(), &options);
        if (workbook_ == nullptr) throw std::runtime_error("workbook_new failed");
    }
    ~TestWorkbook() {
        // Reached with a workbook only when close was not called, as when a test throws midway;
        // the result is dropped because a destructor must not throw.
        if (workbook_) workbook_close(workbook_);
    }
    TestWorkbook(const TestWorkbook&) = delete;
    TestWorkbook& operator=(const TestWorkbook&) = delete;

    lxw_worksheet* sheet(const std::string& name) {
        lxw_worksheet* ws = workbook_add_worksheet(workbook_, name.c_str());
        if (ws == nullptr) throw std::runtime_error("workbook_add_worksheet failed");
        return ws;
    }
    lxw_format* number_format(const std::string& code) {
        lxw_format* f = workbook_add_format(workbook_);
        format_set_num_format(f, code.c_str());
        return f;
    }
    void close() {
        lxw_workbook* wb = workbook_;
        // Cleared before the check, because workbook_close frees the workbook even when it fails:
        // if lxw_check throws, the destructor must not close it again.
        workbook_ = nullptr;
        lxw_check(workbook_close(wb));
    }

private:
    lxw_workbook* workbook_ = nullptr;
};

// A header row and data rows of texts and numbers: a cell text that reads as a number is written
// as one, an empty text is left out.
inline void write_rows(lxw_worksheet* ws, const std::vector<std::vector<std::string>>& rows, std::size_t first_row = 0) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& text = rows[r][c];
            if (text.empty()) continue;
            const auto row = static_cast<lxw_row_t>(first_row + r);
            const auto col = static_cast<lxw_col_t>(c);
            double number = 0;
            const auto res = std::from_chars(text.data(), text.data() + text.size(), number);
            // Both conditions are needed: "12 kg" parses as 12 without an error but stops before
            // the end, so it stays text; "-3.5" is used up whole and becomes a number.
            if (res.ec == std::errc() && res.ptr == text.data() + text.size()) lxw_check(worksheet_write_number(ws, row, col, number, nullptr));
            else lxw_check(worksheet_write_string(ws, row, col, text.c_str(), nullptr));
        }
    }
}

}  // namespace zorvik::testing
