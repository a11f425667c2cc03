// The import history tab: the newest stored imports, reloaded as the current dataset or deleted.

#include "ui/imports_tab.hpp"

#include <filesystem>

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include "core/pynum.hpp"
#include "core/repository.hpp"
#include "core/view/dataset_activation.hpp"
#include "ui/dialog_service.hpp"
#include "ui/double_click_button.hpp"
#include "ui/flow_layout.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// The values are tree column numbers. The header labels in retranslate() and the widths in the
// constructor are listed in this same order, so a new column has to be added in all three places
// and in the column count.
enum ImportColumn : int { COL_TIME = 0, COL_FILE = 1, COL_ROWS = 2, COL_COLUMNS = 3, COL_TABLE = 4 };

// Holds copies of the row's values rather than the tree item, because refresh_history() destroys
// the items while delete_selected() still needs the table name for its status message.
struct SelectedImport {
    std::int64_t id = 0;
    std::string file;
    std::string table;
};

// The selected rows that carry values, in list order.
std::vector<SelectedImport> selected_imports(const QTreeWidget* tree) {
    std::vector<SelectedImport> out;
    if (!tree) return out;
    // Walking the rows from the top makes the result independent of the order in which they were
    // clicked; load_selected() relies on this when it takes the first entry.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!item->isSelected()) continue;
        bool ok = false;
        // The id is stored as a string by refresh_history(). A row without one yields an empty
        // string, which fails the conversion and leaves `ok` false.
        const qlonglong id = item->data(COL_TIME, Qt::UserRole).toString().toLongLong(&ok);
        if (!ok || item->text(COL_TABLE).isEmpty()) continue;
        out.push_back({id, item->text(COL_FILE).toStdString(), item->text(COL_TABLE).toStdString()});
    }
    return out;
}

// Counts rows without usable values too. The commands use it to tell "nothing selected", which
// gets a message, from "only rows without values selected", which ends silently.
bool any_selected(const QTreeWidget* tree) { return tree && !tree->selectedItems().isEmpty(); }

}  // namespace

// `session` and `host` are kept as references and must outlive the tab. The widgets are created
// without captions, and the retranslate() call at the end fills them in. The list stays empty
// until refresh_history() is called.
ImportsTab::ImportsTab(const WindowSession& session, TabHost& host, QWidget* parent)
    : QWidget(parent), session_(session), host_(host) {
    setObjectName(QStringLiteral("imports_tab"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // The hint moves below the buttons where the tab is too narrow for it.
    auto* row = new FlowLayout(nullptr, 8, 6);
    row->setContentsMargins(0, 0, 0, 8);
    load_import_button_ = styled_button(this, "load_import_button", "Primary");
    row->add(load_import_button_);
    delete_import_button_ = styled_button(this, "delete_import_button", "Secondary");
    row->add(delete_import_button_, 8);
    import_hint_label_ = plain_label(this, "import_hint_label", "SectionHint");
    row->add(import_hint_label_, 12);
    // The row was created without a parent; adding it to the grid hands over its ownership.
    grid->addLayout(row, 0, 0);

    imports_frame_ = new QGroupBox(this);
    imports_frame_->setObjectName(QStringLiteral("imports_frame"));
    auto* frame_grid = new QGridLayout(imports_frame_);
    frame_grid->setContentsMargins(10, 16, 10, 10);
    auto* tree = new QTreeWidget(imports_frame_);
    tree->setObjectName(QStringLiteral("import_tree"));
    tree->setColumnCount(5);
    tree->setRootIsDecorated(false);
    // Lets the view measure one row and use that height for all, which keeps long lists quick but
    // requires rows of equal height.
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without this the last column would grow to fill the tab and ignore its width below.
    tree->header()->setStretchLastSection(false);
    // Header clicks do nothing, so the rows keep the order the repository delivered.
    tree->header()->setSectionsClickable(false);
    // Pixels per column, 930 together; a narrower tab scrolls sideways.
    const int widths[] = {170, 320, 100, 100, 240};
    for (int c = 0; c < 5; ++c) tree->setColumnWidth(c, widths[c]);
    frame_grid->addWidget(tree, 0, 0);
    import_tree_ = tree;
    grid->addWidget(imports_frame_, 1, 0);

    // Turns a member function into a slot that runs it through the host's run_guarded(). The
    // returned lambda holds copies of `this` and the member pointer, so it stays valid after the
    // constructor has ended.
    const auto guarded = [this](void (ImportsTab::*command)()) {
        return [this, command] { host_.run_guarded([this, command] { (this->*command)(); }); };
    };
    import_context_menu_ = new QMenu(this);
    import_context_menu_->setObjectName(QStringLiteral("import_context_menu"));
    import_context_menu_->setTearOffEnabled(false);
    // Load must be added first and delete second: retranslate() finds the two actions by their
    // position.
    connect(import_context_menu_->addAction(QString()), &QAction::triggered, this, guarded(&ImportsTab::load_selected));
    connect(import_context_menu_->addAction(QString()), &QAction::triggered, this,
            guarded(&ImportsTab::delete_selected));

    connect(load_import_button_, &QPushButton::clicked, this, guarded(&ImportsTab::load_selected));
    connect(delete_import_button_, &QPushButton::clicked, this, guarded(&ImportsTab::delete_selected));
    // The filter sits on the viewport and sees the mouse event before the view handles it, so
    // left() already describes the double click that raises the signal. The tree owns the object.
    auto* double_click = new DoubleClickButton(tree);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, double_click] {
        if (double_click->left()) host_.run_guarded([this] { load_selected(); });
    });
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { host_.run_guarded([this, position] { show_context_menu(position); }); });
    auto* delete_key = new QShortcut(QKeySequence(Qt::Key_Delete), tree);
    // The key works only while the list itself has the focus; a wider context would let Delete
    // pressed in another widget start a deletion.
    delete_key->setContext(Qt::WidgetShortcut);
    connect(delete_key, &QShortcut::activated, this, guarded(&ImportsTab::delete_selected));

    retranslate();
}

QTreeWidget* ImportsTab::list() const { return import_tree_; }

QMenu* ImportsTab::context_menu() const { return import_context_menu_; }

// Sets captions only. The rows already in the list, with their formatted numbers, are left as they
// are.
void ImportsTab::retranslate() {
    const auto tr = [this](std::string_view key) { return session_.text(key); };
    set_text_if(load_import_button_, tr("load_selected_import"));
    set_text_if(delete_import_button_, tr("delete_selected_import"));
    set_text_if(import_hint_label_, tr("import_doubleclick_hint"));
    if (imports_frame_) imports_frame_->setTitle(tr("imports_frame"));
    if (import_tree_)
        import_tree_->setHeaderLabels({tr("import_time"), tr("file"), tr("rows"), tr("columns"), tr("sqlite_table")});
    if (import_context_menu_) {
        const QList<QAction*> actions = import_context_menu_->actions();
        if (actions.size() >= 2) {
            actions[0]->setText(tr("load_selected_import"));
            actions[1]->setText(tr("delete_selected_import"));
        }
    }
}

void ImportsTab::refresh_history() {
    QTreeWidget* tree = import_tree_;
    DataRepository* repo = session_.repository();
    // Without a repository the list keeps what it shows.
    if (!tree || !repo) return;
    // The selection goes with the old items, so it is empty after each refresh.
    tree->clear();
    for (const ImportRecord& record : repo->recent_imports()) {
        auto* item = new QTreeWidgetItem(tree);
        item->setText(COL_TIME, qs(record.imported_at));
        // Only the last part of the path is shown: "/data/logs/run.csv" becomes "run.csv". The
        // delete question later quotes this short name.
        item->setText(COL_FILE, qs(std::filesystem::path(record.file_path).filename().string()));
        item->setText(COL_ROWS, qs(format_thousands(record.row_count)));
        item->setText(COL_COLUMNS, qs(format_thousands(record.column_count)));
        item->setText(COL_TABLE, qs(record.dataset_table));
        // The id travels unseen behind the time text; selected_imports() reads it back from the
        // same column and role.
        item->setData(COL_TIME, Qt::UserRole, QString::number(record.id));
    }
}

// `position` is in viewport coordinates, as itemAt() expects, and is mapped from the viewport
// again for the popup. A click below the last row opens no menu.
void ImportsTab::show_context_menu(const QPoint& position) {
    QTreeWidget* tree = import_tree_;
    if (!tree || !import_context_menu_) return;
    QTreeWidgetItem* item = tree->itemAt(position);
    if (!item) return;
    // A right click on a row of an existing selection keeps the whole selection, so the menu can
    // act on several rows; on another row it selects that one alone.
    if (!item->isSelected()) {
        tree->clearSelection();
        item->setSelected(true);
    }
    // NoUpdate moves the current row without touching the selection. A plain setCurrentItem()
    // would reduce five selected rows to one, and the menu would then act on that one.
    tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    tree->setFocus();
    // popup(), not exec(): Qt releases the menu's grab whichever way it closes.
    import_context_menu_->popup(tree->viewport()->mapToGlobal(position));
}

void ImportsTab::load_selected() {
    const auto tr = [this](std::string_view key) { return session_.text(key); };
    if (!any_selected(import_tree_)) {
        session_.dialogs().information(window(), tr("notice"), tr("msg_select_import"));
        return;
    }
    const std::vector<SelectedImport> chosen = selected_imports(import_tree_);
    if (chosen.empty()) return;
    // With several rows selected only the topmost usable one is loaded. The reference points into
    // `chosen`, which lives until the method ends.
    const std::string& table_name = chosen.front().table;
    try {
        host_.set_status_key("status_loading_import", {{"dataset", table_name}});
        LoadedImport loaded = session_.repository()->load_import_dataframe(table_name);
        const LoadedImportInfo& info = loaded.info;
        // Imports stored without a file path go by their table name instead.
        const std::string current = info.file_path.empty() ? table_name : info.file_path;
        ImportMeta meta = history_import_meta(info.source_format, info.file_path, table_name, info.imported_at,
                                              session_.language_code());
        // `info` refers into `loaded`, so the metadata is built before the table is moved out.
        host_.show_history_import(std::move(loaded.table), current, std::move(meta));
    } catch (const std::exception& error) {
        // Failures of the load, of the metadata and of the host's display all end here and do not
        // travel on to run_guarded().
        session_.dialogs().error(window(), tr("error"), QString::fromUtf8(error.what()));
        host_.set_status_key("status_import_failed");
    }
}

void ImportsTab::delete_selected() {
    if (!any_selected(import_tree_)) {
        session_.dialogs().information(window(), session_.text("notice"), session_.text("msg_select_import"));
        return;
    }
    const std::vector<SelectedImport> chosen = selected_imports(import_tree_);
    if (chosen.empty()) return;
    QString question;
    if (chosen.size() == 1) {
        question = session_.text("confirm_delete_import", {{"file", chosen[0].file}, {"dataset", chosen[0].table}});
    } else {
        std::string files;
        // At most five names are listed, while the count stays complete: seven selected files give
        // "a, b, c, d, e, ..." and a count of 7.
        for (std::size_t i = 0; i < chosen.size() && i < 5; ++i) files += (i ? ", " : "") + chosen[i].file;
        if (chosen.size() > 5) files += ", ...";
        question = session_.text("confirm_delete_imports_multi",
                                 {{"count", static_cast<std::int64_t>(chosen.size())}, {"files", files}});
    }
    // Nothing has been changed up to this point, so a no leaves both the store and the selection
    // alone.
    if (!session_.dialogs().ask_yes_no(window(), session_.text("confirm_delete_import_title"), question)) return;
    try {
        for (const SelectedImport& entry : chosen) session_.repository()->delete_import(entry.id);
        // Empties and refills the tree; `chosen` holds its own strings, so the status text below
        // can still use them.
        refresh_history();
        if (chosen.size() == 1) host_.set_status_key("status_import_deleted", {{"dataset", chosen[0].table}});
        else host_.set_status_key("status_imports_deleted", {{"count", static_cast<std::int64_t>(chosen.size())}});
    } catch (const std::exception& error) {
        session_.dialogs().error(window(), session_.text("error"), QString::fromUtf8(error.what()));
        host_.set_status_key("status_import_delete_failed");
    }
}

}  // namespace zorvik
