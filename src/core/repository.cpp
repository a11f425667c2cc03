/*
 * Keeps imported tables in an SQLite database and reads them back: an import gets a data table of
 * its own plus a row in `imports` that describes it. Opening sets up the busy handler, then WAL
 * mode, then the schema, and SQLite failures surface as ZorvikError. Saving and deleting first
 * raise writing_ through WriteScope and then take the write lock through Transaction, because
 * on_busy() picks its time limit by that flag. Loading finds the record, reads the data table
 * through one ColumnReader per column, and uses the two JSON texts of the record to restore names
 * and order.
 */
#include "core/repository.hpp"

#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <utf8proc.h>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

// Reads hardly ever wait in WAL mode (a recovery after a crash, say); a save or a delete waits
// for another program's save for as long as a very large import takes to store.
constexpr int READ_WAIT_MS = 5000;
constexpr int WRITE_WAIT_MS = 120000;
// The WAL file of a large save is cut back to this after it has been copied into the database.
constexpr int WAL_SIZE_LIMIT = 64 << 20;

// The window shows these texts, so the library's English is put into the user's language; the
// library's own words stay only where no translation says more.
std::string db_error_text(int code, const char* message) {
    // A std::string must not be built from a null pointer, so a missing message becomes an empty
    // detail.
    const std::string detail = message ? message : "";
    // Extended result codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and
    // 266 & 0xFF is 10, SQLITE_IOERR.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return tr_text("err_history_busy");
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return tr_text("err_history_damaged");
        case SQLITE_FULL: return tr_text("err_history_full");
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR: return tr_text("err_history_unwritable", {{"error", detail}});
        default: return tr_text("err_history_db", {{"error", detail}});
    }
}

// Code and message are read from the connection, so this must run before another call on it
// replaces them.
[[noreturn]] void throw_db(sqlite3* db) {
    throw ZorvikError(db_error_text(sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

// Names cannot be bound as parameters, so they go into the SQL text as quoted identifiers with
// inner quotes doubled: a"b becomes "a""b".
std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
        // The text is copied before sqlite3_free() releases the message; without a message the
        // connection's own error text is used.
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        // The connection's extended code is the more precise one; rc stands in when the connection
        // reports 0.
        throw ZorvikError(db_error_text(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc, text.c_str()));
    }
}

// Owns one prepared statement. Copying is off because two owners would finalize it twice. Declared
// after a Transaction, it is destroyed first, so it is finalized before a rollback runs.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        // After a failed prepare stmt_ is null, so nothing leaks although the destructor does not
        // run for a constructor that throws.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw_db(db);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, std::string_view text) {
        // A null pointer would bind NULL; an empty view is an empty text.
        const char* data = text.data() ? text.data() : "";
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may pass a temporary
        // such as the result of names_json().
        check(sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    void bind(int index, std::int64_t value) { check(sqlite3_bind_int64(stmt_, index, value)); }

    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw_db(db_);
    }
    void run() {
        while (step()) {
        }
    }
    // Makes the statement ready for new values and another step(). The return code would only
    // repeat an error for which step() has already thrown.
    void reset() { sqlite3_reset(stmt_); }

    std::string text(int column) const {
        // The text is fetched before its byte count, so that the count belongs to the UTF-8 form.
        // The pointer dies with the next step or reset, hence the copy; NULL reads as an empty
        // string.
        const auto* p = sqlite3_column_text(stmt_, column);
        if (!p) return {};
        return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    std::int64_t int64(int column) const { return sqlite3_column_int64(stmt_, column); }
    sqlite3_stmt* get() const { return stmt_; }

    void check(int rc) const {
        if (rc != SQLITE_OK) throw_db(db_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A write transaction that takes the write lock at once (so name checks and creation are atomic
// against other processes on the same file) and rolls back unless committed.
class Transaction {
public:
    // If BEGIN fails the constructor throws and the destructor does not run, so no rollback is
    // tried for a transaction that never started.
    explicit Transaction(sqlite3* db) : db_(db) { exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        // Calls SQLite directly instead of exec(), since an exception leaving a destructor would
        // end the program. Its result is ignored: after some errors SQLite has already rolled back
        // by itself.
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        exec(db_, "COMMIT");
        // Set after COMMIT has succeeded; when it throws, done_ stays false and the destructor
        // rolls back.
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

// Marks the time a connection waits for the write lock, so that waiting announces itself.
class WriteScope {
public:
    // Has to be created before the Transaction, whose BEGIN IMMEDIATE is where the waiting
    // happens. The destructor sets false, not the earlier value, so scopes on one flag must not be
    // nested.
    explicit WriteScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~WriteScope() { flag_ = false; }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    bool& flag_;
};

bool table_exists(sqlite3* db, const std::string& name) {
    Statement st(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    st.bind(1, name);
    return st.step();
}

// Word characters: letters and numbers of any script, and "_".
bool is_word_codepoint(char32_t cp) {
    if (cp == U'_') return true;
    if (cp < 0x80) return (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9');
    // Letters and numbers count, combining marks do not, so sanitize_column_name() treats a mark
    // as a separator.
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// Narrower than is_word_codepoint(): "²" and "Ⅳ" are word characters but not decimal digits, so a
// name that starts with them gets no "c_" prefix.
bool is_decimal_digit(char32_t cp) {
    if (cp < 0x80) return cp >= U'0' && cp <= U'9';
    return utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ND;
}

// The JSON texts of `imports`: ", " and ": " separators, non-ASCII characters kept.
std::string json_string(const std::string& s) {
    // The replace handler turns invalid UTF-8 into U+FFFD where the default would throw and so
    // abort the save.
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The original names in table order, such as ["Unit Price", "Qty"]; load_import_dataframe() puts
// the columns in this order again. No columns give "[]".
std::string names_json(const Table& df) {
    std::string out = "[";
    for (std::size_t i = 0; i < df.num_columns(); ++i) {
        if (i) out += ", ";
        out += json_string(df.name(i));
    }
    return out + "]";
}

// Maps original to stored names, such as {"Unit Price": "Unit_Price"}. It is joined by hand
// because an nlohmann::json object would sort its keys and lose the column order.
std::string mapping_json(const std::vector<std::pair<std::string, std::string>>& mapping) {
    std::string out = "{";
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        if (i) out += ", ";
        out += json_string(mapping[i].first) + ": " + json_string(mapping[i].second);
    }
    return out + "}";
}

// The declared type does not fix what comes back: ColumnReader goes by the stored values. Bool is
// stored as 0 or 1 and returns as whole numbers, DateTime is stored as text and returns as text.
const char* sql_type(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Float64: return "REAL";
        case ColumnKind::Int64: return "INTEGER";
        case ColumnKind::Bool: return "INTEGER";
        case ColumnKind::DateTime: return "TIMESTAMP";
        case ColumnKind::Text: return "TEXT";
    }
    return "TEXT";
}

// Values of one stored column as they come, widened as needed: whole numbers, then floats
// once a REAL appears, then texts once a TEXT or BLOB appears.
class ColumnReader {
public:
    // The declared type just decides which buffer gets room in advance. mode_ stays Unset until
    // the first value that is not NULL, so a wrong row count or an unfitting type does not change
    // the result.
    ColumnReader(std::string declared, std::size_t expected_rows) : declared_(to_upper(declared)) {
        valid_.reserve(expected_rows);
        if (!declared_numeric()) texts_ = TextColumnBuilder(expected_rows);
        else if (declared_.find("INT") != std::string::npos) ints_.reserve(expected_rows);
        else reals_.reserve(expected_rows);
    }

    void add(sqlite3_stmt* st, int col) {
        switch (sqlite3_column_type(st, col)) {
            case SQLITE_NULL:
                valid_.push_back(0);
                // While mode_ is Unset no placeholder is stored; start() later makes up for these
                // rows from the size of valid_.
                any_null_ = true;
                push_placeholder();
                return;
            case SQLITE_INTEGER: {
                const std::int64_t v = sqlite3_column_int64(st, col);
                if (mode_ == Mode::Unset) start(Mode::Int);
                // A whole number follows the mode the column has reached: 7 is kept as 7, as 7.0
                // after a float, or as "7" after a text.
                if (mode_ == Mode::Int) ints_.push_back(v);
                else if (mode_ == Mode::Real) reals_.push_back(static_cast<double>(v));
                else texts_.push(fmt::format("{}", v));
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(st, col);
                // Converts the rows read so far: 1, NULL, 2.5 becomes 1.0, NaN, 2.5. A column
                // already in Text mode stays there and takes the number as its repr.
                if (mode_ == Mode::Unset || mode_ == Mode::Int) widen_to_real();
                if (mode_ == Mode::Real) reals_.push_back(v);
                else texts_.push(py_repr(v));
                break;
            }
            default: {
                if (mode_ != Mode::Text) widen_to_text();
                const auto* p = sqlite3_column_text(st, col);
                texts_.push(std::string_view(reinterpret_cast<const char*>(p),
                                             static_cast<std::size_t>(sqlite3_column_bytes(st, col))));
                break;
            }
        }
        // Comes after the value is stored, because start() and the widening functions take valid_
        // as covering just the earlier rows. Added sooner, this row would be padded as well and
        // the values would shift by one.
        valid_.push_back(1);
    }

    // Moves the buffers out, so a reader is finished once, after the last row.
    Column finish() {
        const std::size_t n = valid_.size();
        switch (mode_) {
            // There was no row, or every row was NULL. The declared type is then the one hint
            // left: INTEGER and REAL give a missing Float64 column, others a missing Text column.
            case Mode::Unset:
                return Column::all_missing(declared_numeric() ? ColumnKind::Float64 : ColumnKind::Text, n);
            case Mode::Int:
                if (!any_null_) return Column::ints(std::move(ints_));
                // NULLs sit in ints_ as 0. Going over to floats turns them into NaN, as pandas
                // does, so that they cannot be taken for real zeros.
                widen_to_real();
                [[fallthrough]];
            case Mode::Real:
                return Column::floats(std::move(reals_));
            case Mode::Text:
                return texts_.finish();
        }
        return Column::all_missing(ColumnKind::Text, n);
    }

private:
    enum class Mode { Unset, Int, Real, Text };

    bool declared_numeric() const {
        // Searches for parts of the upper-cased type, so INTEGER and BIGINT both match "INT".
        // TIMESTAMP matches none and counts as text.
        return declared_.find("INT") != std::string::npos || declared_.find("REAL") != std::string::npos ||
               declared_.find("FLOA") != std::string::npos || declared_.find("DOUB") != std::string::npos;
    }

    // Fills in the NULL rows that came before the first value: NULL, NULL, 5 leads to ints_ {0, 0}
    // here, and add() then appends the 5.
    void start(Mode mode) {
        mode_ = mode;
        const std::size_t n = valid_.size();  // all NULL so far
        if (mode == Mode::Int) ints_.assign(n, 0);
        else if (mode == Mode::Real) reals_.assign(n, std::nan(""));
        else
            for (std::size_t i = 0; i < n; ++i) texts_.push_missing();
    }
    void push_placeholder() {
        if (mode_ == Mode::Int) ints_.push_back(0);
        else if (mode_ == Mode::Real) reals_.push_back(std::nan(""));
        else if (mode_ == Mode::Text) texts_.push_missing();
    }
    void widen_to_real() {
        if (mode_ == Mode::Unset) return start(Mode::Real);
        reals_.resize(ints_.size());
        // valid_ tells a stored 0 from a NULL placeholder. Both vectors have the same length here,
        // since the current row is in neither yet.
        for (std::size_t i = 0; i < ints_.size(); ++i)
            reals_[i] = valid_[i] ? static_cast<double>(ints_[i]) : std::nan("");
        ints_ = {};
        mode_ = Mode::Real;
    }
    // Rewrites the earlier rows as text from whichever buffer is in use. Whole numbers that had
    // already become floats keep that form: 1, 2.5, "x" gives "1.0", "2.5", "x".
    void widen_to_text() {
        if (mode_ == Mode::Unset) return start(Mode::Text);
        const std::size_t n = valid_.size();
        texts_ = TextColumnBuilder(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!valid_[i]) texts_.push_missing();
            else texts_.push(mode_ == Mode::Int ? fmt::format("{}", ints_[i]) : py_repr(reals_[i]));
        }
        ints_ = {};
        reals_ = {};
        mode_ = Mode::Text;
    }

    std::string declared_;
    // Moves only forward, Unset to Int to Real to Text, possibly skipping steps. It names the
    // buffer that holds the values; the others carry no data.
    Mode mode_ = Mode::Unset;
    bool any_null_ = false;
    std::vector<std::int64_t> ints_;
    std::vector<double> reals_;
    TextColumnBuilder texts_;
    // One entry per row read, 1 for a value and 0 for NULL; its size is the row count.
    std::vector<std::uint8_t> valid_;
};

}  // namespace

// Guards the places where a name read from the database or given by a caller is put into SQL. It
// accepts "dataset_20240131_093000" and the same with "_2" added; the digits are not checked as a
// calendar date.
bool is_dataset_table_name(std::string_view name) {
    constexpr std::string_view prefix = "dataset_";
    if (!name.starts_with(prefix)) return false;
    std::string_view rest = name.substr(prefix.size());
    auto digits = [](std::string_view s) {
        if (s.empty()) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // 15 is eight digits, "_" and six digits. The length test stands first because it keeps
    // rest[8] and both substr() calls in range.
    if (rest.size() < 15 || !digits(rest.substr(0, 8)) || rest[8] != '_' || !digits(rest.substr(9, 6))) return false;
    rest = rest.substr(15);
    // A suffix needs at least one digit: digits() refuses an empty text, so a name ending in a
    // bare "_" fails.
    return rest.empty() || (rest[0] == '_' && digits(rest.substr(1)));
}

DataRepository::DataRepository(std::filesystem::path db_path, RepositoryOptions options)
    : db_path_(std::move(db_path)), options_(std::move(options)) {
    if (!options_.clock) options_.clock = local_now;
    const auto folder = db_path_.parent_path();
    // A bare file name has no parent folder, and there is nothing to create then. A folder that
    // already exists is no error.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw ZorvikError(ec.message() + ": " + folder.string());
    }
    // One connection used from one thread: SQLite's own locking of it is not needed.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (const int rc = sqlite3_open_v2(db_path_.string().c_str(), &conn, flags, nullptr); rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It holds the error text,
        // so it is read first and closed afterwards; closing a null one does nothing.
        std::string message = db_error_text(conn ? sqlite3_extended_errcode(conn) : rc, conn ? sqlite3_errmsg(conn) : "");
        sqlite3_close(conn);
        conn = nullptr;
        throw ZorvikError(message);
    }
    try {
        // Installed before the first statement that can meet a lock. SQLite keeps the `this`
        // pointer, so the object must stay at its address while the connection is open.
        sqlite3_busy_handler(conn, &DataRepository::on_busy, this);
        // Takes effect only on a new file: large pages make big imports about a third faster
        // to store and to read back; the smallest data table then takes 64 KiB.
        exec(conn, "PRAGMA page_size = 65536");
        // Follows the page size, which can no longer be changed once the database is in WAL mode.
        use_wal();
        _init_db();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection is
        // closed here.
        sqlite3_close(conn);
        conn = nullptr;
        throw;
    }
}

DataRepository::~DataRepository() { sqlite3_close(conn); }

// SQLite calls this when a lock is held elsewhere, with the number of calls already made for that
// wait. Returning 1 tries again; returning 0 gives up, and the statement fails with SQLITE_BUSY.
int DataRepository::on_busy(void* self, int count) {
    auto& repo = *static_cast<DataRepository*>(self);
    const auto now = std::chrono::steady_clock::now();
    // The first call of a wait starts the clock and announces a waiting write once, not again at
    // each retry.
    if (count == 0) {
        repo.wait_start_ = now;
        if (repo.writing_ && repo.options_.on_wait) repo.options_.on_wait(tr_text("status_history_waiting"));
    }
    const int limit = repo.writing_ ? WRITE_WAIT_MS : READ_WAIT_MS;
    if (now - repo.wait_start_ >= std::chrono::milliseconds(limit)) return 0;
    // Ten short sleeps of 2 ms catch locks that are soon released, then 20 ms keeps a long wait
    // cheap. The limit is tested before sleeping, so a wait can run slightly past it.
    sqlite3_sleep(count < 10 ? 2 : 20);
    return 1;
}

void DataRepository::use_wal() {
    // In WAL mode a reader never waits for a writer, in this program or another, and a save cut
    // off by a crash is rolled back from the WAL file at the next open. Switching an old history
    // needs a moment with no other program in it; while one is saving, the switch waits for the
    // next start and the history is used as it is.
    const bool was_writing = std::exchange(writing_, false);
    // Without a handler a locked database fails at once, so the switch below does not hold up the
    // start.
    sqlite3_busy_handler(conn, nullptr, nullptr);
    char* message = nullptr;
    // The result is ignored on purpose: if the switch fails, the journal mode stays what it was
    // and the database still works.
    sqlite3_exec(conn, "PRAGMA journal_mode = WAL", nullptr, nullptr, &message);
    sqlite3_free(message);
    // Restored before the next statement, which may wait for a lock again.
    sqlite3_busy_handler(conn, &DataRepository::on_busy, this);
    writing_ = was_writing;
    exec(conn, fmt::format("PRAGMA journal_size_limit = {}", WAL_SIZE_LIMIT));
}

namespace {

// What read_schema() found in the `imports` table. complete() decides whether _init_db() can
// return without taking the write lock.
struct SchemaState {
    bool has_imports = false;
    bool has_column_count = false;
    bool has_source_format = false;
    bool complete() const { return has_imports && has_column_count && has_source_format; }
};

SchemaState read_schema(sqlite3* conn) {
    SchemaState state;
    // A table that does not exist gives no rows rather than an error, so all three flags stay
    // false. Field 1 is the column name, put in lower case because SQLite ignores case in names.
    Statement info(conn, "PRAGMA table_info(imports)");
    while (info.step()) {
        const std::string name = to_lower(info.text(1));
        state.has_imports = true;
        state.has_column_count = state.has_column_count || name == "column_count";
        state.has_source_format = state.has_source_format || name == "source_format";
    }
    return state;
}

}  // namespace

void DataRepository::_init_db() {
    // A history that is up to date is only read: another program may be saving into it, and
    // opening must not wait for that save to end.
    if (read_schema(conn).complete()) return;
    Transaction tx(conn);
    exec(conn,
         "CREATE TABLE IF NOT EXISTS imports ("
         "id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "imported_at TEXT NOT NULL, "
         "file_path TEXT NOT NULL, "
         "dataset_table TEXT NOT NULL, "
         "row_count INTEGER NOT NULL, "
         "column_count INTEGER NOT NULL, "
         "source_format TEXT NOT NULL DEFAULT '', "
         "original_columns_json TEXT NOT NULL, "
         "sanitized_columns_json TEXT NOT NULL)");
    // Read again under the write lock: another program may have migrated it meanwhile.
    const SchemaState state = read_schema(conn);
    // A table just created above has both columns, so these two steps apply to an older one, which
    // CREATE TABLE IF NOT EXISTS left as it was. SQLite demands a non-null default for a NOT NULL
    // column added this way; existing rows take it.
    if (!state.has_column_count) exec(conn, "ALTER TABLE imports ADD COLUMN column_count INTEGER NOT NULL DEFAULT 0");
    if (!state.has_source_format) exec(conn, "ALTER TABLE imports ADD COLUMN source_format TEXT NOT NULL DEFAULT ''");
    tx.commit();
}

// Turns a heading into a column name that is unique within `used`, and adds it there. " Unit Price
// (€) " is trimmed, each run of other characters becomes one "_", giving "Unit_Price_", and the
// outer underscores go: "Unit_Price".
std::string DataRepository::sanitize_column_name(std::string_view name, std::unordered_set<std::string>& used) {
    const std::u32string wide = to_u32(trim(name));
    std::u32string cleaned;
    cleaned.reserve(wide.size());
    bool in_run = false;
    for (char32_t cp : wide) {
        if (is_word_codepoint(cp)) {
            cleaned.push_back(cp);
            // An underscore in the heading is a word character and ends the run, so "a _b" becomes
            // "a__b".
            in_run = false;
        } else if (!in_run) {
            cleaned.push_back(U'_');
            in_run = true;
        }
    }
    std::size_t begin = 0;
    std::size_t end = cleaned.size();
    while (begin < end && cleaned[begin] == U'_') ++begin;
    while (end > begin && cleaned[end - 1] == U'_') --end;
    cleaned = cleaned.substr(begin, end - begin);
    // A heading with no word characters but "_", or an empty one, ends up empty here and is called
    // "column".
    std::string base = cleaned.empty() ? std::string("column") : from_u32(cleaned);
    if (!cleaned.empty() && is_decimal_digit(cleaned.front())) base = "c_" + base;

    std::string result = base;
    // Names are compared in lower case, as SQLite would refuse two columns that differ just in
    // ASCII case. "Price" and "price" become "Price" and "price_2"; if "price_2" is taken too, the
    // next try is "price_3".
    for (int suffix = 2; used.contains(to_lower(result)); ++suffix) result = fmt::format("{}_{}", base, suffix);
    used.insert(to_lower(result));
    return result;
}

// Must run inside the write transaction that creates the table, otherwise another program could
// take the name in between. Two saves within one second get the plain name and the one with "_2".
std::string DataRepository::unique_table_name(DateTimeMicros now) {
    const std::string base = "dataset_" + format_datetime_compact(now);
    // `imports` is searched as well, so a name that a record still uses is not given out again
    // even if its table is gone.
    Statement taken(conn,
                    "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE) "
                    "OR EXISTS(SELECT 1 FROM imports WHERE dataset_table = ?1 COLLATE NOCASE)");
    std::string name = base;
    for (int suffix = 2;; ++suffix) {
        // A statement that has been stepped refuses new values until it is reset; on the first
        // turn this has no effect.
        taken.reset();
        taken.bind(1, name);
        if (!taken.step() || taken.int64(0) == 0) return name;
        name = fmt::format("{}_{}", base, suffix);
    }
}

SaveResult DataRepository::save_dataframe(std::string_view file_path, const Table& df, std::string_view source_format) {
    // Read once, so the table name and imported_at carry the same moment even if the save waits
    // long for the lock.
    const DateTimeMicros now = options_.clock();

    SaveResult result;
    std::unordered_set<std::string> used;
    result.mapping.reserve(df.num_columns());
    for (const auto& name : df.column_names()) result.mapping.emplace_back(name, sanitize_column_name(name, used));

    WriteScope writing(writing_);
    Transaction tx(conn);
    result.table_name = unique_table_name(now);

    std::string create = "CREATE TABLE " + quote_ident(result.table_name) + " (";
    std::string insert = "INSERT INTO " + quote_ident(result.table_name) + " VALUES (";
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        if (c) {
            create += ", ";
            insert += ", ";
        }
        create += quote_ident(result.mapping[c].second) + " " + sql_type(df.column(c).kind());
        // One placeholder per column in table order; SQLite numbers them from 1, which is how the
        // binding loop counts.
        insert += "?";
    }
    create += ")";
    insert += ")";
    exec(conn, create);
    // Called with the transaction still open, so an exception from it undoes the new table too.
    if (options_.after_create_table) options_.after_create_table(result.table_name);

    if (df.num_rows() > 0 && df.num_columns() > 0) {
        // Raw buffers once per column: the per-cell accessors of Column cost more than SQLite.
        struct Source {
            // The kind tells which member is filled: f for Float64, s for Text, i for the rest.
            // They point into df, which must stay unchanged until the rows are stored.
            ColumnKind kind;
            const double* f = nullptr;
            IntCells i{};
            TextCells s{};
            const std::uint8_t* valid = nullptr;  // null: all present
        };
        std::vector<Source> sources;
        sources.reserve(df.num_columns());
        for (std::size_t c = 0; c < df.num_columns(); ++c) {
            const Column& col = df.column(c);
            Source src{col.kind()};
            if (col.is_float()) src.f = col.f64().data();
            else if (col.is_text()) src.s = col.text_cells();
            else src.i = col.int_cells();
            if (!col.validity().empty()) src.valid = col.validity().data();
            sources.push_back(src);
        }
        Statement st(conn, insert);
        sqlite3_stmt* raw = st.get();
        std::string stamp;
        for (std::size_t r = 0; r < df.num_rows(); ++r) {
            int index = 0;
            for (const Source& src : sources) {
                ++index;
                int rc = SQLITE_OK;
                // The validity mask is asked first, since the buffer's content for a missing cell
                // means nothing.
                if (src.valid && !src.valid[r]) {
                    rc = sqlite3_bind_null(raw, index);
                } else {
                    switch (src.kind) {
                        case ColumnKind::Float64:
                            // A NaN is a missing value even without a mask; it is stored as NULL
                            // and comes back as NaN.
                            rc = std::isnan(src.f[r]) ? sqlite3_bind_null(raw, index)
                                                      : sqlite3_bind_double(raw, index, src.f[r]);
                            break;
                        case ColumnKind::Int64:
                        case ColumnKind::Bool: rc = sqlite3_bind_int64(raw, index, src.i[r]); break;
                        case ColumnKind::DateTime:
                            stamp = format_datetime(src.i[r]);
                            // stamp is overwritten by the next date cell, possibly in the same
                            // row, so SQLite has to take a copy.
                            rc = sqlite3_bind_text(raw, index, stamp.data(), static_cast<int>(stamp.size()),
                                                   SQLITE_TRANSIENT);
                            break;
                        case ColumnKind::Text: {
                            const std::string_view text = src.s[r];
                            // No copy is needed: the text belongs to df and outlives the step()
                            // below.
                            rc = sqlite3_bind_text(raw, index, text.data(), static_cast<int>(text.size()),
                                                   SQLITE_STATIC);
                            break;
                        }
                    }
                }
                st.check(rc);
            }
            // An INSERT is done after one step, so the result is not needed; a failure throws and
            // the transaction is rolled back.
            st.step();
            st.reset();
        }
    }

    // Written in the same transaction as the data, so table and record appear together or not at
    // all.
    Statement row(conn,
                  "INSERT INTO imports (imported_at, file_path, dataset_table, row_count, column_count, "
                  "source_format, original_columns_json, sanitized_columns_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    row.bind(1, format_datetime_iso_seconds(now));
    row.bind(2, file_path);
    row.bind(3, result.table_name);
    row.bind(4, static_cast<std::int64_t>(df.num_rows()));
    row.bind(5, static_cast<std::int64_t>(df.num_columns()));
    row.bind(6, source_format);
    row.bind(7, names_json(df));
    row.bind(8, mapping_json(result.mapping));
    row.run();
    tx.commit();
    return result;
}

// Ids grow with each import, so the newest come first. In SQLite a negative limit means no limit,
// and 0 gives an empty list.
std::vector<ImportRecord> DataRepository::recent_imports(std::int64_t limit) {
    Statement st(conn,
                 "SELECT id, imported_at, file_path, dataset_table, row_count, column_count, source_format "
                 "FROM imports ORDER BY id DESC LIMIT ?1");
    st.bind(1, limit);
    std::vector<ImportRecord> rows;
    while (st.step()) {
        ImportRecord r;
        r.id = st.int64(0);
        r.imported_at = st.text(1);
        r.file_path = st.text(2);
        r.dataset_table = st.text(3);
        r.row_count = st.int64(4);
        r.column_count = st.int64(5);
        r.source_format = st.text(6);
        rows.push_back(std::move(r));
    }
    return rows;
}

// Removes the record and, if no other record names it, the data table. The table name is returned
// even when the table itself was kept.
std::string DataRepository::delete_import(std::int64_t import_id) {
    WriteScope writing(writing_);
    Transaction tx(conn);
    std::string table;
    {
        // The inner blocks finalize their statements early: SQLite refuses DROP TABLE while a
        // SELECT on the same connection is still open.
        Statement find(conn, "SELECT dataset_table FROM imports WHERE id = ?1");
        find.bind(1, import_id);
        if (!find.step()) throw ZorvikError(tr_text("err_import_id_missing", {{"import_id", import_id}}));
        table = find.text(0);
    }
    {
        Statement del(conn, "DELETE FROM imports WHERE id = ?1");
        del.bind(1, import_id);
        del.run();
    }
    bool still_named = false;
    {
        // Counted after the deletion, so the removed record does not count itself.
        Statement others(conn, "SELECT COUNT(*) FROM imports WHERE dataset_table = ?1");
        others.bind(1, table);
        still_named = others.step() && others.int64(0) > 0;
    }
    // Only a table of our own naming scheme is ever dropped.
    if (!still_named && is_dataset_table_name(table) && table_exists(conn, table))
        exec(conn, "DROP TABLE " + quote_ident(table));
    tx.commit();
    return table;
}

LoadedImport DataRepository::load_import_dataframe(std::string_view dataset_table) {
    const std::string name(dataset_table);
    LoadedImport out;
    std::string original_json;
    std::string mapping_text;
    std::int64_t expected_rows = 0;
    {
        // If several records name the table, the newest one describes it.
        Statement st(conn,
                     "SELECT imported_at, file_path, source_format, original_columns_json, sanitized_columns_json, "
                     "row_count FROM imports WHERE dataset_table = ?1 ORDER BY id DESC LIMIT 1");
        st.bind(1, name);
        if (!st.step()) throw ZorvikError(tr_text("err_import_table_missing", {{"dataset", name}}));
        out.info.imported_at = st.text(0);
        out.info.file_path = st.text(1);
        out.info.source_format = st.text(2);
        original_json = st.text(3);
        mapping_text = st.text(4);
        expected_rows = st.int64(5);
    }
    out.info.dataset_table = name;
    // A name from the database is put into SQL only in our own form and when the table exists.
    if (!is_dataset_table_name(name) || !table_exists(conn, name))
        throw ZorvikError(tr_text("err_import_table_missing", {{"dataset", name}}));

    Statement st(conn, "SELECT * FROM " + quote_ident(name));
    const int cols = sqlite3_column_count(st.get());
    std::vector<ColumnReader> readers;
    std::vector<std::string> stored_names;
    readers.reserve(static_cast<std::size_t>(cols));
    // A negative count would turn into a huge size when converted, so it reserves nothing.
    const std::size_t reserve = expected_rows > 0 ? static_cast<std::size_t>(expected_rows) : 0;
    for (int c = 0; c < cols; ++c) {
        // SQLite returns null for a column declared without a type; the empty text then counts as
        // not numeric.
        const char* decl = sqlite3_column_decltype(st.get(), c);
        readers.emplace_back(decl ? decl : "", reserve);
        const char* col_name = sqlite3_column_name(st.get(), c);
        stored_names.emplace_back(col_name ? col_name : "");
    }
    // The rows are counted while reading; row_count from the record serves for reserving memory
    // only.
    std::size_t rows = 0;
    while (st.step()) {
        for (int c = 0; c < cols; ++c) readers[static_cast<std::size_t>(c)].add(st.get(), c);
        ++rows;
    }

    // Stored name -> column name; an unreadable map leaves the stored names.
    std::vector<std::pair<std::string, std::string>> inverse;
    if (const auto mapping = parse_json(mapping_text); mapping && mapping->is_object()) {
        for (const auto& [original, stored] : mapping->items())
            if (stored.is_string()) inverse.emplace_back(stored.get<std::string>(), original);
    }
    auto original_of = [&inverse](const std::string& stored) -> std::optional<std::string> {
        // The first match wins, and nullopt lets the caller keep the stored name.
        for (const auto& [s, o] : inverse)
            if (s == stored) return o;
        return std::nullopt;
    };

    Table table = Table::with_rows(rows);
    for (int c = 0; c < cols; ++c) {
        const std::string& stored = stored_names[static_cast<std::size_t>(c)];
        std::string col_name = original_of(stored).value_or(stored);
        // A damaged map could name two columns alike; the stored name is unique, so fall back to it.
        if (table.has_column(col_name)) col_name = stored;
        // Even the stored name can be taken, when an earlier column got it as its original name. A
        // stored "a" then becomes "a_2", or "a_3" if that exists too.
        for (int n = 2; table.has_column(col_name); ++n) col_name = fmt::format("{}_{}", stored, n);
        table.append(std::move(col_name), readers[static_cast<std::size_t>(c)].finish());
    }

    // A list that cannot be read leaves the columns in stored order.
    if (const auto order = parse_json(original_json); order && order->is_array()) {
        std::vector<std::string> names;
        std::unordered_set<std::string> taken;
        for (const auto& item : *order) {
            if (!item.is_string()) continue;
            std::string n = item.get<std::string>();
            // Skips names the table does not have; insert() reports false for a repeated name, so
            // no column is selected twice.
            if (table.has_column(n) && taken.insert(n).second) names.push_back(std::move(n));
        }
        // Columns the list does not name are kept, after the listed ones.
        for (const auto& n : table.column_names())
            if (!taken.contains(n)) names.push_back(n);
        table = table.select(names);
    }
    out.table = std::move(table);
    return out;
}

}  // namespace zorvik
