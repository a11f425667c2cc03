// The manual replay column mapping dialog and the replay build it triggers, on a window whose
// terrain lookup and tile server answer nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "core/i18n.hpp"
#include "profiles/profile_registry.hpp"
#include "replay/replay_terrain.hpp"
#include "support/qt_test_support.hpp"
#include "ui/header_bar.hpp"
#include "ui/replay_mapping_dialog.hpp"
#include "ui/replay_tab.hpp"
#include "ui/replay_variants.hpp"
#include "ui/window_style.hpp"

namespace zorvik {
namespace {

using testing::RecordingDialogs;
using testing::TempDir;
using testing::temp_launch_context;
using testing::test_app;

// Presses the mapping button, works in the dialog while it is modal, and then reads the stored
// mapping, the replay meta and the status line from the tab. with_dialog carries most tests: it
// queues the work before the click, and choose picks list entries by their stored value. A choice
// that is applied is stored in the tab and triggers a rebuild, and the mapping also outlasts a new
// load. The table from flight() can be replayed in two ways, from its GPS columns or from course
// and speed, so the source named in the meta shows which mapping took effect.
std::string s(const QString& text) { return text.toStdString(); }

// A GPS flight with speed and course; two numeric columns are called like the dialog's choices
// and one text column is not offered.
Table flight() {
    const std::size_t n = 40;
    std::vector<double> t, lat, lon, speed, course, other;
    for (std::size_t i = 0; i < n; ++i) {
        const double k = static_cast<double>(i);
        t.push_back(k);
        lat.push_back(48.0 + 1e-4 * k);
        lon.push_back(11.0 + 1e-4 * k);
        speed.push_back(40.0);
        course.push_back(45.0);
        // Valid numbers that belong to no flight quantity; the column only has to count as numeric
        // to be offered.
        other.push_back(20.0 + k);
    }
    Table df;
    df.append("Time_s", Column::floats(t));
    df.append("Latitude", Column::floats(lat));
    df.append("Longitude", Column::floats(lon));
    df.append("Speed", Column::floats(speed));
    df.append("Course", Column::floats(course));
    // This name and the next equal the visible German labels of the two fixed choices, so an entry
    // can be told apart only by its stored value, not by its text.
    df.append("Automatisch", Column::floats(other));
    df.append("Nicht verwenden", Column::floats(other));
    df.append("Pilot", Column::texts(std::vector<std::string>(n, "Anna")));
    return df;
}

class ReplayMappingDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        window = std::make_unique<CSVZorvikReplay2DOnlyApp>(ProfileSource{HOTT_PROFILE()}, temp_launch_context(dir),
                                                            &dialogs);
        // Replaced before initialize(), so that the window is set up with sources that answer
        // nothing.
        window->services.terrain = std::make_shared<OfflineTerrainProvider>();
        window->services.map_tiles = testing::silent_tile_source(dir);
        window->initialize();
    }
    void TearDown() override {
        // The window goes first, so the language reset does not reach a live window.
        window.reset();
        set_current_language("de");
    }

    void load(const Table& df) {
        ImportMeta meta;
        meta.format = "CSV";
        window->_apply_loaded_dataframe(df, (dir / "flight.csv").string(), meta, false, false);
    }

    // Opens the dialog and lets `act` work in it while it runs modally.
    void with_dialog(const std::function<void(ReplayMappingDialog&)>& act) {
        bool seen = false;
        // click() returns only after the modal dialog has closed, so the work must be queued
        // beforehand. The timer fires in the event loop that the dialog runs, and the captured
        // references stay valid because this function is still waiting in click().
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = dynamic_cast<ReplayMappingDialog*>(widget);
                // The list of top-level widgets also holds the main window and may hold dialogs
                // that are already closed; only a visible mapping dialog counts.
                if (!dialog || !dialog->isVisible()) continue;
                seen = true;
                act(*dialog);
                if (dialog->isVisible()) dialog->reject();  // never leave a test hanging
                return;
            }
        });
        window->replay_tab()->findChild<QPushButton*>(QStringLiteral("replay_mapping_button"))->click();
        // Without this check a dialog that never appeared would skip the work, and all checks
        // inside it, unnoticed.
        EXPECT_TRUE(seen);
    }

    static void choose(ReplayMappingDialog& dialog, const char* role, const QString& value) {
        QComboBox* combo = dialog.choice(role);
        ASSERT_NE(combo, nullptr);
        // Searches the stored value, not the visible text: "Automatisch" is the text of both entry
        // 0 and entry 7, but only entry 7 stores it as a value.
        const int index = combo->findData(value);
        ASSERT_GE(index, 0) << role << " " << s(value);
        combo->setCurrentIndex(index);
    }

    std::string status() const { return s(window->header_bar()->status()); }
    ReplayTab& tab() const { return *window->replay_tab(); }
    std::string meta(const char* key) const {
        // at() throws on a missing key, so a misspelled key cannot pass for an empty value. A JSON
        // null is returned as the word "null", and a value that is no string throws as well.
        const auto& value = tab().replay_meta().at(key);
        return value.is_null() ? "null" : value.get<std::string>();
    }

    TempDir dir;
    RecordingDialogs dialogs;
    std::unique_ptr<CSVZorvikReplay2DOnlyApp> window;
};

TEST_F(ReplayMappingDialogTest, WithoutDataOnlyANotice) {
    window->replay_tab()->findChild<QPushButton*>(QStringLiteral("replay_mapping_button"))->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "information");
    EXPECT_EQ(s(dialogs.shown[0].title), "Hinweis");
    EXPECT_EQ(s(dialogs.shown[0].text), "Bitte zuerst eine Datei importieren.");
}

TEST_F(ReplayMappingDialogTest, EveryRoleOffersAutomaticNoneAndTheNumericColumns) {
    load(flight());
    // Set after the load: one role names a column the table lacks, the other refuses any column.
    // All other roles stay automatic.
    tab().set_manual_mapping({{"alt_col", "Gone"}, {"course_col", "__NONE__"}});
    with_dialog([](ReplayMappingDialog& dialog) {
        EXPECT_EQ(s(dialog.windowTitle()), "Replay-Zuordnung");
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // not resizable
        EXPECT_EQ(s(dialog.apply_button()->text()), "Übernehmen");
        EXPECT_EQ(s(named_style(dialog.apply_button())), "Primary");
        EXPECT_EQ(s(dialog.reset_button()->text()), "Alles auf Automatisch");
        EXPECT_EQ(s(dialog.cancel_button()->text()), "Abbrechen");

        // The time role has no stored entry, so it shows the plain list and the default position.
        QComboBox* time = dialog.choice("time_col");
        ASSERT_NE(time, nullptr);
        EXPECT_FALSE(time->isEditable());
        std::vector<std::string> texts, values;
        for (int i = 0; i < time->count(); ++i) {
            texts.push_back(s(time->itemText(i)));
            values.push_back(s(time->itemData(i).toString()));
        }
        // The two fixed choices come first, then the seven numeric columns in table order; the
        // text column "Pilot" is missing.
        EXPECT_EQ(texts, (std::vector<std::string>{"Automatisch", "Nicht verwenden", "Time_s", "Latitude", "Longitude",
                                                   "Speed", "Course", "Automatisch", "Nicht verwenden"}));
        // Differs from the visible texts only in the first two entries, whose markers keep them
        // apart from the columns of the same name.
        EXPECT_EQ(values, (std::vector<std::string>{"__AUTO__", "__NONE__", "Time_s", "Latitude", "Longitude",
                                                    "Speed", "Course", "Automatisch", "Nicht verwenden"}));
        EXPECT_EQ(time->currentIndex(), 0);
        EXPECT_EQ(s(dialog.choice("course_col")->currentData().toString()), "__NONE__");
        // A mapped column this dataset lacks is shown and kept.
        EXPECT_EQ(s(dialog.choice("alt_col")->currentText()), "Gone");
        // Roles left on automatic do not appear in the mapping, so only the two stored ones come
        // back.
        EXPECT_EQ(dialog.chosen_mapping(), (ReplayManualMapping{{"alt_col", "Gone"}, {"course_col", "__NONE__"}}));
        // An unknown role gives null, which choose relies on for its own check.
        EXPECT_EQ(dialog.choice("nothing"), nullptr);
    });
    EXPECT_EQ(tab().manual_mapping().size(), 2u);  // closed without apply
}

TEST_F(ReplayMappingDialogTest, ApplyStoresTheItemValuesAndRebuilds) {
    load(flight());
    // The starting point before any choice: GPS as the source and "Speed" found automatically.
    EXPECT_EQ(meta("source_key"), "gps");
    EXPECT_EQ(meta("speed_col"), "Speed");
    ASSERT_TRUE(tab().full_rate_table());

    // Columns called like the choices are still columns.
    with_dialog([](ReplayMappingDialog& dialog) {
        choose(dialog, "speed_col", "Automatisch");
        choose(dialog, "alt_col", "Nicht verwenden");
        // Here the marker is chosen, so latitude is really refused, while altitude one line above
        // gets the column called "Nicht verwenden".
        choose(dialog, "lat_col", "__NONE__");
        dialog.apply_button()->click();
    });
    EXPECT_EQ(tab().manual_mapping(),
              (ReplayManualMapping{{"speed_col", "Automatisch"}, {"alt_col", "Nicht verwenden"}, {"lat_col", "__NONE__"}}));
    // The rebuild's own status text follows the dialog's.
    EXPECT_EQ(status(), "Replay bereit: 50 Punkte | Quelle: aus Kurs + Geschwindigkeit berechnet");
    // Without a latitude the track is reckoned from the mapped speed.
    EXPECT_EQ(meta("source_key"), "integrated");
    EXPECT_EQ(meta("speed_col"), "Automatisch");
    EXPECT_EQ(meta("alt_col"), "Nicht verwenden");
    // The roles appear in a fixed order and not in the order they were chosen. Latitude and
    // altitude read alike here although one is refused and the other mapped, so the meta fields
    // above are needed to tell them apart.
    EXPECT_NE(meta("detail").find("Manuelle Zuordnung: Breitengrad=Nicht verwenden; Höhe=Nicht verwenden; "
                                  "Geschwindigkeit=Automatisch"),
              std::string::npos);

    // Reopened, each list starts at the stored value.
    with_dialog([](ReplayMappingDialog& dialog) {
        EXPECT_EQ(s(dialog.choice("speed_col")->currentData().toString()), "Automatisch");
        // Together with the line above, this shows that the column was selected again and not the
        // first entry with the same text.
        EXPECT_NE(dialog.choice("speed_col")->currentIndex(), 0);
        EXPECT_EQ(s(dialog.choice("lat_col")->currentData().toString()), "__NONE__");
        // Reset needs no click on apply: afterwards the mapping is empty, the dialog has done its
        // work and the replay is rebuilt from GPS.
        dialog.reset_button()->click();
    });
    EXPECT_TRUE(tab().manual_mapping().empty());
    EXPECT_EQ(status(), "Replay bereit: 40 Punkte | Quelle: GPS-Track");
    EXPECT_EQ(meta("source_key"), "gps");
    EXPECT_EQ(meta("speed_col"), "Speed");
}

TEST_F(ReplayMappingDialogTest, CancelChangesNothingAndAFailedBuildKeepsTheLastFullRateTable) {
    load(flight());
    // A copy, so that it can still be compared after later builds have touched the tab's own
    // table.
    const Table good = *tab().full_rate_table();
    tab().set_manual_mapping({{"speed_col", "Course"}});
    // Plants a meta record that no build would produce. If cancel caused a rebuild, the marker
    // would be gone.
    tab().use_replay(*tab().replay_table(), {{"marker", true}});
    with_dialog([](ReplayMappingDialog& dialog) {
        // The choice is made before cancelling, so the test also shows that a changed list is
        // thrown away.
        choose(dialog, "time_col", "__NONE__");
        dialog.cancel_button()->click();
    });
    EXPECT_EQ(tab().manual_mapping(), (ReplayManualMapping{{"speed_col", "Course"}}));
    EXPECT_EQ(tab().replay_meta(), (nlohmann::ordered_json{{"marker", true}}));  // no rebuild

    with_dialog([](ReplayMappingDialog& dialog) {
        // Refusing the time column leaves the build without a time axis, which makes it fail on
        // otherwise good data.
        choose(dialog, "time_col", "__NONE__");
        dialog.apply_button()->click();
    });
    EXPECT_FALSE(tab().replay_table());
    EXPECT_EQ(meta("message"), "Für diesen Datensatz ist kein Flug-Replay verfügbar.");
    // The probe records what the failed build had found; the refused role appears in it as null.
    EXPECT_TRUE(tab().replay_meta().at("probe").at("time_col").is_null());
    ASSERT_TRUE(tab().full_rate_table());
    // Compared by content: the failed build removes the replay table but leaves the full-rate
    // table of the last good one.
    EXPECT_EQ(*tab().full_rate_table(), good);
}

TEST_F(ReplayMappingDialogTest, EveryLoadRebuildsTheReplayWithTheKeptMapping) {
    // Set before any data exists, so the first load already has to honour it.
    tab().set_manual_mapping({{"lat_col", "__NONE__"}});
    load(flight());
    EXPECT_EQ(meta("source_key"), "integrated");
    ASSERT_TRUE(tab().replay_table());
    // The meta keeps one time value per row of the replay table, and both must have the same
    // length.
    EXPECT_EQ(tab().replay_table()->num_rows(),
              tab().replay_meta().at("time_values").size());

    // A table without rows: the failure record without a probe.
    Table empty;
    // The time column exists but has no rows, so the build fails for lack of data and not for lack
    // of a column.
    empty.append("Time_s", Column::floats({}));
    load(empty);
    EXPECT_FALSE(tab().replay_table());
    EXPECT_FALSE(tab().replay_meta().contains("probe"));
    EXPECT_EQ(meta("detail"), tr_text("replay_missing"));
    // The failed load does not discard the mapping either; it stays for the next dataset.
    EXPECT_EQ(tab().manual_mapping().size(), 1u);
}

}  // namespace
}  // namespace zorvik
