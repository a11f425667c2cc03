#include "importers/import_manager.hpp"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/text.hpp"
#include "importers/charger_csv_importer.hpp"
#include "importers/edgetx_importer.hpp"
#include "importers/ethos_importer.hpp"
#include "importers/excel_importer.hpp"
#include "importers/generic_csv_importer.hpp"
#include "importers/graupner_hott_importer.hpp"
#include "importers/jeti_importer.hpp"
#include "importers/powerbox_importer.hpp"
#include "importers/zlog_importer.hpp"

namespace zorvik {

const std::vector<ImporterPtr>& default_importers() {
    // Each importer takes its place here as it lands; the order decides who wins:
    //   EdgeTxImporter, EthosImporter, ZLogPlotImporter, ChargerCsvImporter, GenericCsvImporter,
    //   ExcelImporter, JetiImporter, GraupnerHoTTImporter, PowerBoxImporter
    static const std::vector<ImporterPtr> importers = {
        std::make_shared<EdgeTxImporter>(),
        std::make_shared<EthosImporter>(),
        std::make_shared<ZLogPlotImporter>(),
        std::make_shared<ChargerCsvImporter>(),
        std::make_shared<GenericCsvImporter>(),
        std::make_shared<ExcelImporter>(),
        std::make_shared<JetiImporter>(),
        std::make_shared<GraupnerHoTTImporter>(),
        std::make_shared<PowerBoxImporter>(),
    };
    return importers;
}

namespace {

// A failed read reported as err_log_read, unless its message already is one.
ZorvikError log_read_error(const std::string& message) {
    const std::string prefix = tr_text("err_log_read", {{"error", ""}});
    if (!prefix.empty() && message.starts_with(prefix)) return ZorvikError(message);
    return ZorvikError(tr_text("err_log_read", {{"error", message}}));
}

bool has_bin_suffix(const std::string& file_path) {
    return std::filesystem::path(to_lower(path_file_name(file_path))).extension() == ".bin";
}

// Refusals before any importer reads a byte: a file too large to hold, and for the log roads a
// folder, device or pipe (a ".csv" or workbook road reports it through its own read error).
void refuse_unreadable(const std::string& file_path) {
    std::error_code ec;
    const auto status = std::filesystem::status(file_path, ec);
    if (ec) return;  // missing or unreadable: each road reports it in its own way
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(file_path, ec);
        if (!ec && size > MAX_READ_FILE_BYTES) throw ZorvikError(file_too_large_message(file_path, size));
        return;
    }
    if (!has_log_file_name(file_path) && !has_bin_suffix(file_path)) return;
    try {
        ::close(open_regular_file(file_path));
    } catch (const FileReadError& e) {
        throw log_read_error(e.what());
    } catch (const std::exception&) {
    }
}

// The name of a log system as its edition shows it.
std::string log_system_name(const std::string& system) {
    if (system == "hott") return "Graupner HoTT";
    if (system == "jeti") return "Jeti";
    if (system == "ethos") return "Ethos";
    if (system == "edgetx") return "EdgeTX & Co";
    if (system == "powerbox") return "PowerBox";
    return tr_text("log_system_other");
}

// A log no importer takes: the PowerBox text under the PowerBox system; a file with the Jeti
// shape that is no readable Jeti log says so; otherwise the chosen system is named.
std::string unsupported_log_message(ImportSource& source, const std::string& log_system) {
    const std::string system = normalized_log_system(log_system);
    if (system == "powerbox") return tr_text("err_log_not_supported");
    if (JetiLogLoader::looks_like_damaged_jeti_file(source)) return tr_text("err_jeti_log_damaged");
    return tr_text("err_log_not_supported_system", {{"system", log_system_name(system)}});
}

}  // namespace

DataFileLoader::DataFileLoader() : DataFileLoader(default_importers()) {}

DataFileLoader::DataFileLoader(std::vector<ImporterPtr> importers) {
    importers_.reserve(importers.size());
    for (auto& importer : importers) {
        if (importer) importers_.push_back(std::move(importer));
    }
}

const BaseImporter* DataFileLoader::_find_importer(const std::string& file_path, const std::string& log_system) const {
    ImportSource source(file_path);
    return _find_importer(source, log_system);
}

const BaseImporter* DataFileLoader::_find_importer(ImportSource& source, const std::string& log_system) const {
    for (const auto& importer : importers_) {
        try {
            if (importer->can_handle_source(source, log_system)) return importer.get();
        } catch (...) {
            // A test that fails is a no; the next importer is asked.
        }
    }
    return nullptr;
}

const BaseImporter* DataFileLoader::_find_preview_importer(const std::string& file_path) const {
    for (const auto& importer : importers_) {
        try {
            if (importer->supports_preview(file_path)) return importer.get();
        } catch (...) {
        }
    }
    return nullptr;
}

bool DataFileLoader::supports_header_row_selection(const std::string& file_path) const {
    const BaseImporter* importer = _find_preview_importer(file_path);
    if (importer == nullptr) return false;
    try {
        return importer->supports_header_row_selection(file_path);
    } catch (...) {
        // The window asks this while showing a dataset; a yes/no test must not fail it.
        return false;
    }
}

PreviewResult DataFileLoader::preview_file_result(const std::string& file_path, std::int64_t max_rows,
                                                  const std::optional<ImportOptions>& import_options) const {
    const BaseImporter* importer = _find_preview_importer(file_path);
    if (importer == nullptr) throw ZorvikError(tr_text("err_preview_not_available"));
    return importer->preview_file(file_path, max_rows, import_options);
}

std::pair<Table, ImportMeta> DataFileLoader::preview_file(const std::string& file_path, std::int64_t max_rows,
                                                          const std::optional<ImportOptions>& import_options) const {
    PreviewResult result = preview_file_result(file_path, max_rows, import_options);
    return {std::move(result.dataframe), std::move(result.meta)};
}

ImportResult DataFileLoader::load_file_result(const std::string& file_path, std::int64_t header_row,
                                              const std::optional<ImportOptions>& import_options,
                                              const std::string& log_system) const {
    refuse_unreadable(file_path);
    ImportSource source(file_path);
    const BaseImporter* importer = _find_importer(source, log_system);
    if (importer == nullptr) {
        source.throw_archive_limit();
        if (has_log_file_name(file_path)) throw ZorvikError(unsupported_log_message(source, log_system));
        throw ZorvikError(tr_text("err_unsupported_format"));
    }
    // The load's own failure is the answer: no other importer gets a try.
    return importer->load_source(source, header_row, import_options);
}

std::pair<Table, ImportMeta> DataFileLoader::load_file(const std::string& file_path, std::int64_t header_row,
                                                       const std::optional<ImportOptions>& import_options,
                                                       const std::string& log_system) const {
    ImportResult result = load_file_result(file_path, header_row, import_options, log_system);
    return {std::move(result.dataframe), std::move(result.meta)};
}

ImportResult DataFileLoader::load_files_result(const std::vector<std::string>& file_paths, std::int64_t header_row,
                                               const std::optional<ImportOptions>& import_options,
                                               const std::string& log_system) const {
    const std::vector<std::string> paths = normal_source_paths(file_paths);
    if (paths.empty()) throw ZorvikError(tr_text("err_log_read", {{"error", "Keine Dateien ausgewählt"}}));
    if (paths.size() == 1) return load_file_result(paths.front(), header_row, import_options, log_system);

    std::optional<std::string> first_failure;
    for (const auto& importer : importers_) {
        bool agrees = false;
        try {
            agrees = importer->can_load_multiple(paths, log_system);
        } catch (...) {
        }
        if (!agrees) continue;
        // A group load that fails counts as no agreement; the next importer may still combine them.
        try {
            return importer->load_files(paths, header_row, import_options);
        } catch (const std::exception& e) {
            if (!first_failure) first_failure = e.what();
        } catch (...) {
        }
    }
    // Naming the broken file helps more than saying that only some logs combine.
    if (first_failure) throw log_read_error(*first_failure);
    throw ZorvikError(tr_text("msg_multi_select_powerbox_only"));
}

std::tuple<Table, ImportMeta, std::string> DataFileLoader::load_files(
    const std::vector<std::string>& file_paths, std::int64_t header_row,
    const std::optional<ImportOptions>& import_options, const std::string& log_system) const {
    ImportResult result = load_files_result(file_paths, header_row, import_options, log_system);
    std::string name = result.source_name();
    return {std::move(result.dataframe), std::move(result.meta), std::move(name)};
}

}  // namespace zorvik
