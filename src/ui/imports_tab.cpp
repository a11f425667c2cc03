// The import history tab: the newest stored imports, reloaded as the current dataset or deleted.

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
#include <QTabWidget>
#include <QTreeWidget>

#include "core/pynum.hpp"
#include "core/view/dataset_activation.hpp"
#include "ui/double_click_button.hpp"
#include "ui/flow_layout.hpp"
#include "ui/main_window.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

enum ImportColumn : int { COL_TIME = 0, COL_FILE = 1, COL_ROWS = 2, COL_COLUMNS = 3, COL_TABLE = 4 };

struct SelectedImport {
    std::int64_t id = 0;
    std::string file;
    std::string table;
};

// The selected rows that carry values, in list order.
std::vector<SelectedImport> selected_imports(const QTreeWidget* tree) {
    std::vector<SelectedImport> out;
    if (!tree) return out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree->topLevelItem(i);
        if (!item->isSelected()) continue;
        bool ok = false;
        const qlonglong id = item->data(COL_TIME, Qt::UserRole).toString().toLongLong(&ok);
        if (!ok || item->text(COL_TABLE).isEmpty()) continue;
        out.push_back({id, item->text(COL_FILE).toStdString(), item->text(COL_TABLE).toStdString()});
    }
    return out;
}

bool any_selected(const QTreeWidget* tree) { return tree && !tree->selectedItems().isEmpty(); }

}  // namespace

void CSVZorvikApp::_build_imports_tab() {
    imports_ui.tab = _add_tab_page("imports_tab", tr_key("tab_imports"));
    auto* grid = new QGridLayout(imports_ui.tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    // The hint moves below the buttons where the tab is too narrow for it.
    auto* row = new FlowLayout(nullptr, 8, 6);
    row->setContentsMargins(0, 0, 0, 8);
    imports_ui.load_import_button = styled_button(imports_ui.tab, "load_import_button", "Primary");
    row->add(imports_ui.load_import_button);
    imports_ui.delete_import_button = styled_button(imports_ui.tab, "delete_import_button", "Secondary");
    row->add(imports_ui.delete_import_button, 8);
    imports_ui.import_hint_label = plain_label(imports_ui.tab, "import_hint_label", "SectionHint");
    row->add(imports_ui.import_hint_label, 12);
    grid->addLayout(row, 0, 0);

    imports_ui.imports_frame = new QGroupBox(imports_ui.tab);
    imports_ui.imports_frame->setObjectName(QStringLiteral("imports_frame"));
    auto* frame_grid = new QGridLayout(imports_ui.imports_frame);
    frame_grid->setContentsMargins(10, 16, 10, 10);
    auto* tree = new QTreeWidget(imports_ui.imports_frame);
    tree->setObjectName(QStringLiteral("import_tree"));
    tree->setColumnCount(5);
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsClickable(false);
    const int widths[] = {170, 320, 100, 100, 240};
    for (int c = 0; c < 5; ++c) tree->setColumnWidth(c, widths[c]);
    frame_grid->addWidget(tree, 0, 0);
    imports_ui.import_tree = tree;
    grid->addWidget(imports_ui.imports_frame, 1, 0);

    imports_ui.import_context_menu = new QMenu(this);
    imports_ui.import_context_menu->setObjectName(QStringLiteral("import_context_menu"));
    imports_ui.import_context_menu->setTearOffEnabled(false);
    connect(imports_ui.import_context_menu->addAction(QString()), &QAction::triggered, this,
            guarded([this] { load_selected_import(); }));
    connect(imports_ui.import_context_menu->addAction(QString()), &QAction::triggered, this,
            guarded([this] { delete_selected_import(); }));

    connect(imports_ui.load_import_button, &QPushButton::clicked, this, guarded([this] { load_selected_import(); }));
    connect(imports_ui.delete_import_button, &QPushButton::clicked, this,
            guarded([this] { delete_selected_import(); }));
    auto* double_click = new DoubleClickButton(tree);
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this, double_click] {
        if (double_click->left()) run_guarded([this] { load_selected_import(); });
    });
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { run_guarded([this, position] { _show_import_context_menu(position); }); });
    auto* delete_key = new QShortcut(QKeySequence(Qt::Key_Delete), tree);
    delete_key->setContext(Qt::WidgetShortcut);
    connect(delete_key, &QShortcut::activated, this, guarded([this] { delete_selected_import(); }));

    _apply_imports_tab_language();
}

void CSVZorvikApp::_apply_imports_tab_language() {
    if (imports_ui.tab && tabs.notebook) {
        const int index = tabs.notebook->indexOf(imports_ui.tab);
        if (index >= 0) tabs.notebook->setTabText(index, tr("tab_imports"));
    }
    set_text_if(imports_ui.load_import_button, tr("load_selected_import"));
    set_text_if(imports_ui.delete_import_button, tr("delete_selected_import"));
    set_text_if(imports_ui.import_hint_label, tr("import_doubleclick_hint"));
    if (imports_ui.imports_frame) imports_ui.imports_frame->setTitle(tr("imports_frame"));
    if (imports_ui.import_tree)
        imports_ui.import_tree->setHeaderLabels(
            {tr("import_time"), tr("file"), tr("rows"), tr("columns"), tr("sqlite_table")});
    if (imports_ui.import_context_menu) {
        const QList<QAction*> actions = imports_ui.import_context_menu->actions();
        if (actions.size() >= 2) {
            actions[0]->setText(tr("load_selected_import"));
            actions[1]->setText(tr("delete_selected_import"));
        }
    }
}

void CSVZorvikApp::_refresh_import_history() {
    QTreeWidget* tree = imports_ui.import_tree;
    if (!tree || !services.repo) return;
    tree->clear();
    for (const ImportRecord& record : services.repo->recent_imports()) {
        auto* item = new QTreeWidgetItem(tree);
        item->setText(COL_TIME, qs(record.imported_at));
        item->setText(COL_FILE, qs(std::filesystem::path(record.file_path).filename().string()));
        item->setText(COL_ROWS, qs(format_thousands(record.row_count)));
        item->setText(COL_COLUMNS, qs(format_thousands(record.column_count)));
        item->setText(COL_TABLE, qs(record.dataset_table));
        item->setData(COL_TIME, Qt::UserRole, QString::number(record.id));
    }
}

void CSVZorvikApp::_show_import_context_menu(const QPoint& position) {
    QTreeWidget* tree = imports_ui.import_tree;
    if (!tree || !imports_ui.import_context_menu) return;
    QTreeWidgetItem* item = tree->itemAt(position);
    if (!item) return;
    if (!item->isSelected()) {
        tree->clearSelection();
        item->setSelected(true);
    }
    tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    tree->setFocus();
    // popup(), not exec(): Qt releases the menu's grab whichever way it closes.
    imports_ui.import_context_menu->popup(tree->viewport()->mapToGlobal(position));
}

void CSVZorvikApp::load_selected_import() {
    if (!any_selected(imports_ui.import_tree)) {
        dialogs().information(this, tr("notice"), tr("msg_select_import"));
        return;
    }
    const std::vector<SelectedImport> chosen = selected_imports(imports_ui.import_tree);
    if (chosen.empty()) return;
    const std::string& table_name = chosen.front().table;
    try {
        set_status_key("status_loading_import", {{"dataset", table_name}});
        LoadedImport loaded = services.repo->load_import_dataframe(table_name);
        const LoadedImportInfo& info = loaded.info;
        const std::string current = info.file_path.empty() ? table_name : info.file_path;
        ImportMeta meta = history_import_meta(info.source_format, info.file_path, table_name, info.imported_at,
                                              language.language_code);
        _apply_loaded_dataframe(std::move(loaded.table), current, std::move(meta), false, true);
        if (tabs.notebook) tabs.notebook->setCurrentIndex(TAB_CHART);
    } catch (const std::exception& error) {
        dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
        set_status_key("status_import_failed");
    }
}

void CSVZorvikApp::delete_selected_import() {
    if (!any_selected(imports_ui.import_tree)) {
        dialogs().information(this, tr("notice"), tr("msg_select_import"));
        return;
    }
    const std::vector<SelectedImport> chosen = selected_imports(imports_ui.import_tree);
    if (chosen.empty()) return;
    QString question;
    if (chosen.size() == 1) {
        question = tr("confirm_delete_import", {{"file", chosen[0].file}, {"dataset", chosen[0].table}});
    } else {
        std::string files;
        for (std::size_t i = 0; i < chosen.size() && i < 5; ++i) files += (i ? ", " : "") + chosen[i].file;
        if (chosen.size() > 5) files += ", ...";
        question = tr("confirm_delete_imports_multi",
                      {{"count", static_cast<std::int64_t>(chosen.size())}, {"files", files}});
    }
    if (!dialogs().ask_yes_no(this, tr("confirm_delete_import_title"), question)) return;
    try {
        for (const SelectedImport& entry : chosen) services.repo->delete_import(entry.id);
        _refresh_import_history();
        if (chosen.size() == 1)
            set_status_key("status_import_deleted", {{"dataset", chosen[0].table}});
        else
            set_status_key("status_imports_deleted", {{"count", static_cast<std::int64_t>(chosen.size())}});
    } catch (const std::exception& error) {
        dialogs().error(this, tr("error"), QString::fromUtf8(error.what()));
        set_status_key("status_import_delete_failed");
    }
}

}  // namespace zorvik
