#pragma once
// The window's state that every tab reads: the notebook, the current dataset and the view.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTabWidget>

#include "core/table.hpp"
#include "core/view/dataset_view.hpp"
#include "importers/import_manager.hpp"

namespace zorvik {

// Tab indices of the notebook.
enum TabIndex : int { TAB_CHART = 0, TAB_TABLE = 1, TAB_REPLAY = 2, TAB_IMPORTS = 3 };

struct TabWidgets {
    QPointer<QTabWidget> notebook;
};

// The current dataset.
struct DatasetState {
    std::optional<Table> df;
    std::shared_ptr<const Table> raw_df;
    std::optional<ImportMeta> file_meta;
    std::optional<std::string> current_file;
    std::int64_t current_header_row = 1;
    std::optional<ImportOptions> current_import_options;  // none: empty
    bool _imported_from_history = false;
    // Counts activations, so a failed open can tell whether the shown dataset was replaced.
    std::uint64_t _activation_count = 0;
};

// The X candidates of the current dataset. The control panel's X list shows them in their order,
// each with its canonical value (column name, AUTO_DATETIME_TOKEN or INDEX_TOKEN) as item data.
struct ViewState {
    // Label -> series and label -> source text in one list (the candidates' `source`).
    TimelineCandidates timeline_candidates;
};

}  // namespace zorvik
