/*
 * Prepares what the external player needs and then starts it. Control runs straight through one
 * function: check for replay rows, locate the player from the program layout, build the export
 * table and the replay text, write the replay, manoeuvre and manifest files, start the process. A
 * failed check returns at once with its own status and translated message. One export table feeds
 * both the replay file and the manoeuvre file, and the outcome gathers the paths as they are
 * written.
 */
#include "exports/player_handover.hpp"

#include <exception>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/i18n.hpp"
#include "core/json_io.hpp"
#include "exports/player_export.hpp"

namespace zorvik {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// A path as the player and the manifest see it: absolute, links left as they are.
fs::path full_path(const fs::path& p) {
    std::error_code ec;
    fs::path out = fs::absolute(p, ec);
    return ec ? p : out;
}

// A missing key or a value that is not an array counts as 0, so the manifest can still be built.
std::size_t list_size(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? it->size() : 0;
}

}  // namespace

ProgramLayout detect_program_layout(const fs::path& executable_dir, const fs::path& source_module_dir) {
    std::error_code ec;
    // The empty check matters: an empty folder joined with the name would be looked up relative to
    // the current working folder. A failed lookup counts as the source layout.
    const bool packed =
        !executable_dir.empty() && fs::is_directory(executable_dir / std::string(PACKED_COMPONENTS_DIR_NAME), ec);
    return ProgramLayout{packed, executable_dir, source_module_dir};
}

fs::path replay_player_dir(const ProgramLayout& layout) {
    if (layout.frozen) {
        // Links are resolved so that an executable started through a link finds the components
        // beside the real file. Where that fails, the plain absolute path serves.
        std::error_code ec;
        fs::path dir = fs::weakly_canonical(full_path(layout.executable_dir), ec);
        if (ec) dir = full_path(layout.executable_dir);
        return dir / std::string(PACKED_COMPONENTS_DIR_NAME) / std::string(REPLAY_PLAYER_DIR_NAME);
    }
    return full_path(layout.source_module_dir) / std::string(REPLAY_PLAYER_DIR_NAME);
}

fs::path replay_player_exe(const ProgramLayout& layout) {
    return replay_player_dir(layout) / std::string(REPLAY_PLAYER_EXE_NAME);
}

fs::path replay_runtime_dir(const fs::path& app_dir) {
    const fs::path dir = full_path(app_dir) / std::string(REPLAY_RUNTIME_DIR_NAME);
    fs::create_directories(dir);
    return dir;
}

fs::path replay_player_json(const fs::path& runtime_dir) { return runtime_dir / std::string(REPLAY_FILE_NAME); }

fs::path replay_player_maneuvers_json(const fs::path& runtime_dir) {
    return runtime_dir / std::string(MANEUVER_FILE_NAME);
}

// Must hold at least one path, since the hand-over takes the front one for the player.
std::vector<fs::path> replay_player_json_targets(const fs::path& runtime_dir) {
    return {replay_player_json(runtime_dir)};
}

fs::path replay_player_manifest_json(const fs::path& runtime_dir) {
    return runtime_dir / std::string(REPLAY_MANIFEST_FILE_NAME);
}

json build_start_manifest(const fs::path& exe, const std::vector<fs::path>& json_targets,
                          const fs::path& maneuvers_json, std::size_t maneuver_count, std::size_t point_count,
                          const fs::path& cwd, bool frozen) {
    json targets = json::array();
    for (const fs::path& target : json_targets) targets.push_back(target.string());
    json manifest = json::object();
    manifest["exe"] = exe.string();
    manifest["jsonTargets"] = std::move(targets);
    manifest["maneuversJson"] = maneuvers_json.string();
    manifest["maneuverCount"] = maneuver_count;
    manifest["pointCount"] = point_count;
    manifest["cwd"] = cwd.string();
    manifest["frozen"] = frozen;
    return manifest;
}

HandoverOutcome hand_over_replay_to_player(const ReplayHandoverInput& input, const ReplayHandoverSetup& setup,
                                           ProcessStarter& starter) {
    const std::string& lang = setup.language_code;
    HandoverOutcome out;
    // Also used after the player was found; player_exe then stays filled in.
    const auto no_replay = [&] {
        out.status = HandoverStatus::no_replay;
        out.message = tr_text("replay_player_no_data", lang);
        return out;
    };
    if (!input.replay_df || input.replay_df->num_rows() == 0) return no_replay();

    const fs::path player_dir = replay_player_dir(setup.layout);
    out.player_exe = player_dir / std::string(REPLAY_PLAYER_EXE_NAME);
    std::error_code ec;
    if (!fs::is_regular_file(out.player_exe, ec)) {
        out.status = HandoverStatus::missing_player;
        out.message = tr_text("replay_player_missing_exe", lang, {{"path", out.player_exe.string()}});
        return out;
    }

    const Table export_df = _prepare_unity_export_dataframe(input.replay_df, input.replay_unity_source_df);
    // Having rows is not enough: a replay without a finite position in any row ends here with an
    // empty export table.
    if (export_df.num_rows() == 0) return no_replay();

    // The payload builder works on the caller's own object when there is one, so what it stores
    // there remains even if a later write fails. Without one, a local object takes it.
    json scratch_meta = json::object();
    json& replay_meta = input.replay_meta ? *input.replay_meta : scratch_meta;
    const json payload = _build_unity_export_payload(export_df, replay_meta, input.replay_context);
    const std::string replay_text = replay_file_text(payload);

    // The manoeuvre detector reads the export table as made, without the export-stage corrections
    // that the replay file applied to its own copy.
    try {
        // A path enters `written` only once its file is complete. If the manifest fails, the list
        // holds the replay and manoeuvre files, both stay on disk, and the player is not started.
        const fs::path runtime = replay_runtime_dir(setup.app_dir);
        const std::vector<fs::path> targets = replay_player_json_targets(runtime);
        for (const fs::path& target : targets) {
            fs::create_directories(target.parent_path());
            write_file_atomic(target, replay_text);
            out.written.push_back(target);
        }
        out.replay_file = targets.front();

        const json maneuvers = _build_unity_maneuver_sidecar_payload(export_df, input.maneuver_context);
        const fs::path maneuvers_path = replay_player_maneuvers_json(runtime);
        fs::create_directories(maneuvers_path.parent_path());
        write_file_atomic(maneuvers_path, dump_json(maneuvers));
        out.written.push_back(maneuvers_path);

        // The counts come from the finished payloads, so they match what the two files hold, not
        // the rows of the export table.
        const json manifest =
            build_start_manifest(out.player_exe, targets, maneuvers_path, list_size(maneuvers, "maneuvers"),
                                 list_size(payload, "track"), player_dir, setup.layout.frozen);
        const fs::path manifest_path = replay_player_manifest_json(runtime);
        write_file_atomic(manifest_path, dump_json(manifest));
        out.written.push_back(manifest_path);
    } catch (const std::exception& error) {
        out.status = HandoverStatus::write_failed;
        out.message = tr_text("replay_player_start_failed", lang,
                              {{"error", std::string(REPLAY_WRITE_FAILED_PREFIX) + error.what()}});
        return out;
    }

    try {
        // The replay path was made absolute with the runtime folder; the player runs in its own
        // folder and would resolve a relative path there.
        starter.start(out.player_exe, {out.replay_file.string()}, player_dir);
    } catch (const std::exception& error) {
        // Kept apart from the write failures: the message lacks the write prefix, and `written`
        // still lists all three files.
        out.status = HandoverStatus::start_failed;
        out.message = tr_text("replay_player_start_failed", lang, {{"error", std::string(error.what())}});
        return out;
    }
    out.status = HandoverStatus::started;
    out.message = tr_text("replay_player_started", lang) + " | " + out.replay_file.filename().string();
    return out;
}

}  // namespace zorvik
