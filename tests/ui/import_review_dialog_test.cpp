// The import review dialog: driven through its widgets with a scripted preview reader, and from
// the window's review button with the real importers over files in a temporary folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "importers/import_manager.hpp"
#include "profiles/profile_registry.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/import_review_dialog.hpp"
#include "ui/replay_variants.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;
using testing::wait_ms;
using testing::write_file;

std::string s(const QString& text) { return text.toStdString(); }

// Builds a column-oriented Table from rows written out in reading order. Columns are named "0",
// "1" and so on, and the first row fixes how many there are: a shorter later row is padded with
// empty text, a longer one loses its extra cells, and no rows at all give a table without columns.
Table row_table(const std::vector<std::vector<std::string>>& rows) {
    Table table = Table::with_rows(rows.size());
    const std::size_t width = rows.empty() ? 0 : rows.front().size();
    for (std::size_t c = 0; c < width; ++c) {
        std::vector<std::string> values;
        for (const auto& row : rows) values.push_back(c < row.size() ? row[c] : "");
        table.append(std::to_string(c), Column::texts(std::move(values)));
    }
    return table;
}

// Numbered rows "r<row>c<col>" of the given size.
Table numbered(std::size_t rows, std::size_t columns) {
    std::vector<std::vector<std::string>> cells(rows, std::vector<std::string>(columns));
    // The texts count from 1 as the dialog does, so the cell at index [0][0] reads "r1c1" and a
    // wrong row or column shows up in the failure message itself.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < columns; ++c) cells[r][c] = "r" + std::to_string(r + 1) + "c" + std::to_string(c + 1);
    return row_table(cells);
}

// Stands in for reading a file again. Each call is logged with the arguments it got and then
// either fails or answers with the fixed table, so a test can check how often the dialog read,
// with which options, and what it did with the outcome.
struct ScriptedReader {
    struct Call {
        std::int64_t max_rows;
        ImportOptions options;
    };
    std::vector<Call> calls;
    // Thirty rows, while the dialog tests open with 20 rows or fewer, so a grid of 30 rows proves
    // that a refresh replaced the opening content.
    Table answer = numbered(30, 4);
    std::string failure;

    // The returned function holds a pointer to this object, so the object must stay in place and
    // outlive the dialog. In return, a failure set after the dialog was opened still takes effect
    // on the next read.
    ReviewPreviewReader reader() {
        return [this](std::int64_t max_rows, const ImportOptions& options) {
            // Logged before the failure check, so a read that throws counts as a call too.
            calls.push_back({max_rows, options});
            if (!failure.empty()) throw ZorvikError(failure);
            return std::pair<Table, ImportMeta>{answer, ImportMeta{}};
        };
    }
};

// The row is counted from 0, and so are the returned texts. Index 0 holds the row number column,
// which puts the first file cell at index 1.
std::vector<std::string> row_texts(QTreeWidget* tree, int row) {
    std::vector<std::string> out;
    QTreeWidgetItem* item = tree->topLevelItem(row);
    for (int c = 0; c < tree->columnCount(); ++c) out.push_back(s(item->text(c)));
    return out;
}

// Gives the selected row counted from 1, the same count the header row field uses, or nothing when
// no row is selected.
std::optional<int> selected_row(QTreeWidget* tree) {
    const auto items = tree->selectedItems();
    if (items.isEmpty()) return std::nullopt;
    return tree->indexOfTopLevelItem(items.front()) + 1;
}

// Picks an entry by its stored data rather than its visible text, going through the combo box so
// that its change signals fire. A missing value ends only this helper, not the calling test,
// because the assertion returns from the function it stands in.
void choose(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << s(value);
    combo->setCurrentIndex(index);
}

// Tests the dialog without showing it or running exec(): its widgets are changed directly, and
// waiting lets the delayed refresh run. The fixture's dialogs and reader outlive each dialog,
// which is a local of the test body.
class ImportReviewDialogTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }

    std::unique_ptr<ImportReviewDialog> open(const Table& preview, ImportReviewSetup setup = {},
                                             const ImportMeta& meta = {}) {
        // Only empty fields are filled in, so a test can pass its own values. German is the
        // default because the tests compare the visible German texts.
        if (setup.language.empty()) setup.language = "de";
        if (setup.main_system.empty()) setup.main_system = "hott";
        return std::make_unique<ImportReviewDialog>(nullptr, dialogs, setup, preview, meta, reader.reader());
    }

    RecordingDialogs dialogs;
    ScriptedReader reader;
};

TEST_F(ImportReviewDialogTest, OpensWithTheCurrentOptionsAndTheGivenRows) {
    ImportReviewSetup setup;
    setup.current_header_row = 3;
    ImportOptions current;
    // The option holds a real tab character, while the combo box shows it as a backslash and a t;
    // the conversion is checked in both directions, here on opening and on applying further down.
    current.separator = "\t";
    current.decimal = ".";
    current.data_start_row = 5;
    current.skip_prefix = "#";
    setup.current_import_options = current;
    ImportMeta meta;
    meta.format = "CSV";
    meta.sheet_name = "-";
    auto dialog = open(numbered(20, 40), setup, meta);

    EXPECT_EQ(s(dialog->windowTitle()), "Import-Vorschau");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->minimumSize(), QSize(920, 520));
    EXPECT_EQ(dialog->info_label()->textFormat(), Qt::PlainText);
    // The sheet name "-" is not shown, so the line ends after the format.
    EXPECT_EQ(s(dialog->info_label()->text()),
              "Bitte die Zeile auswählen, die als Spaltenkopf verwendet werden soll. | CSV");
    EXPECT_EQ(s(dialog->profile_combo()->currentText()), "Automatisch / manuell");
    EXPECT_EQ(dialog->profile_combo()->count(), 7);
    EXPECT_EQ(s(dialog->profile_combo()->itemText(5)), "Graupner HoTT");
    EXPECT_EQ(dialog->header_row_spin()->value(), 3);
    EXPECT_EQ(dialog->data_start_spin()->value(), 5);
    EXPECT_EQ(s(dialog->separator_combo()->currentText()), "\\t");
    EXPECT_EQ(s(dialog->decimal_combo()->currentText()), ".");
    EXPECT_FALSE(dialog->ignore_first_check()->isChecked());
    EXPECT_EQ(s(dialog->skip_prefix_entry()->text()), "#");
    EXPECT_FALSE(dialog->refresh_pending());  // the automatic profile writes nothing

    // The grid: the row number, then 14 of the 40 columns, headed from 1; row 3 selected.
    QTreeWidget* tree = dialog->tree();
    EXPECT_FALSE(tree->rootIsDecorated());
    ASSERT_EQ(tree->columnCount(), 15);
    EXPECT_EQ(s(tree->headerItem()->text(0)), "Zeile");
    EXPECT_EQ(s(tree->headerItem()->text(1)), "1");
    EXPECT_EQ(s(tree->headerItem()->text(14)), "14");
    EXPECT_EQ(tree->columnWidth(0), 70);
    EXPECT_EQ(tree->columnWidth(1), 150);
    ASSERT_EQ(tree->topLevelItemCount(), 20);
    EXPECT_EQ(row_texts(tree, 0)[0], "1");
    EXPECT_EQ(row_texts(tree, 0)[1], "r1c1");
    EXPECT_EQ(row_texts(tree, 19)[14], "r20c14");
    EXPECT_EQ(selected_row(tree), 3);

    // Applying without any change hands back what the dialog opened with.
    dialog->use_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The data start of 5 already lies after header row 3, so applying has no reason to move it
    // and the options come back equal field by field.
    EXPECT_EQ(dialog->chosen_header_row(), 3);
    ASSERT_TRUE(dialog->chosen_options());
    EXPECT_EQ(*dialog->chosen_options(), current);
    EXPECT_TRUE(reader.calls.empty());
}

// Either marker in the first row is enough to preselect the profile: a first cell starting with
// "$SETUP", or a "% LQI" column. Both rows are run through the same checks.
TEST_F(ImportReviewDialogTest, MultiplexFileOpensWithItsProfileAndOneRefreshLater) {
    for (const auto& first_row : std::vector<std::vector<std::string>>{{"$SETUP2", "x", "y"}, {"Zeit", "% LQI", "y"}}) {
        // The reader belongs to the fixture and is shared by both rounds, so the calls of the
        // first round must go before the second is counted.
        reader.calls.clear();
        auto dialog = open(row_table({first_row, {"$D", "1", "2"}}));
        EXPECT_EQ(s(dialog->profile_combo()->currentText()), "Multiplex CSV/Log") << first_row[0];
        EXPECT_EQ(s(dialog->separator_combo()->currentText()), ";");
        EXPECT_EQ(s(dialog->decimal_combo()->currentText()), ",");
        EXPECT_TRUE(dialog->ignore_first_check()->isChecked());
        EXPECT_TRUE(dialog->ignore_last_check()->isChecked());
        EXPECT_EQ(s(dialog->keep_prefix_entry()->text()), "$D");
        EXPECT_EQ(dialog->data_start_spin()->value(), 2);
        EXPECT_TRUE(dialog->refresh_pending());
        EXPECT_TRUE(reader.calls.empty());

        // The refresh hangs on a timer, so nothing is read until events are processed. The wait is
        // longer than the delay of one refresh.
        wait_ms(300);
        ASSERT_EQ(reader.calls.size(), 1u);  // seven writes, one refresh
        EXPECT_EQ(reader.calls[0].max_rows, 30);
        EXPECT_EQ(reader.calls[0].options.separator, ";");
        EXPECT_EQ(reader.calls[0].options.keep_prefix, "$D");
        EXPECT_TRUE(reader.calls[0].options.ignore_first_col);
        EXPECT_EQ(dialog->tree()->topLevelItemCount(), 30);
        EXPECT_EQ(dialog->last_previewed_options(), reader.calls[0].options);
    }
}

// Checks the two-step refresh. When the data start does not lie after the header row, the first
// refresh corrects the field and schedules another one instead of reading; the second then reads
// with matching values. Here row 5 is chosen, so the data start becomes 6 before the first read.
TEST_F(ImportReviewDialogTest, ClickingARowMovesTheDataStartFirstThenPreviews) {
    auto dialog = open(numbered(20, 3));
    QTreeWidget* tree = dialog->tree();
    // Item index 4 is row 5 in the dialog's count.
    tree->setCurrentItem(tree->topLevelItem(4));
    EXPECT_EQ(dialog->header_row_spin()->value(), 5);
    ASSERT_TRUE(dialog->refresh_pending());

    dialog->refresh_preview();  // the first refresh only moves the first data row
    EXPECT_TRUE(reader.calls.empty());
    EXPECT_EQ(dialog->data_start_spin()->value(), 6);
    EXPECT_TRUE(dialog->refresh_pending());

    wait_ms(300);
    ASSERT_EQ(reader.calls.size(), 1u);
    EXPECT_EQ(reader.calls[0].options.data_start_row, 6);
    EXPECT_EQ(dialog->last_previewed_header_row(), 5);
    EXPECT_EQ(tree->topLevelItemCount(), 30);
    // The refresh filled the grid anew with 30 rows, and the header row has to be selected again
    // afterwards.
    EXPECT_EQ(selected_row(tree), 5);
}

// A profile derives its data start from the header row the file was loaded with, not from the
// field's present value: 10 + 1 = 11, although the field says 3.
TEST_F(ImportReviewDialogTest, ProfilesUseTheHeaderRowOfTheCurrentLoad) {
    ImportReviewSetup setup;
    setup.current_header_row = 10;
    auto dialog = open(numbered(20, 3), setup);
    dialog->header_row_spin()->setValue(3);
    choose(dialog->profile_combo(), "junsi");
    EXPECT_EQ(dialog->data_start_spin()->value(), 11);
    EXPECT_EQ(s(dialog->separator_combo()->currentText()), ",");
    EXPECT_EQ(s(dialog->decimal_combo()->currentText()), ".");
    wait_ms(300);
    // One read is enough here: row 11 already lies after header row 3, so no correcting refresh
    // comes first.
    ASSERT_EQ(reader.calls.size(), 1u);
    EXPECT_EQ(reader.calls[0].options.data_start_row, 11);  // after row 3, so it stays
    EXPECT_EQ(dialog->data_start_spin()->value(), 11);
    EXPECT_EQ(selected_row(dialog->tree()), 3);
}

TEST_F(ImportReviewDialogTest, TabSeparatorAndApplyWithinTheDelay) {
    auto dialog = open(numbered(20, 3));
    // The combo box data is the two characters backslash and t; the options passed to the reader
    // must hold a real tab.
    choose(dialog->separator_combo(), "\\t");
    // The blanks around the prefix are there to be trimmed. Both changes fall within one delay and
    // so lead to a single read.
    dialog->keep_prefix_entry()->setText("  $D  ");
    wait_ms(300);
    ASSERT_EQ(reader.calls.size(), 1u);
    EXPECT_EQ(reader.calls[0].options.separator, "\t");
    EXPECT_EQ(reader.calls[0].options.keep_prefix, "$D");

    // A change no preview has shown yet does not reach the import.
    choose(dialog->separator_combo(), "|");
    dialog->ignore_last_check()->setChecked(true);
    // Applying takes the options of the last preview, so the new separator and the checkbox set
    // just before are dropped, and the pending refresh is stopped rather than run early.
    dialog->use_button()->click();
    EXPECT_EQ(reader.calls.size(), 1u);
    ASSERT_TRUE(dialog->chosen_options());
    EXPECT_EQ(dialog->chosen_options()->separator, "\t");
    EXPECT_FALSE(dialog->chosen_options()->ignore_last_col);
    EXPECT_FALSE(dialog->refresh_pending());
    wait_ms(250);
    EXPECT_EQ(reader.calls.size(), 1u);  // nothing runs after closing
}

// The chosen header row and the data start derived from it are the exception to using only
// previewed options: row 7 is applied at once with data start 8, although no preview was read.
TEST_F(ImportReviewDialogTest, ApplyMovesTheDataStartAfterTheChosenRow) {
    auto dialog = open(numbered(20, 3));
    dialog->tree()->setCurrentItem(dialog->tree()->topLevelItem(6));
    dialog->use_button()->click();
    EXPECT_EQ(dialog->chosen_header_row(), 7);
    EXPECT_EQ(dialog->header_row_spin()->value(), 7);
    EXPECT_EQ(dialog->chosen_options()->data_start_row, 8);

    // A double click applies too; without a selected row the field's value counts.
    auto second = open(numbered(20, 3));
    second->tree()->clearSelection();
    // Row 25 lies beyond the 20 rows of the grid, so no row can become selected for it and the
    // field alone decides: header row 25, data start 26.
    second->header_row_spin()->setValue(25);
    // Emitting the signal directly triggers the handler without the selection a real mouse click
    // would make; otherwise row 1 would be taken instead of the field.
    emit second->tree()->itemDoubleClicked(second->tree()->topLevelItem(0), 0);
    EXPECT_EQ(second->result(), QDialog::Accepted);
    EXPECT_EQ(second->chosen_header_row(), 25);
    EXPECT_EQ(second->chosen_options()->data_start_row, 26);
}

// A read that throws must leave the dialog as it was: the message goes to the user, the 20 opening
// rows stay, and the last previewed options still hold "auto" instead of the comma that failed.
TEST_F(ImportReviewDialogTest, FailedRefreshKeepsTheGridAndTheLastPreview) {
    auto dialog = open(numbered(20, 3));
    reader.failure = "Datei kaputt";
    choose(dialog->decimal_combo(), ",");
    wait_ms(300);
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(s(dialogs.of_kind("error")[0].title), "Fehler");
    EXPECT_EQ(s(dialogs.of_kind("error")[0].text), "Datei kaputt");
    EXPECT_EQ(dialog->tree()->topLevelItemCount(), 20);
    EXPECT_EQ(dialog->last_previewed_options().decimal, "auto");
    EXPECT_FALSE(dialog->result() == QDialog::Accepted);

    // A header row field without a whole number: the refresh says so, applying loads nothing.
    dialog->tree()->clearSelection();
    // setValue() cannot produce an invalid entry, so the text is emptied in the line edit inside
    // the spin box.
    dialog->header_row_spin()->findChild<QLineEdit*>()->setText(QString());
    ASSERT_FALSE(dialog->header_row_spin()->hasAcceptableInput());
    dialog->refresh_preview();
    EXPECT_EQ(dialogs.of_kind("error").size(), 2u);
    dialog->use_button()->click();
    // Without a usable row the dialog does not accept, and the chosen header row stays unset, so a
    // caller has nothing to reload with.
    EXPECT_FALSE(dialog->chosen_header_row());
    EXPECT_NE(dialog->result(), QDialog::Accepted);
}

TEST_F(ImportReviewDialogTest, DefaultsAndCancel) {
    auto dialog = open(row_table({{"$SETUP", "a"}}));
    // These changes go through the same signals as user input, so they also schedule a refresh
    // that cancelling must stop.
    dialog->header_row_spin()->setValue(4);
    dialog->skip_prefix_entry()->setText("#");
    dialog->reset_button()->click();
    EXPECT_EQ(s(dialog->profile_combo()->currentText()), "Automatisch / manuell");
    // The defaults keep the data start directly after the header row: 1 and 2.
    EXPECT_EQ(dialog->header_row_spin()->value(), 1);
    EXPECT_EQ(dialog->data_start_spin()->value(), 2);
    EXPECT_EQ(s(dialog->separator_combo()->currentText()), "auto");
    EXPECT_EQ(s(dialog->decimal_combo()->currentText()), "auto");
    EXPECT_FALSE(dialog->ignore_first_check()->isChecked() || dialog->ignore_last_check()->isChecked());
    EXPECT_TRUE(dialog->keep_prefix_entry()->text().isEmpty() && dialog->skip_prefix_entry()->text().isEmpty());

    dialog->cancel_button()->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->chosen_header_row());
    // Waits past the refresh delay to show that no read runs after the dialog was cancelled.
    wait_ms(250);
    EXPECT_TRUE(reader.calls.empty());
}

// A long cell is cut to 120 characters including the dots: 117 of the 200 letters plus "...".
// Markup appears literally, and a line break becomes a blank so that each row stays one line high.
TEST_F(ImportReviewDialogTest, LongCellsAreCutAndShownAsPlainText) {
    auto dialog = open(row_table({{std::string(200, 'x'), "<b>fett</b>", "a\nb"}}));
    const auto texts = row_texts(dialog->tree(), 0);
    EXPECT_EQ(texts[1], std::string(117, 'x') + "...");
    EXPECT_EQ(texts[2], "<b>fett</b>");
    EXPECT_EQ(texts[3], "a b");
}

// --- from the window's review button --------------------------------------------------------------

class QuietWindow : public CSVZorvikReplay2DOnlyApp {
public:
    using CSVZorvikReplay2DOnlyApp::CSVZorvikReplay2DOnlyApp;
    // Left empty so that loading a file in these tests does not rebuild the replay tab, which they
    // do not look at.
    void _refresh_replay_tab(bool) override {}
    std::string status() const { return s(header_bar()->status()); }
};

// Runs `drive` on the review dialog once exec() shows it; one still open after 5 s is cancelled.
class ReviewDriver {
public:
    // Must be created before the call that opens the dialog, since exec() blocks the test there.
    // The zero timer is only queued here; it fires inside the event loop of exec(), when the
    // dialog is already visible. The callback uses this object, so it has to live until that call
    // returns.
    explicit ReviewDriver(std::function<void(ImportReviewDialog&)> drive) {
        fallback_.setSingleShot(true);
        QObject::connect(&fallback_, &QTimer::timeout, [] {
            // Rejecting the dialog ends exec(), so a drive function that forgets to close it fails
            // the test's checks instead of hanging the run.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<ImportReviewDialog*>(widget); dialog && dialog->isVisible())
                    dialog->reject();
        });
        fallback_.start(5000);
        QTimer::singleShot(0, [this, drive = std::move(drive)] {
            // The list of top-level widgets can include hidden ones, so both the type and the
            // visibility are checked before a dialog is driven.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<ImportReviewDialog*>(widget); dialog && dialog->isVisible()) {
                    found = true;
                    drive(*dialog);
                    return;
                }
        });
    }
    // Set just before the drive function runs. Tests check it afterwards, because expectations
    // inside a function that was not called would go unnoticed.
    bool found = false;

private:
    QTimer fallback_;
};

// Tests the whole path from the window: a file is opened with the real loader, the review dialog
// is driven while change_header_row() blocks, and then the dataset, the history and the status
// text are checked.
class ReviewFromWindowTest : public ::testing::Test {
protected:
    void SetUp() override { test_app(); }
    // The language is shared by the whole process, so it is put back for the tests that follow.
    void TearDown() override { set_current_language("de"); }

    std::unique_ptr<QuietWindow> make_window() {
        auto window = std::make_unique<QuietWindow>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir), &dialogs);
        // The loader is put in place before initialize(), so the window starts up with the real
        // importers. Its launch context points into the temporary folder.
        window->services.loader = std::make_shared<const DataFileLoader>();
        window->initialize();
        return window;
    }
    void open(QuietWindow& window, const std::string& file) {
        // Queues the answer for the file selection, which open_data_file() asks for through the
        // recording dialogs; it must be queued before that call.
        dialogs.open_answers.push_back({QString::fromStdString(file)});
        window.open_data_file();
        // The message after the assertion is evaluated only on failure, when there is at least one
        // error, so taking the first element is valid.
        ASSERT_TRUE(dialogs.of_kind("error").empty()) << s(dialogs.of_kind("error")[0].text);
    }

    TempDir dir;
    RecordingDialogs dialogs;
};

// The file starts with a title line, so the first load takes the wrong row as header. Choosing row
// 2 moves the data start to 3 and leaves three data rows with the columns Alt and Speed.
TEST_F(ReviewFromWindowTest, AppliedReviewReloadsWithTheChosenRowAsANewHistoryEntry) {
    const std::string file = (dir / "flight.csv").string();
    write_file(file, "Logger v2;x\nTime;Alt;Speed\n0;10;1\n1;12;2\n2;15;3\n");
    auto window = make_window();
    open(*window, file);
    ASSERT_TRUE(window->dataset.df);
    EXPECT_EQ(window->dataset.current_header_row, 1);

    ReviewDriver driver([](ImportReviewDialog& dialog) {
        EXPECT_EQ(s(dialog.profile_combo()->currentText()), "Automatisch / manuell");
        // All five lines of the file are listed, title and header included, since any of them may
        // be chosen as header.
        EXPECT_EQ(dialog.tree()->topLevelItemCount(), 5);
        dialog.tree()->setCurrentItem(dialog.tree()->topLevelItem(1));
        choose(dialog.separator_combo(), ";");
        wait_ms(450);  // two refreshes: the first data row moves, then the preview
        EXPECT_EQ(dialog.data_start_spin()->value(), 3);
        EXPECT_EQ(dialog.last_previewed_header_row(), 2);
        dialog.use_button()->click();
    });
    // Returns only after the driver has closed the dialog, and the reload is done by then, so the
    // results can be checked directly.
    window->change_header_row();
    EXPECT_TRUE(driver.found);

    EXPECT_EQ(window->dataset.current_header_row, 2);
    ASSERT_TRUE(window->dataset.current_import_options);
    EXPECT_EQ(window->dataset.current_import_options->data_start_row, 3);
    EXPECT_TRUE(window->dataset.df->has_column("Alt") && window->dataset.df->has_column("Speed"));
    EXPECT_EQ(window->dataset.df->num_rows(), 3u);
    // One entry from opening and one from the reload, although both concern the same file.
    EXPECT_EQ(window->services.repo->recent_imports().size(), 2u);
    EXPECT_NE(window->status().find("Kopfzeile: 2"), std::string::npos) << window->status();
}

TEST_F(ReviewFromWindowTest, ChargerFileReloadsWithoutForcingTheDecimalComma) {
    const std::string file = (dir / "charge.csv").string();
    // The voltages use a dot and the currents a comma, so a single decimal mark forced on the
    // whole file would not suit both columns.
    write_file(file, "Zeit;Spannung;Strom;Ladung;Temperatur\n0;3.85;1,5;10;20\n10;3.90;1,6;20;21\n");
    auto window = make_window();
    open(*window, file);
    ASSERT_EQ(window->dataset.file_meta->format, "CHARGER CSV");
    ASSERT_EQ(window->dataset.current_import_options->decimal, ",");  // the loader's echo

    ReviewDriver driver([](ImportReviewDialog& dialog) {
        EXPECT_EQ(s(dialog.profile_combo()->currentText()), "Ladegeräte-CSV");
        EXPECT_EQ(s(dialog.decimal_combo()->currentText()), ",");
        wait_ms(300);
        dialog.use_button()->click();
    });
    window->change_header_row();
    EXPECT_TRUE(driver.found);
    ASSERT_EQ(window->services.repo->recent_imports().size(), 2u);
    // Both columns must keep their values after the reload, 3.85 from the dotted column and 1.5
    // from the comma column, even though the dialog showed a comma as decimal mark.
    EXPECT_DOUBLE_EQ(window->dataset.df->column("Spannung").number_at(0), 3.85);
    EXPECT_DOUBLE_EQ(window->dataset.df->column("Strom").number_at(0), 1.5);
}

TEST_F(ReviewFromWindowTest, FailedReloadKeepsTheShownDatasetAndSaysSo) {
    const std::string file = (dir / "flight.csv").string();
    write_file(file, "Time;Alt\n0;10\n1;12\n");
    auto window = make_window();
    open(*window, file);

    ReviewDriver driver([](ImportReviewDialog& dialog) {
        // The file has only three lines, so header row 9 cannot be loaded.
        dialog.header_row_spin()->setValue(9);  // beyond the file's rows
        wait_ms(450);
        dialog.use_button()->click();
    });
    window->change_header_row();
    EXPECT_TRUE(driver.found);
    // Exactly one message for the whole review, the preview refreshes and the failed reload taken
    // together.
    ASSERT_EQ(dialogs.of_kind("error").size(), 1u);
    EXPECT_EQ(window->status(), "Datei konnte nicht geladen werden");
    EXPECT_EQ(window->dataset.current_header_row, 1);
    EXPECT_EQ(window->dataset.df->num_rows(), 2u);
    // Only the first load is in the history; the failed reload adds no entry.
    EXPECT_EQ(window->services.repo->recent_imports().size(), 1u);
}

TEST_F(ReviewFromWindowTest, CancelChangesNothing) {
    const std::string file = (dir / "flight.csv").string();
    write_file(file, "Time;Alt\n0;10\n1;12\n");
    auto window = make_window();
    open(*window, file);
    // Taken before the review, so the comparison holds whatever text the load left in the status.
    const std::string status = window->status();
    ReviewDriver driver([](ImportReviewDialog& dialog) { dialog.cancel_button()->click(); });
    window->change_header_row();
    EXPECT_TRUE(driver.found);
    EXPECT_EQ(window->status(), status);
    EXPECT_EQ(window->services.repo->recent_imports().size(), 1u);
}

}  // namespace
}  // namespace zorvik
