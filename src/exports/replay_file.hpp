#pragma once
// The replay file handed to the external 3D player: one JSON object with a metadata record
// (`meta`, 52 keys) and the flight as a list of points (`track`, 17 keys each), built from the
// export table after the export-stage height corrections and a fresh start and quality analysis.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/table.hpp"
#include "replay/replay_height_corrections.hpp"
#include "replay/replay_start_quality.hpp"

namespace zorvik {

inline constexpr std::string_view REPLAY_FILE_NAME = "flight_replay.json";

// Most samples spread over the export rows when the base diagnostics record has none.
inline constexpr std::size_t EXPORT_DIAGNOSTIC_SAMPLES = 12;

// What the window knows about the replay beside its metadata.
struct ReplayFileContext {
    std::optional<std::string> current_file;  // written as "" when none
    std::string language_code;                // "" counts as "de"
    std::optional<DateTimeMicros> exported_at;  // the moment of building; none: the local time now
};

// The file's object (`meta`, then `track`) for an export table. `replay_meta` is the window's
// replay metadata as JSON (an absent key takes the documented default); the origin altitude used
// is written back into it as `unity_origin_altitude_m`, and nothing else of it changes. The
// corrections work on a copy, so the caller's export table stays as it was. A failure inside the
// corrections or the start analysis is not caught here.
nlohmann::ordered_json _build_unity_export_payload(const Table& export_table, nlohmann::ordered_json& replay_meta,
                                                   const ReplayFileContext& context = {});

// The GPS diagnostics record renewed with figures of the corrected export table: altitude
// summary, start summary, ground quality summary (with the export-stage figures of `summary`
// when given) and the samples moved onto the export rows. The dynamic ground-bias figures are
// read from `replay_meta`. The base record is not changed.
nlohmann::ordered_json _refresh_export_gps_diagnostics(const nlohmann::ordered_json& base, const Table& export_table,
                                                       const StartQuality& start, const ExportStageLift* summary,
                                                       const nlohmann::ordered_json& replay_meta);

// The file text: UTF-8, two-space indent, non-ASCII kept, NaN as null.
std::string replay_file_text(const nlohmann::ordered_json& payload);

// Written beside the target and renamed on success; throws std::filesystem::filesystem_error
// (the earlier file is then as it was).
void write_replay_file(const std::filesystem::path& target, const nlohmann::ordered_json& payload);

}  // namespace zorvik
