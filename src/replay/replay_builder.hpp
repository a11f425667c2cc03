#pragma once
// The replay dataset builder: from the loaded table and its import metadata to the replay dataset
// on a uniform time grid with its metadata, or to the failure record that says which columns were
// missing. Samples no aircraft can produce are treated as missing before the replay is built
// from them. Every step runs in a fixed order (column probe, time axis, GPS pair and decoding, track,
// altitude, attitude, terrain reference, the dataset-stage height corrections with a fresh start
// analysis after each applied one, GPS diagnostics, motor value, resampling); missing inputs are
// reported in the result, never thrown.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/data_model.hpp"
#include "core/numeric.hpp"
#include "core/table.hpp"
#include "replay/column_search.hpp"
#include "replay/replay_records.hpp"
#include "replay/replay_terrain.hpp"

namespace zorvik {

struct ReplayBuildInputs {
    const Table* df = nullptr;              // the dataset; none or no rows: nothing to build
    const ImportMeta* file_meta = nullptr;  // gps_flags and sensor aliases; none counts as empty
    ReplayManualMapping manual_mapping;
    bool powerbox = false;                  // the dataset is a PowerBox log (altitude mode rule)
    TerrainHeightProvider* terrain = nullptr;  // none: no terrain lookup at all
    std::string language;                   // of the texts in the result; "" = the current language
};

// The build's result, plus the full-rate table (after the corrections, before resampling) that the
// player export starts from; that table is set only when the build succeeds.
struct ReplayBuild : ReplayBuildResult {
    std::optional<Table> replay_unity_source_df;
};

ReplayBuild _build_replay_dataset(const ReplayBuildInputs& inputs);

// The constant lift of the dataset stage: `lift_m` on every row whose time since the first finite
// `time_s` lies within max(0, start - 2) .. end + 2 (an end not after the start counts as
// start + 1), 0 elsewhere. None for an empty table, a lift of 0 or less, a missing or non-finite
// window time, fewer than 2 finite times, or when no row lies inside.
std::optional<num::Series> _build_hard_global_lift_series(const Table& table, double lift_m,
                                                          std::optional<double> start_time_s,
                                                          std::optional<double> end_time_s);

// --- manual mapping helpers ------------------------------------------------------------------

// The columns the mapping dialog offers, in table order: every column, or with `numeric_only`
// those that pass the whole-column numeric-like test.
std::vector<std::string> _replay_mapping_options(const ColumnIndex& df, bool numeric_only = true);

// The record made of one choice value per role (REPLAY_MAPPING_AUTO, REPLAY_MAPPING_NONE or a
// column name): every value other than automatic (and not empty) is kept.
ReplayManualMapping replay_mapping_from_choices(
    const std::vector<std::pair<std::string, std::string>>& role_values);

}  // namespace zorvik
