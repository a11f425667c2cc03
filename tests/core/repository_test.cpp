/*
 * Runs the import history against real SQLite files in a temporary folder, checking what a save
 * stores, what listing and loading give back, and what deleting removes. Most tests save through a
 * repository whose clock reads a fixture field, then compare results through the same repository,
 * a new one, or a plain SQL connection that bypasses it. Table names come from the clock, so a
 * test sets the time before a save to decide the name it expects. Concurrency tests hold the write
 * lock from another thread's connection or a forked child, and order the steps by bytes sent over
 * pipes rather than by timing alone.
 */
#include "core/repository.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

// Stands for a missing float cell in expected columns. Column equality counts two missing cells as
// equal, so these comparisons work although NaN differs from itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Fixed on one day and always a quarter second past the full second. Saves name their table and
// stamp their row in whole seconds, so 14:30:05.25 must give dataset_20240501_143005 and
// 2024-05-01T14:30:05.
DateTimeMicros at(int h, int m, int s) {
    return to_micros(CivilDateTime{CivilDate{2024, 5, 1}, h, m, s, 250'000});
}

// Plain SQL on the same file, for setting up and inspecting what the repository must cope with.
class RawDb {
public:
    // SQLite creates a missing file here but not a missing folder, so a test that uses this before
    // any repository has opened must create the parent folders first.
    explicit RawDb(const std::filesystem::path& p) {
        if (sqlite3_open(p.string().c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    }
    ~RawDb() { sqlite3_close(db_); }
    // Runs one or more statements and turns an SQL error into an exception, so a broken setup
    // stops the test instead of skewing its result.
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            // The message has to be copied out before sqlite3_free releases the buffer it lives
            // in.
            std::string m = err ? err : "";
            sqlite3_free(err);
            throw std::runtime_error(m);
        }
    }
    // Returns the first column of every result row as text. SQL NULL becomes "<null>", which keeps
    // it apart from an empty string.
    std::vector<std::string> strings(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* t = sqlite3_column_text(st, 0);
            out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
        }
        sqlite3_finalize(st);
        return out;
    }
    // Sorted by name, so results can be compared directly with a vector. An empty result means
    // that no import data is left in the file.
    std::vector<std::string> dataset_tables() {
        return strings("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'dataset%' ORDER BY name");
    }

private:
    sqlite3* db_ = nullptr;
};

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// history.
class RepositoryTest : public ::testing::Test {
protected:
    // The language lives outside the fixture and would carry over into the next test. Message
    // checks here expect English, and TearDown sets German again.
    void SetUp() override { set_current_language("en"); }
    void TearDown() override { set_current_language("de"); }

    // Neither folder exists at the start. Tests that go straight to open() therefore also rely on
    // the repository creating them.
    std::filesystem::path db() const { return dir_ / "sub" / "folder" / "history.db"; }

    // The default clock reads now_ on every call, so changing now_ after opening moves the time of
    // later saves. It captures this fixture, so the repository must not outlive the test. A clock
    // set by the caller is kept.
    DataRepository open(RepositoryOptions options = {}) {
        if (!options.clock) options.clock = [this] { return now_; };
        return DataRepository(db(), std::move(options));
    }

    // Both columns come back from a reload with the same kind and names, so whole tables can be
    // compared. The first value tells the saves apart: small_table(10) holds 10 and 11 in "a".
    static Table small_table(double first) {
        Table t;
        t.append("a", Column::floats({first, first + 1}));
        t.append("b", Column::ints({1, 2}));
        return t;
    }

    testing::TempDir dir_;
    DateTimeMicros now_ = at(14, 30, 5);
};

// Gives missing cells a visible marker, so an expected list can tell them from empty texts.
std::vector<std::string> texts_of(const Column& c) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < c.size(); ++r) out.emplace_back(c.text_at(r).value_or("<missing>"));
    return out;
}

TEST(SanitizeColumnName, Rules) {
    // Shared by all cases, so their order matters: "speed" becomes "speed_2" only because "Speed"
    // came before it, and "!!!" becomes "column_2" because the blank name already took "column".
    std::unordered_set<std::string> used;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Speed", "Speed"},
        {"speed", "speed_2"},
        {"SPEED", "SPEED_3"},
        {"Höhe (m)", "Höhe_m"},
        {"1. Zelle", "c_1_Zelle"},
        {"   ", "column"},
        {"!!!", "column_2"},
        {"  a -- b__c  ", "a_b__c"},
        {"order", "order"},
        {"say \"hi\"", "say_hi"},
        {"Ström→Spannung", "Ström_Spannung"},
        {"٣ volts", "c_٣_volts"},
    };
    for (const auto& [name, stored] : cases) EXPECT_EQ(DataRepository::sanitize_column_name(name, used), stored) << name;
    // The set holds lower-case forms, also for letters outside ASCII: "Höhe_m" is stored as
    // written but remembered as "höhe_m". SQLite ignores ASCII case in column names, so "Speed"
    // and "speed" could not share a table.
    EXPECT_TRUE(used.contains("speed_2"));
    EXPECT_TRUE(used.contains("höhe_m"));
}

TEST_F(RepositoryTest, RoundTripKeepsNamesOrderAndValues) {
    Table t;
    t.append("Speed", Column::floats({1.5, NaN, -3.25}));
    t.append("speed", Column::ints({1, 2, 3}));
    // Row 1 is masked out, and the 0 there is only a placeholder. The gap decides the kind on
    // reload, as the check on this column below shows.
    t.append("Time_ms", Column::ints({0, 0, 2000}, {1, 0, 1}));
    t.append("flag", Column::bools({1, 0, 1}));
    t.append("flag gaps", Column::bools({1, 0, 1}, {1, 1, 0}));
    // The first value falls on a full second, the second lies 123 microseconds later, and the
    // third is missing. Together they cover both text forms of a stored time.
    t.append("When", Column::datetimes({at(14, 30, 5) - 250'000, at(14, 30, 5) - 250'000 + 123, 0}, {1, 1, 0}));
    // Holds an empty text next to a missing one, two cells that must not become the same after a
    // reload.
    t.append("Note", Column::optional_texts({std::string("x"), std::string(""), std::nullopt}));
    t.append("Höhe (m)", Column::floats({100, 101, 102}));
    t.append("1. Zelle", Column::floats({3.7, 3.8, 3.9}));
    t.append("   ", Column::floats({1, 2, 3}));
    t.append("order", Column::ints({9, 8, 7}));
    t.append("group \"A\"", Column::texts({"1", "2", "3"}));
    t.append("empty", Column::all_missing(ColumnKind::Int64, 3));

    auto repo = open();
    const SaveResult saved = repo.save_dataframe("/logs/flight.csv", t, "HOTT_TEXT");
    EXPECT_EQ(saved.table_name, "dataset_20240501_143005");
    // One pair per column in table order, including names that needed no change.
    const std::vector<std::pair<std::string, std::string>> mapping = {
        {"Speed", "Speed"}, {"speed", "speed_2"}, {"Time_ms", "Time_ms"}, {"flag", "flag"},
        {"flag gaps", "flag_gaps"}, {"When", "When"}, {"Note", "Note"}, {"Höhe (m)", "Höhe_m"},
        {"1. Zelle", "c_1_Zelle"}, {"   ", "column"}, {"order", "order"}, {"group \"A\"", "group_A"},
        {"empty", "empty"},
    };
    EXPECT_EQ(saved.mapping, mapping);

    const LoadedImport loaded = repo.load_import_dataframe(saved.table_name);
    EXPECT_EQ(loaded.info.file_path, "/logs/flight.csv");
    EXPECT_EQ(loaded.info.imported_at, "2024-05-01T14:30:05");
    EXPECT_EQ(loaded.info.dataset_table, saved.table_name);
    EXPECT_EQ(loaded.info.source_format, "HOTT_TEXT");

    const Table& r = loaded.table;
    EXPECT_EQ(r.column_names(), t.column_names());
    EXPECT_EQ(r.num_rows(), 3u);
    EXPECT_EQ(r.column("Speed"), t.column("Speed"));
    EXPECT_EQ(r.column("speed"), t.column("speed"));
    // A whole-number column with a gap returns as floats, with NaN in place of the missing cell.
    EXPECT_EQ(r.column("Time_ms"), Column::floats({0, NaN, 2000}));
    // Flags are stored as 0 and 1 and return as whole numbers. With a gap, as in the next check,
    // they return as floats for the same reason as above.
    EXPECT_EQ(r.column("flag"), Column::ints({1, 0, 1}));
    EXPECT_EQ(r.column("flag gaps"), Column::floats({1, 0, NaN}));
    // Times return as text. The fraction is written only when it is not zero, so 14:30:05 has none
    // and the next cell ends in .000123.
    EXPECT_EQ(texts_of(r.column("When")),
              (std::vector<std::string>{"2024-05-01 14:30:05", "2024-05-01 14:30:05.000123", "<missing>"}));
    EXPECT_EQ(r.column("Note"), t.column("Note"));
    EXPECT_EQ(r.column("   "), t.column("   "));
    EXPECT_EQ(r.column("order"), t.column("order"));
    EXPECT_EQ(r.column("group \"A\""), t.column("group \"A\""));
    // With no value to judge by, the Int64 column returns as an all-missing float column.
    EXPECT_TRUE(r.column("empty").is_float());
    EXPECT_EQ(r.column("empty").count_present(), 0u);

    const auto rows = repo.recent_imports();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row_count, 3);
    EXPECT_EQ(rows[0].column_count, 13);
    EXPECT_EQ(rows[0].dataset_table, saved.table_name);
    EXPECT_EQ(rows[0].source_format, "HOTT_TEXT");

    RawDb raw(db());
    // The list keeps the original names in table order, written with a space after each comma.
    // Loading needs it to restore both names and order.
    EXPECT_TRUE(raw.strings("SELECT original_columns_json FROM imports")[0].starts_with(
        "[\"Speed\", \"speed\", \"Time_ms\""));
    EXPECT_NE(raw.strings("SELECT sanitized_columns_json FROM imports")[0].find("\"Höhe (m)\": \"Höhe_m\""),
              std::string::npos);
}

// The clock stands still, so all saves want the same name and later ones get _2 and _3. Each
// import must stay reachable under its own name after a neighbour is deleted.
TEST_F(RepositoryTest, SavesInOneSecondGetTablesOfTheirOwn) {
    auto repo = open();
    const auto first = repo.save_dataframe("one.csv", small_table(1));
    const auto second = repo.save_dataframe("two.csv", small_table(10));
    const auto third = repo.save_dataframe("three.csv", small_table(20));
    EXPECT_EQ(first.table_name, "dataset_20240501_143005");
    EXPECT_EQ(second.table_name, "dataset_20240501_143005_2");
    EXPECT_EQ(third.table_name, "dataset_20240501_143005_3");
    EXPECT_EQ(repo.load_import_dataframe(second.table_name).table, small_table(10));

    repo.delete_import(repo.recent_imports().back().id);  // the first
    EXPECT_EQ(repo.load_import_dataframe(second.table_name).table, small_table(10));
    EXPECT_EQ(repo.load_import_dataframe(third.table_name).table, small_table(20));
    // The freed name is taken again by the next save in that second, never a taken one.
    EXPECT_EQ(repo.save_dataframe("four.csv", small_table(30)).table_name, "dataset_20240501_143005");
}

TEST_F(RepositoryTest, RecentImportsListsTheFiftyNewest) {
    auto repo = open();
    // Sixty saves one minute apart, from 10:00 to 10:59. The default list keeps fifty, which
    // leaves f59 down to f10.
    for (int i = 0; i < 60; ++i) {
        now_ = at(10, i, 0);
        repo.save_dataframe(fmt::format("f{}.csv", i), small_table(i));
    }
    const auto rows = repo.recent_imports();
    ASSERT_EQ(rows.size(), 50u);
    EXPECT_EQ(rows.front().file_path, "f59.csv");
    EXPECT_EQ(rows.front().imported_at, "2024-05-01T10:59:00");
    EXPECT_EQ(rows.back().file_path, "f10.csv");
    // Ids must fall strictly from row to row, so the order is newest first and no row appears
    // twice.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i - 1].id, rows[i].id);
    EXPECT_EQ(repo.recent_imports(3).size(), 3u);
}

TEST_F(RepositoryTest, DeleteAndLoadOfMissingEntries) {
    auto repo = open();
    const auto saved = repo.save_dataframe("one.csv", small_table(1));
    const auto id = repo.recent_imports().at(0).id;
    // Deleting returns the name of the import's table. The plain connection then confirms that the
    // table itself is gone and not only its row.
    EXPECT_EQ(repo.delete_import(id), saved.table_name);
    EXPECT_TRUE(RawDb(db()).dataset_tables().empty());

    try {
        repo.delete_import(id);
        FAIL() << "second delete succeeded";
    } catch (const ZorvikError& e) {
        EXPECT_EQ(std::string(e.what()), fmt::format("Import ID not found: {}", id));
    }
    try {
        repo.load_import_dataframe(saved.table_name);
        FAIL() << "load of a deleted entry succeeded";
    } catch (const ZorvikError& e) {
        EXPECT_EQ(std::string(e.what()), "Import table not found: dataset_20240501_143005");
    }
    // The same repository object must now report in German, so the message language is chosen when
    // the error is raised and not when the history is opened.
    set_current_language("de");
    EXPECT_THROW(
        {
            try {
                repo.delete_import(id);
            } catch (const ZorvikError& e) {
                EXPECT_EQ(std::string(e.what()), fmt::format("Import-ID nicht gefunden: {}", id));
                // Passing the exception on lets EXPECT_THROW see it after the text has been
                // checked. A delete that threw nothing would fail the outer check.
                throw;
            }
        },
        ZorvikError);
}

TEST_F(RepositoryTest, TableNamedByTwoRowsIsDroppedWithTheLast) {
    auto repo = open();
    const auto saved = repo.save_dataframe("one.csv", small_table(1), "EDGETX_CSV");
    {
        // The scope closes this connection before the repository is used again. The copied row
        // gets a higher id and differs only in its path, so the path shows which row a load
        // picked.
        RawDb raw(db());
        raw.exec("INSERT INTO imports (imported_at, file_path, dataset_table, row_count, column_count, source_format, "
                 "original_columns_json, sanitized_columns_json) SELECT imported_at, 'copy.csv', dataset_table, "
                 "row_count, column_count, source_format, original_columns_json, sanitized_columns_json FROM imports");
    }
    auto rows = repo.recent_imports();
    ASSERT_EQ(rows.size(), 2u);
    // Loading takes the newest row naming the table.
    EXPECT_EQ(repo.load_import_dataframe(saved.table_name).info.file_path, "copy.csv");

    // Removes the newer row, copy.csv. The table has to stay because one.csv still names it, and
    // loading falls back to that row.
    repo.delete_import(rows[0].id);
    EXPECT_EQ(RawDb(db()).dataset_tables(), std::vector<std::string>{saved.table_name});
    EXPECT_EQ(repo.load_import_dataframe(saved.table_name).info.file_path, "one.csv");
    repo.delete_import(rows[1].id);
    EXPECT_TRUE(RawDb(db()).dataset_tables().empty());
}

TEST_F(RepositoryTest, LegacyDatabaseGetsTheNewColumns) {
    std::filesystem::create_directories(db().parent_path());
    {
        RawDb raw(db());
        // The older layout lacks column_count and source_format. Opening the history has to add
        // both without losing the rows already there.
        raw.exec("CREATE TABLE imports (id INTEGER PRIMARY KEY AUTOINCREMENT, imported_at TEXT NOT NULL, "
                 "file_path TEXT NOT NULL, dataset_table TEXT NOT NULL, row_count INTEGER NOT NULL, "
                 "original_columns_json TEXT NOT NULL, sanitized_columns_json TEXT NOT NULL)");
        raw.exec("CREATE TABLE dataset_20230101_120000 (\"Alt_m\" REAL, \"n\" INTEGER)");
        raw.exec("INSERT INTO dataset_20230101_120000 VALUES (1.5, 1), (2.5, 2)");
        // The list names "n" first while the table stores "Alt_m" first, so the order checked
        // below can only come from the list.
        raw.exec("INSERT INTO imports (imported_at, file_path, dataset_table, row_count, original_columns_json, "
                 "sanitized_columns_json) VALUES ('2023-01-01T12:00:00', 'old.csv', 'dataset_20230101_120000', 2, "
                 "'[\"n\", \"Alt (m)\"]', '{\"Alt (m)\": \"Alt_m\", \"n\": \"n\"}')");
    }
    for (int pass = 0; pass < 2; ++pass) {  // a second start finds both columns present
        auto repo = open();
        const auto rows = repo.recent_imports();
        ASSERT_EQ(rows.size(), 1u);
        // Rows written before the columns existed read as 0 and an empty text.
        EXPECT_EQ(rows[0].column_count, 0);
        EXPECT_EQ(rows[0].source_format, "");
        const auto loaded = repo.load_import_dataframe("dataset_20230101_120000");
        EXPECT_EQ(loaded.table.column_names(), (std::vector<std::string>{"n", "Alt (m)"}));
        EXPECT_EQ(loaded.table.column("Alt (m)"), Column::floats({1.5, 2.5}));
        EXPECT_EQ(loaded.info.source_format, "");
    }
    EXPECT_EQ(RawDb(db()).strings("SELECT name FROM pragma_table_info('imports') WHERE name IN "
                                  "('column_count', 'source_format') ORDER BY name"),
              (std::vector<std::string>{"column_count", "source_format"}));
}

TEST_F(RepositoryTest, OpensWhileAnotherProgramSavesAndWritesWaitForIt) {
    open().save_dataframe("first.csv", small_table(1));
    RawDb other(db());
    // IMMEDIATE takes the write lock at once instead of at the first write, so it is held before
    // the thread starts.
    other.exec("BEGIN IMMEDIATE");
    other.exec("CREATE TABLE scratch (x INTEGER)");  // the other program's save holds the write lock
    std::atomic<bool> committed{false};
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Set before the COMMIT on purpose. The waiting save can finish right after the commit,
        // and with the opposite order it might still read false.
        committed = true;
        other.exec("COMMIT");
    });
    {
        auto repo = open();  // would wait for the commit if opening took a write lock
        // Opening must fit into the second for which the lock is held. Still reading false here
        // shows that it did not wait for the commit.
        EXPECT_FALSE(committed.load());
        EXPECT_EQ(repo.recent_imports().size(), 1u);
        // A save waits for the other program's commit instead of failing at once.
        repo.save_dataframe("second.csv", small_table(2));
        EXPECT_TRUE(committed.load());
        EXPECT_EQ(repo.recent_imports().size(), 2u);
    }
    // The thread uses `other` and `committed` by reference, so it must end before they are
    // destroyed.
    finisher.join();
}

// A second program on the same history: a forked child that stores a large import, and a pipe
// each way to say how far it got.
class OtherProgram {
public:
    // The child runs `body` and ends; `body` gets this object to talk through.
    template <class Body>
    explicit OtherProgram(Body body) {
        // Both pipes must exist before the fork so that parent and child inherit the same ones.
        if (::pipe(to_parent_) != 0 || ::pipe(to_child_) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            // The child must never return into the test runner. It ends with _exit, which runs no
            // destructors, so its copy of the fixture cannot clean up the folder the parent is
            // still using. An exception in the body shows as exit status 1.
            int status = 0;
            try {
                body(*this);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
    }
    ~OtherProgram() {
        // Covers a test left early by a failed ASSERT: the child is killed and collected instead
        // of writing on. Once it is reaped its id may belong to another process, so it is not
        // signalled again.
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    // A copy would kill and wait for the same child a second time.
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // The negation uses the result of write, which a bare cast to void does not do for compilers
    // that warn about ignored results.
    void tell_parent(char c) { (void)!::write(to_parent_[1], &c, 1); }
    void tell_child(char c) { (void)!::write(to_child_[1], &c, 1); }
    // The next byte from the child, or 0 when none came within the time.
    char hear_from_child(int timeout_ms) { return hear(to_parent_[0], timeout_ms); }
    char hear_from_parent(int timeout_ms) { return hear(to_child_[0], timeout_ms); }
    // SIGKILL cannot be caught, so the child gets no chance to roll back or close its connection.
    void kill_now() { ::kill(pid_, SIGKILL); }
    // The child's exit status, -1 when it was killed.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Returns 0 for a timeout as well as for a failed read, so 0 cannot serve as a message.
    static char hear(int fd, int timeout_ms) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, timeout_ms) == 1 && ::read(fd, &c, 1) == 1) return c;
        return 0;
    }
    // As pipe() fills them, index 0 is the read end and index 1 the write end.
    int to_parent_[2]{};
    int to_child_[2]{};
    // Holds the child's id in the parent and 0 in the child itself, so the destructor's check for
    // a positive id is true only in the parent.
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Sized by the caller so that writing it takes noticeable time. Row 1203, for example, holds
// 120.3, 203 and "up".
Table large_table(std::size_t rows) {
    std::vector<double> t(rows);
    std::vector<std::int64_t> alt(rows);
    std::vector<std::string> tag(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        t[i] = static_cast<double>(i) / 10.0;
        alt[i] = static_cast<std::int64_t>(i % 500);
        tag[i] = i % 2 ? "up" : "down";
    }
    Table table;
    table.append("Time_s", Column::floats(std::move(t)));
    table.append("Alt", Column::ints(std::move(alt)));
    table.append("Tag", Column::texts(tag));
    return table;
}

template <class F>
auto timed(F f, std::chrono::milliseconds& took) {
    // A steady clock is not moved by changes to the system time, so the limits checked with it
    // stay meaningful.
    const auto start = std::chrono::steady_clock::now();
    auto result = f();
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return result;
}

TEST_F(RepositoryTest, SecondProgramOpensListsAndLoadsDuringALargeSaveAndItsSaveWaits) {
    // The temporary repository closes at the end of this statement. That matters because an open
    // SQLite connection must not be carried across the fork that follows.
    const auto earlier = open().save_dataframe("earlier.csv", small_table(1));
    const Table large = large_table(2'000'000);
    OtherProgram other([&](OtherProgram& self) {
        RepositoryOptions options;
        // One second before this program's later save at 16:00:01, so the two tables get different
        // names without a suffix.
        options.clock = [] { return at(16, 0, 0); };
        // Holding the write lock with its table made, the save lets the parent look, then goes on.
        options.after_create_table = [&self](const std::string&) {
            self.tell_parent('S');
            // The child stays inside its open transaction until the parent answers. With no answer
            // within a minute it throws and ends with status 1, which the check on wait() reports.
            if (self.hear_from_parent(60'000) != 'G') throw std::runtime_error("no go");
        };
        DataRepository(db(), options).save_dataframe("large.csv", large);
        self.tell_parent('D');
    });
    ASSERT_EQ(other.hear_from_child(60'000), 'S');

    // Opens, lists and loads with a new connection each time, and gives each step less than a
    // second. The row count is only a lower bound, because the other save may commit between two
    // looks.
    const auto look = [&](const char* when) {
        std::chrono::milliseconds took{};
        auto repo = timed([&] { return std::make_unique<DataRepository>(db()); }, took);
        EXPECT_LT(took.count(), 1000) << "open " << when;
        const auto rows = timed([&] { return repo->recent_imports(); }, took);
        EXPECT_LT(took.count(), 1000) << "list " << when;
        EXPECT_GE(rows.size(), 1u) << when;
        const auto loaded = timed([&] { return repo->load_import_dataframe(earlier.table_name); }, took);
        EXPECT_LT(took.count(), 1000) << "load " << when;
        EXPECT_EQ(loaded.table, small_table(1)) << when;
    };
    look("while the other save holds the write lock");
    ASSERT_EQ(open().recent_imports().size(), 1u);  // its rows are not visible before its commit

    // A save of this program meets the other's save: it says so, lets the other go on, and waits.
    std::vector<std::string> statuses;
    RepositoryOptions options;
    // Called while this program's save is held up. The child cannot commit before it gets 'G', so
    // the save is certain to meet the lock, and the callback is what lets the child go on.
    options.on_wait = [&](const std::string& status) {
        statuses.push_back(status);
        other.tell_child('G');
        // Again and again while the other save writes its rows (and spills them to disk).
        for (int round = 0; round < 100 && other.hear_from_child(20) != 'D'; ++round)
            look("while the other save writes its rows");
    };
    now_ = at(16, 0, 1);
    const auto mine = open(options).save_dataframe("mine.csv", small_table(7));
    // Exactly one entry: a save reports its wait once, however long it lasts.
    EXPECT_EQ(statuses, (std::vector<std::string>{tr_text("status_history_waiting")}));
    EXPECT_EQ(other.wait(), 0);

    auto repo = open();
    const auto rows = repo.recent_imports();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].file_path, "mine.csv");  // stored after the other save, not instead of it
    EXPECT_EQ(rows[1].file_path, "large.csv");
    EXPECT_EQ(rows[1].row_count, 2'000'000);
    EXPECT_EQ(repo.load_import_dataframe(mine.table_name).table, small_table(7));
}

TEST_F(RepositoryTest, SaveKilledMidwayLeavesTheHistoryWhole) {
    const auto earlier = open().save_dataframe("earlier.csv", small_table(1));
    const Table large = large_table(2'000'000);
    OtherProgram other([&](OtherProgram& self) {
        RepositoryOptions options;
        options.clock = [] { return at(16, 0, 0); };
        // Unlike in the test above, the child does not wait for an answer here, so the kill lands
        // while it is working.
        options.after_create_table = [&self](const std::string&) { self.tell_parent('S'); };
        DataRepository(db(), options).save_dataframe("large.csv", large);
        self.tell_parent('D');
    });
    ASSERT_EQ(other.hear_from_child(60'000), 'S');
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // some rows are written by now
    other.kill_now();
    // A value of -1 means the signal ended the child. Waiting also makes sure the process and its
    // file locks are gone before the history is opened again.
    EXPECT_EQ(other.wait(), -1);

    auto repo = open();
    const auto rows = repo.recent_imports();
    // Killed before its commit the save left nothing; the earlier import is whole either way.
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows.back().file_path, "earlier.csv");
    // A second row is possible only if the kill came after the commit but before the child had
    // exited. The import must then be complete.
    if (rows.size() == 2) EXPECT_EQ(rows[0].row_count, 2'000'000);
    EXPECT_EQ(repo.load_import_dataframe(earlier.table_name).table, small_table(1));
    EXPECT_EQ(RawDb(db()).strings("PRAGMA integrity_check"), (std::vector<std::string>{"ok"}));
    // The journal mode is stored in the file, so a new connection can read it. Write-ahead logging
    // is what lets readers go on while another connection writes.
    EXPECT_EQ(RawDb(db()).strings("PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
    // One table per row: the killed save may not leave a table that no row names.
    EXPECT_EQ(RawDb(db()).dataset_tables().size(), rows.size());
    // The history takes new saves afterwards.
    now_ = at(17, 0, 0);
    repo.save_dataframe("after.csv", small_table(2));
    EXPECT_EQ(repo.recent_imports().size(), rows.size() + 1);
}

TEST_F(RepositoryTest, DatabaseFailuresAreTranslated) {
    std::filesystem::create_directories(db().parent_path());
    {
        // Fills the place of the history with bytes that lack the SQLite file header. SQLite
        // notices this when it first reads the file.
        std::ofstream junk(db(), std::ios::binary);
        junk << std::string(4096, 'x');
    }
    for (const std::string lang : {"de", "en", "es"}) {
        set_current_language(lang);
        try {
            open();
            // Records the failure without leaving the test, so the remaining languages are still
            // tried.
            ADD_FAILURE() << "a file that is no database opened";
        } catch (const ZorvikError& e) {
            EXPECT_EQ(std::string(e.what()), tr_text("err_history_damaged")) << lang;
        }
    }
    set_current_language("en");
}

TEST_F(RepositoryTest, DamagedNamesAndListsAreNotTrusted) {
    auto repo = open();
    const auto saved = repo.save_dataframe("one.csv", small_table(1));
    {
        RawDb raw(db());
        // A row whose table name is not ours must never reach SQL.
        raw.exec("INSERT INTO imports (imported_at, file_path, dataset_table, row_count, column_count, "
                 "original_columns_json, sanitized_columns_json) VALUES ('x', 'evil', "
                 "'imports\"; DROP TABLE imports; --', 0, 0, '[]', '{}')");
        // An unreadable column list keeps the stored order; an unreadable map keeps stored names.
        raw.exec("UPDATE imports SET original_columns_json = 'not json', sanitized_columns_json = '{' "
                 "WHERE file_path = 'one.csv'");
    }
    // A row with exactly this name exists, so the refusal must come from the form of the name. The
    // later listing shows that the imports table survived.
    EXPECT_THROW(repo.load_import_dataframe("imports\"; DROP TABLE imports; --"), ZorvikError);
    // The newest row is the one with the foreign name. It can still be deleted, but nothing is
    // dropped for it.
    repo.delete_import(repo.recent_imports().at(0).id);
    EXPECT_EQ(repo.recent_imports().size(), 1u);
    // The fallbacks give the same table here because "a" and "b" were stored unchanged and in
    // their original order.
    EXPECT_EQ(repo.load_import_dataframe(saved.table_name).table, small_table(1));
}

TEST_F(RepositoryTest, ValuesOfMixedStorageWidenOnReload) {
    { auto repo = open(); }
    {
        RawDb raw(db());
        // Columns without a type keep each value as inserted. REAL turns 2 into 2.0 but leaves 'x'
        // as text, so "txt" mixes storage kinds although it declares one.
        raw.exec("CREATE TABLE dataset_20240101_000000 (\"num\", \"txt\" REAL, \"none\" INTEGER, \"blank\")");
        raw.exec("INSERT INTO dataset_20240101_000000 VALUES (1, 1.5, NULL, NULL), (2.5, 'x', NULL, NULL), "
                 "(NULL, 2, NULL, NULL)");
        raw.exec("INSERT INTO imports (imported_at, file_path, dataset_table, row_count, column_count, "
                 "original_columns_json, sanitized_columns_json) VALUES ('t', 'f', 'dataset_20240101_000000', 3, 4, "
                 "'[\"num\", \"txt\", \"none\", \"blank\"]', '{}')");
    }
    auto repo = open();
    const Table t = repo.load_import_dataframe("dataset_20240101_000000").table;
    EXPECT_EQ(t.column("num"), Column::floats({1.0, 2.5, NaN}));
    // One text cell makes the whole column text, and its numbers are written out: 1.5 becomes
    // "1.5" and the converted 2 becomes "2.0".
    EXPECT_EQ(texts_of(t.column("txt")), (std::vector<std::string>{"1.5", "x", "2.0"}));
    // Neither of the last two columns holds a value, so the declared type decides: INTEGER gives
    // missing floats, no type gives missing text.
    EXPECT_EQ(t.column("none"), Column::floats({NaN, NaN, NaN}));
    EXPECT_EQ(t.column("blank"), Column::all_missing(ColumnKind::Text, 3));
}

TEST_F(RepositoryTest, FailureAfterTableCreationLeavesTheDatabaseAsItWas) {
    bool fail = false;
    RepositoryOptions options;
    // Holds `fail` by reference, so the first save passes and a later one breaks between creating
    // its table and storing its row.
    options.after_create_table = [&fail](const std::string&) {
        if (fail) throw std::runtime_error("injected");
    };
    auto repo = open(options);
    const auto kept = repo.save_dataframe("kept.csv", small_table(1));
    const std::vector<std::string> tables_before = RawDb(db()).dataset_tables();

    fail = true;
    now_ = at(15, 0, 0);
    // The exception comes from the hook while the new table is not yet committed, so the save has
    // to undo the table before passing the error on.
    EXPECT_THROW(repo.save_dataframe("lost.csv", small_table(2)), std::runtime_error);
    ASSERT_EQ(repo.recent_imports().size(), 1u);
    EXPECT_EQ(repo.recent_imports()[0].file_path, "kept.csv");
    EXPECT_EQ(RawDb(db()).dataset_tables(), tables_before);

    // The connection is usable afterwards, and the name of the failed save is free again.
    fail = false;
    const auto saved = repo.save_dataframe("next.csv", small_table(3));
    // The name has no suffix, which shows that the failed save at 15:00:00 left no table behind to
    // collide with.
    EXPECT_EQ(saved.table_name, "dataset_20240501_150000");
    EXPECT_EQ(repo.recent_imports().size(), 2u);
    EXPECT_EQ(repo.load_import_dataframe(kept.table_name).table, small_table(1));
}

TEST_F(RepositoryTest, DatabaseFailuresCarryTheDatabaseMessage) {
    auto repo = open();
    // SQLite cannot create a table without columns, so the failure comes before any row is
    // written. It must reach the caller as the program's own error type.
    EXPECT_THROW(repo.save_dataframe("none.csv", Table{}), ZorvikError);  // no columns to create
    EXPECT_TRUE(repo.recent_imports().empty());
    EXPECT_TRUE(RawDb(db()).dataset_tables().empty());
}

// Names must have eight date digits, six time digits and, optionally, an underscore with a number,
// and nothing after that. Table names cannot be bound as SQL parameters, so this form is what
// keeps foreign text out of the statements.
TEST(DatasetTableName, Form) {
    EXPECT_TRUE(is_dataset_table_name("dataset_20240501_143005"));
    EXPECT_TRUE(is_dataset_table_name("dataset_20240501_143005_12"));
    EXPECT_FALSE(is_dataset_table_name("dataset_20240501_143005_"));
    EXPECT_FALSE(is_dataset_table_name("dataset_2024051_143005"));
    EXPECT_FALSE(is_dataset_table_name("imports"));
    EXPECT_FALSE(is_dataset_table_name("dataset_20240501_143005\"; --"));
}

}  // namespace
}  // namespace zorvik
