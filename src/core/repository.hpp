#pragma once
// The import history: a SQLite database with the table `imports` (one row per stored import) and
// one data table per stored import holding the imported column table.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/table.hpp"

struct sqlite3;

namespace zorvik {

// One row of `imports`.
struct ImportRecord {
    std::int64_t id = 0;
    std::string imported_at;    // YYYY-MM-DDTHH:MM:SS, local time
    std::string file_path;
    std::string dataset_table;
    std::int64_t row_count = 0;
    std::int64_t column_count = 0;  // 0 for rows stored before the column existed
    std::string source_format;
};

struct SaveResult {
    std::string table_name;
    // Column name -> stored name, in column order.
    std::vector<std::pair<std::string, std::string>> mapping;
};

struct LoadedImportInfo {
    std::string file_path;
    std::string imported_at;
    std::string dataset_table;
    std::string source_format;
};

struct LoadedImport {
    Table table;
    LoadedImportInfo info;
};

struct RepositoryOptions {
    // The local wall clock; read once per save, for the table name and `imported_at`.
    std::function<DateTimeMicros()> clock;
    // Called inside the save transaction right after the data table is created; a throw rolls
    // the whole save back. For tests of failure handling.
    std::function<void(const std::string& table_name)> after_create_table;
    // Called once when a save or delete has to wait for another program's save, with the
    // translated status text to show; it goes on when the other one ends.
    std::function<void(const std::string& status)> on_wait;
};

class DataRepository {
public:
    // Creates the file's folder and the database when missing; throws ZorvikError when the
    // database cannot be opened or set up.
    explicit DataRepository(std::filesystem::path db_path, RepositoryOptions options = {});
    ~DataRepository();
    DataRepository(const DataRepository&) = delete;
    DataRepository& operator=(const DataRepository&) = delete;

    const std::filesystem::path& db_path() const { return db_path_; }

    // The stored form of a column name: letters, digits and "_", not starting with a digit,
    // unique within `used` without regard to case. Adds its lower-case form to `used`.
    static std::string sanitize_column_name(std::string_view name, std::unordered_set<std::string>& used);

    // Stores the table as a new data table plus its `imports` row, all or nothing.
    SaveResult save_dataframe(std::string_view file_path, const Table& df, std::string_view source_format = {});
    // Newest first, at most `limit` rows.
    std::vector<ImportRecord> recent_imports(std::int64_t limit = 50);
    // Deletes the row and, when no other row names it, its data table; returns the table name.
    std::string delete_import(std::int64_t import_id);
    // The table of the newest row naming `dataset_table`, under the original names and order.
    LoadedImport load_import_dataframe(std::string_view dataset_table);

private:
    void _init_db();
    void use_wal();
    std::string unique_table_name(DateTimeMicros now);
    static int on_busy(void* self, int count);

    std::filesystem::path db_path_;
    RepositoryOptions options_;
    sqlite3* conn = nullptr;
    bool writing_ = false;  // a save or delete is taking the write lock
    std::chrono::steady_clock::time_point wait_start_{};
};

// "dataset_" + YYYYMMDD + "_" + HHMMSS, optionally followed by "_" and a number.
bool is_dataset_table_name(std::string_view name);

}  // namespace zorvik
