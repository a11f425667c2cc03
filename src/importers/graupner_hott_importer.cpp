/*
 * Turns Graupner HoTT telemetry logs into a Table with ImportMeta, from either binary logs of
 * fixed-size blocks or logs with a text header followed by raw frames. The importer tries the
 * binary recogniser first and falls back to the text loader; both read through open_source, which
 * also reaches into ZIP archives. The binary path runs scan_blocks twice over the same bytes, once
 * to count rows and once to decode them into a running state copied per row; aliases, GPS checks
 * and forward filling must follow in that order. The text path parses the header, settles the data
 * offset and frame length and cuts the frames into byte and word columns. If no frames can be cut,
 * the setup definitions become the rows.
 */
#include "importers/graupner_hott_importer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/parallel.hpp"
#include "core/pynum.hpp"
#include "core/time_utils.hpp"
#include "core/zip_reader.hpp"
#include "importers/generic_csv_importer.hpp"
#include "importers/gps_validation.hpp"
#include "importers/standard_columns.hpp"

namespace zorvik {

namespace {

// Stands for an empty cell. Rows emitted before a field was first set hold it, and a single one
// makes field_column keep the whole column as Float64.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---- reading the source -------------------------------------------------------------------------

ZorvikError log_read_error(std::string_view detail) {
    return ZorvikError(tr_text("err_log_read", {{"error", std::string(detail)}}));
}

std::string lower_name(std::string_view name) { return to_lower(name); }

// The source of a HoTT log: the file, or one member of a ZIP archive. `prefer_bin` puts ".bin"
// members first; `head_only` reads no more than the start that recognition looks at. Every
// failure is err_log_read.
std::pair<std::string, std::string> open_source(ImportSource& source, bool prefer_bin, bool head_only) {
    try {
        if (!source.has_zip_name()) {
            std::string bytes = head_only ? std::string(source.head()) : source.read_all();
            return {std::move(bytes), source.file_name()};
        }
        ArchiveIndex& index = source.archive();
        // One pass notes the first member of each kind in archive order; folders count for none of
        // them.
        std::optional<std::size_t> first, first_log, first_bin;
        for (std::size_t id : index.members_of()) {
            const ArchiveIndex::Member& m = index.member(id);
            if (m.folder) continue;
            if (!first) first = id;
            if (!first_log && is_log_member_name(m.name)) first_log = id;
            if (!first_bin && lower_name(m.name).ends_with(".bin")) first_bin = id;
        }
        // With the members x (no log name), y (a log name) and z.bin in this order, prefer_bin
        // yields z.bin and the text loader gets y. The first member of any name is the last
        // resort.
        const std::optional<std::size_t> member = (prefer_bin && first_bin) ? first_bin : first_log ? first_log : first;
        if (member) {
            std::string bytes = head_only ? std::string(index.prefix(*member)) : index.read(*member);
            // The member's own name goes back, not the archive's: the binary recogniser chooses
            // its thresholds by whether this name ends in ".bin".
            return {std::move(bytes), index.member(*member).name};
        }
    } catch (const std::exception& e) {
        throw log_read_error(e.what());
    }
    // Stands outside the try, so this error is not caught there and wrapped in a second
    // err_log_read. Reached when the archive is empty or holds nothing but folders.
    throw log_read_error("ZIP enthält keine Datei");
}

// An empty list gives an empty text, so the callers put in "-" themselves before they get here.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

Column texts_of(std::size_t rows, const std::string& value) { return Column::texts(std::vector<std::string>(rows, value)); }

// ---- binary decoding ----------------------------------------------------------------------------

enum class Group : std::uint8_t { Receiver, Vario, Gps, Gam, Eam, Esc };
// Must equal the number of Group enumerators: arrays of this size are indexed with the
// enumerator's value, the highest being Esc with 5.
constexpr std::size_t SENSOR_GROUPS = 6;

// A name that matches nothing falls through to Esc, so a new group in SENSOR_TYPES needs its own
// branch here as well as an enumerator and an entry in NEEDED_BLOCKS.
Group group_of(std::string_view name) {
    if (name == "receiver") return Group::Receiver;
    if (name == "vario") return Group::Vario;
    if (name == "gps") return Group::Gps;
    if (name == "gam") return Group::Gam;
    if (name == "eam") return Group::Eam;
    return Group::Esc;
}

// Block numbers a packet needs, as bits.
constexpr std::array<std::uint8_t, SENSOR_GROUPS> NEEDED_BLOCKS = {
    0,                                // receiver: no packet
    (1 << 1) | (1 << 2),              // vario
    (1 << 1) | (1 << 2) | (1 << 3),   // gps
    0x1E,                             // gam: 1..4
    0x1E,                             // eam: 1..4
    (1 << 1) | (1 << 2) | (1 << 3),   // esc
};

// Only the first ten payload bytes carry fields.
using Payload = std::array<std::uint8_t, 10>;
using Payloads = std::array<Payload, 5>;

// `integer` is a permission, not a promise: a field so marked still becomes Float64 when its
// column has a gap. Fields whose decoder divides must carry false, or field_column would cut off
// the fraction.
struct FieldDef {
    std::string_view name;
    bool integer;
};

// Every decoded field, grouped by packet in the order the packets set them.
enum Field : std::uint8_t {
    // The enumerator's value indexes both FIELDS and RunningState's slot table, so a new field has
    // to go into the same position in both lists, and FIELD_COUNT must stay last.
    RXSQ, STRENGTH, TX_DBM, RX_DBM, VOLTAGE_RX, TEMPERATURE_RX, VOLTAGE_RX_MIN,
    VARIO_ALTITUDE, VARIO_CLIMB1, VARIO_CLIMB3, VARIO_CLIMB10,
    GPS_LAT_RAW, GPS_LON_RAW, GPS_LAT, GPS_LON, GPS_ALTITUDE, GPS_SPEED, GPS_HEADING, DISTANCE_START, GPS_FIX,
    GPS_VALID_FIELD, SATELLITES,
    GAM_ALTITUDE, GAM_VOLTAGE, GAM_CURRENT, GAM_CAPACITY, GAM_POWER, GAM_RPM, GAM_FUEL, GAM_VOLTAGE1, GAM_VOLTAGE2,
    GAM_TEMP1, GAM_TEMP2,
    EAM_ALTITUDE, EAM_VOLTAGE, EAM_CURRENT, EAM_CAPACITY, EAM_POWER, EAM_VOLTAGE1, EAM_VOLTAGE2, EAM_TEMP1,
    EAM_TEMP2, EAM_RPM,
    ESC_VOLTAGE, ESC_CURRENT, ESC_CAPACITY, ESC_POWER, ESC_RPM, ESC_TEMP1, ESC_TEMP2, ESC_VOLTAGE_MIN,
    ESC_CURRENT_MAX, ESC_RPM_MAX, ESC_TEMP1_MAX, ESC_TEMP2_MAX,
    FIELD_COUNT
};

// The names become column headings, and _build_alias_columns and load_bytes look columns up by
// these exact texts. A forgotten entry at the end would still compile, since std::array fills the
// rest with empty names.
constexpr std::array<FieldDef, FIELD_COUNT> FIELDS = {{
    {"RXSQ(%)", true}, {"Strength(%)", false}, {"Tx(dBm)", true}, {"Rx(dBm)", true}, {"VoltageRx(V)", true},
    {"TemperatureRx(°C)", true}, {"VoltageRxMin(V)", true},
    {"Vario_Altitude(m)", true}, {"Vario_Climb1_raw", true}, {"Vario_Climb3_raw", true},
    {"Vario_Climb10_raw", true},
    {"GPS_LatRaw", true}, {"GPS_LonRaw", true}, {"GPS_Lat", false}, {"GPS_Lon", false},
    {"GPS_Altitude(m)", true}, {"GPS_Speed(kmh)", true}, {"GPS_Heading(deg)", true}, {"DistanceStart(m)", true},
    {"GPS_Fix", true}, {"GPS_Valid", true}, {"Satellites", true},
    {"GAM_Altitude(m)", true}, {"GAM_Voltage(V)", true}, {"GAM_Current(A)", true}, {"GAM_Capacity(mAh)", true},
    {"GAM_Power(W)", true}, {"GAM_RPM", true}, {"GAM_Fuel(%)", true}, {"GAM_Voltage1(V)", false},
    {"GAM_Voltage2(V)", false}, {"GAM_Temp1(°C)", true}, {"GAM_Temp2(°C)", true},
    {"EAM_Altitude(m)", true}, {"EAM_Voltage(V)", true}, {"EAM_Current(A)", true}, {"EAM_Capacity(mAh)", true},
    {"EAM_Power(W)", true}, {"EAM_Voltage1(V)", false}, {"EAM_Voltage2(V)", false}, {"EAM_Temp1(°C)", true},
    {"EAM_Temp2(°C)", true}, {"EAM_RPM", true},
    {"ESC_Voltage(V)", true}, {"ESC_Current(A)", true}, {"ESC_Capacity(mAh)", true}, {"ESC_Power(W)", true},
    {"ESC_RPM", true}, {"ESC_Temp1(°C)", true}, {"ESC_Temp2(°C)", true}, {"ESC_VoltageMin(V)", true},
    {"ESC_CurrentMax(A)", true}, {"ESC_RpmMax", true}, {"ESC_Temp1Max(°C)", true}, {"ESC_Temp2Max(°C)", true},
}};

// Reads bytes k and k + 1, so k may be at most 8 in a ten-byte payload. Values that start in the
// last byte go through s16x.
std::int16_t s16(const Payload& p, std::size_t k) { return HoTTBinLoader::_parse_short_bytes(p[k], p[k + 1]); }
std::uint16_t u16(const Payload& p, std::size_t k) {
    return static_cast<std::uint16_t>(p[k] | (static_cast<unsigned>(p[k + 1]) << 8));
}
// For a value split across two blocks: its low byte is the last payload byte of one block, such as
// P[1][9], and its high byte the first of the next, P[2][0].
std::int16_t s16x(std::uint8_t low, std::uint8_t high) { return HoTTBinLoader::_parse_short_bytes(low, high); }

// The latest value of every field, and one copy of it per emitted row. Columns are allocated
// for the row count found by a first pass, so nothing grows while decoding.
class RunningState {
public:
    // `rows` only sets capacities; the number of rows is what emit has added. A slot of -1 marks a
    // field that no packet has set yet, and such a field gets no column.
    explicit RunningState(std::size_t rows) : rows_(rows) {
        slot_.fill(-1);
        time_ms_.reserve(rows);
        sensor_.reserve(rows);
    }

    // The first call for a field opens its column, so columns stand in the order in which the log
    // first delivers them. Later calls only replace the current value; nothing reaches a column
    // until emit runs.
    void set(Field field, double value) {
        int& slot = slot_[field];
        if (slot < 0) {
            slot = static_cast<int>(order_.size());
            order_.push_back(field);
            current_.push_back(value);
            values_.emplace_back();
            values_.back().reserve(rows_);
            // Rows emitted before the field appeared get NaN: a field first set after three rows
            // starts with three empty cells, so its column stays aligned with the others.
            // Reserving beforehand matters, as this assign then fits into the memory already
            // obtained.
            values_.back().assign(time_ms_.size(), NaN);
        } else {
            current_[static_cast<std::size_t>(slot)] = value;
        }
    }

    // Copies the current value of each known field, including those the present packet does not
    // carry. A receiver row that follows a GPS packet therefore repeats the last position. The
    // decoders must have called set before this, and afterwards all columns are as long as
    // time_ms_.
    void emit(std::int64_t time_ms, std::uint8_t sensor) {
        time_ms_.push_back(time_ms);
        sensor_.push_back(sensor);
        for (std::size_t c = 0; c < current_.size(); ++c) values_[c].push_back(current_[c]);
    }

    // Counts time_ms_, so load_bytes has to ask before it moves that vector into the table.
    std::size_t rows() const { return time_ms_.size(); }
    std::vector<std::int64_t> time_ms_;
    std::vector<std::uint8_t> sensor_;  // 0: receiver, else 1 + index into SENSOR_TYPES
    // Maps a slot to its field; current_ and values_ are indexed by the same slot. slot_ is the
    // reverse mapping, from field to slot.
    std::vector<Field> order_;
    std::vector<std::vector<double>> values_;

private:
    std::size_t rows_;
    std::array<int, FIELD_COUNT> slot_{};
    std::vector<double> current_;
};

// Expects a whole block, not just the payload. The link bytes hold magnitudes that are negated for
// the dBm columns: 60 becomes -60. The strength for the same byte is 100 - 60 / 2 = 70 %, and
// bytes from 200 up give 0. The temperature is stored 20 too high, so 45 means 25 °C.
void decode_receiver(RunningState& s, const std::uint8_t* b) {
    const double rx = b[HoTTBinLoader::RX_LINK_BYTE];
    const double tx = b[HoTTBinLoader::TX_LINK_BYTE];
    s.set(RXSQ, b[38]);
    s.set(STRENGTH, std::clamp(100.0 - rx / 2.0, 0.0, 100.0));
    s.set(TX_DBM, -tx);
    s.set(RX_DBM, -rx);
    s.set(VOLTAGE_RX, b[35]);
    s.set(TEMPERATURE_RX, static_cast<double>(b[36]) - 20.0);
    s.set(VOLTAGE_RX_MIN, b[39]);
}

// The values are stored with an offset so that negative ones fit: an altitude of 512 means 12 m.
// The climb values have to be read unsigned, because 30000 plus a climb can pass 32767: 33000
// gives +3000, while a signed read would see -32536.
void decode_vario(RunningState& s, const Payloads& P) {
    s.set(VARIO_ALTITUDE, s16(P[1], 2) - 500);
    s.set(VARIO_CLIMB1, u16(P[1], 8) - 30000);
    s.set(VARIO_CLIMB3, u16(P[2], 0) - 30000);
    s.set(VARIO_CLIMB10, u16(P[2], 2) - 30000);
}

// A coordinate is made of two 16-bit words, the upper counting ten-thousands: 4807 and 3038 give
// 48073038. The low word of the latitude spans blocks 1 and 2. Block 3 supplies nothing but the
// satellite count, yet the packet is not decoded without it.
void decode_gps(RunningState& s, const Payloads& P) {
    double lat_raw = static_cast<double>(s16(P[1], 7)) * 10000.0 + s16x(P[1][9], P[2][0]);
    // The sign goes onto the raw number before the conversion, so GPS_LatRaw and GPS_Lat agree in
    // sign.
    if (P[1][6] == 1) lat_raw = -lat_raw;
    double lon_raw = static_cast<double>(s16(P[2], 2)) * 10000.0 + s16(P[2], 4);
    if (P[2][1] == 1) lon_raw = -lon_raw;
    const double lat = HoTTBinLoader::_gps_raw_to_decimal(lat_raw);
    const double lon = HoTTBinLoader::_gps_raw_to_decimal(lon_raw);
    // A raw value of zero already converts to NaN, so a packet with either coordinate at zero has
    // no fix. GPS_Fix and GPS_Valid start out equal; load_bytes later overwrites GPS_Valid with
    // the result of the range and jump tests, while GPS_Fix keeps what is computed here.
    const double fix = (!std::isnan(lat) && !std::isnan(lon) && lat_raw != 0.0 && lon_raw != 0.0) ? 1.0 : 0.0;
    s.set(GPS_LAT_RAW, lat_raw);
    s.set(GPS_LON_RAW, lon_raw);
    s.set(GPS_LAT, lat);
    s.set(GPS_LON, lon);
    s.set(GPS_ALTITUDE, s16(P[2], 8) - 500);
    s.set(GPS_SPEED, s16(P[1], 4));
    s.set(GPS_HEADING, P[1][3]);
    s.set(DISTANCE_START, s16(P[2], 6));
    s.set(GPS_FIX, fix);
    s.set(GPS_VALID_FIELD, fix);
    s.set(SATELLITES, P[3][3]);
}

// The capacity is the reason block 4 is needed: its low byte ends block 3 and its high byte begins
// block 4. Voltage1 and Voltage2 are stored in tenths, so 126 means 12.6 V, which is why FIELDS
// marks them as not whole. Temperatures carry an offset of 20, the altitude one of 500.
void decode_gam(RunningState& s, const Payloads& P) {
    const double voltage = s16(P[3], 7);
    const double current = s16(P[3], 5);
    s.set(GAM_ALTITUDE, s16(P[3], 0) - 500);
    s.set(GAM_VOLTAGE, voltage);
    s.set(GAM_CURRENT, current);
    s.set(GAM_CAPACITY, s16x(P[3][9], P[4][0]));
    s.set(GAM_POWER, voltage * current);
    s.set(GAM_RPM, s16(P[2], 8));
    s.set(GAM_FUEL, s16(P[2], 6));
    s.set(GAM_VOLTAGE1, s16x(P[1][9], P[2][0]) / 10.0);
    s.set(GAM_VOLTAGE2, s16(P[2], 1) / 10.0);
    s.set(GAM_TEMP1, P[2][3] - 20);
    s.set(GAM_TEMP2, P[2][4] - 20);
}

// Voltage, current and capacity sit where decode_gam reads them, but the altitude is three bytes
// further on, the temperatures are in block 3 and the speed is in block 4. An EAM packet sent
// through the GAM decoder would thus look half plausible, which makes the choice by packet id in
// scan_blocks matter.
void decode_eam(RunningState& s, const Payloads& P) {
    const double voltage = s16(P[3], 7);
    const double current = s16(P[3], 5);
    s.set(EAM_ALTITUDE, s16(P[3], 3) - 500);
    s.set(EAM_VOLTAGE, voltage);
    s.set(EAM_CURRENT, current);
    s.set(EAM_CAPACITY, s16x(P[3][9], P[4][0]));
    s.set(EAM_POWER, voltage * current);
    s.set(EAM_VOLTAGE1, s16(P[2], 7) / 10.0);
    s.set(EAM_VOLTAGE2, s16x(P[2][9], P[3][0]) / 10.0);
    s.set(EAM_TEMP1, P[3][1] - 20);
    s.set(EAM_TEMP2, P[3][2] - 20);
    s.set(EAM_RPM, s16(P[4], 4));
}

// Fits into blocks 1 to 3, and of block 3 just the first byte is read. Actual values and their
// extremes lie interleaved, for example voltage at 3 and its minimum at 5 of block 1.
void decode_esc(RunningState& s, const Payloads& P) {
    const double voltage = s16(P[1], 3);
    const double current = s16(P[2], 1);
    s.set(ESC_VOLTAGE, voltage);
    s.set(ESC_CURRENT, current);
    s.set(ESC_CAPACITY, s16(P[1], 7));
    s.set(ESC_POWER, voltage * current);
    s.set(ESC_RPM, s16(P[2], 5));
    s.set(ESC_TEMP1, P[1][9] - 20);
    s.set(ESC_TEMP2, P[2][9] - 20);
    s.set(ESC_VOLTAGE_MIN, s16(P[1], 5));
    s.set(ESC_CURRENT_MAX, s16(P[2], 3));
    s.set(ESC_RPM_MAX, s16(P[2], 7));
    s.set(ESC_TEMP1_MAX, P[2][0] - 20);
    s.set(ESC_TEMP2_MAX, P[3][0] - 20);
}

// The first payload byte of block 1 is the packet's own sensor id.
std::optional<Group> group_of_packet_id(std::uint8_t id) {
    // The ids are the same for both protocols; same_protocol picks the matching table entry
    // afterwards. An empty result tells scan_blocks to go by the type byte.
    switch (id) {
        case 0x90: return Group::Vario;
        case 0xA0: return Group::Gps;
        case 0xD0: return Group::Gam;
        case 0xE0: return Group::Eam;
        case 0xC0: return Group::Esc;
        default: return std::nullopt;
    }
}

// The table entry of `group` in the protocol of `type`.
const HoTTBinLoader::SensorType& same_protocol(const HoTTBinLoader::SensorType& type, Group group) {
    // With the type ESC 19200 and the group Gps this finds GPS 19200, so the row's SensorType
    // names the sensor whose data were decoded. The result must be a reference into the static
    // table, because DecodingSink computes an index from its address.
    for (const HoTTBinLoader::SensorType& t : HoTTBinLoader::SENSOR_TYPES()) {
        if (t.protocol == type.protocol && group_of(t.group) == group) return t;
    }
    return type;
}

// Walks the whole blocks in file order and tells the sink what each one contributes: a used
// block (for the protocols and groups seen), a receiver row, or a completed sensor packet.
// Some loggers write the type byte of the sensor they poll next while the payload still holds
// the previous sensor's packet (a GPS packet under the ESC type byte, an EAM packet under the
// vario one); decoded by the type byte such packets give heights of 27 km and 500 km/h on the
// ground. So blocks 1 to 4 go to the sensor that block 1's packet id names; the type byte only
// decides where that id is no sensor's.
template <class Sink>
void scan_blocks(std::string_view bytes, Sink& sink) {
    // One set of five payloads per sensor group, so packets of different sensors may interleave.
    // `stored` has one bit per block number that has arrived since the group's last completed
    // packet.
    std::array<Payloads, SENSOR_GROUPS> buffers{};
    std::array<std::uint8_t, SENSOR_GROUPS> stored{};
    // Bytes after the last whole block are ignored.
    const std::size_t blocks = bytes.size() / HoTTBinLoader::BLOCK_SIZE;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // -1 equals no byte value, so the starting group Receiver is not used before a block 1 has
    // been seen. It must not be: Receiver needs no blocks, and each block would pass as a complete
    // packet.
    int packet_type_byte = -1;  // type byte of the last block 1, and the sensor its id names
    Group packet_group = Group::Receiver;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* b = data + i * HoTTBinLoader::BLOCK_SIZE;
        const std::uint8_t number = b[HoTTBinLoader::BLOCK_NUMBER_BYTE];
        // Also bounds `number` as an index into the five payloads of a group, so MAX_BLOCK_NUMBER
        // must not exceed 4.
        if (number > HoTTBinLoader::MAX_BLOCK_NUMBER) continue;
        // Such a block is passed over with its payload. Bits already stored for its group stay
        // set, and a later block with the number that is still open completes the set.
        if (b[HoTTBinLoader::TX_LINK_BYTE] == 0 || b[HoTTBinLoader::RX_LINK_BYTE] == 0) continue;
        const HoTTBinLoader::SensorType* type = HoTTBinLoader::sensor_type(b[HoTTBinLoader::SENSOR_TYPE_BYTE]);
        if (type == nullptr) continue;
        const Group group = group_of(type->group);
        // Reported before any further test and by the type byte, so a sensor counts as seen even
        // if none of its packets is ever completed.
        sink.used(*type, group);
        if (group == Group::Receiver) {
            // A receiver row comes from block 0 alone. The top-bit test on byte 38 keeps RXSQ,
            // which decode_receiver takes from that byte, at 127 or less; a negative marker means
            // the top bit of byte 41 is set.
            const std::int16_t marker = HoTTBinLoader::_parse_short_bytes(b[40], b[41]);
            if (number != 0 || (b[38] & 0x80) != 0 || marker < 0) continue;
            sink.receiver(i, b);
            continue;
        }
        Group payload_group = group;
        // Block 1 decides for the whole packet, since it alone carries the packet id. The type
        // byte is remembered with it to recognise the blocks that belong to the same packet.
        if (number == 1) {
            packet_type_byte = b[HoTTBinLoader::SENSOR_TYPE_BYTE];
            packet_group = group_of_packet_id(b[HoTTBinLoader::PAYLOAD_OFFSET]).value_or(group);
        }
        // Example: the type byte is 140 (ESC 19200) and block 1 begins with 0xA0. Blocks 1 to 4
        // with type byte 140 then go into the GPS buffers. A block with a different type byte than
        // the last block 1, and block 0 in general, stays with its own type's group.
        if (number != 0 && packet_type_byte == b[HoTTBinLoader::SENSOR_TYPE_BYTE]) payload_group = packet_group;
        const auto g = static_cast<std::size_t>(payload_group);
        // A block 0 whose first two bytes are both zero is not stored. The decoders read blocks 1
        // to 4, and no entry of NEEDED_BLOCKS asks for block 0.
        const bool keep = number != 0 || HoTTBinLoader::_parse_short_bytes(b[0], b[1]) != 0;
        if (keep) {
            std::copy_n(b + HoTTBinLoader::PAYLOAD_OFFSET, Payload{}.size(), buffers[g][number].begin());
            stored[g] |= static_cast<std::uint8_t>(1u << number);
        }
        const std::uint8_t needed = NEEDED_BLOCKS[g];
        if ((stored[g] & needed) == needed) {
            sink.packet(i, same_protocol(*type, payload_group), payload_group, buffers[g]);
            // Clearing the other bits makes the next packet collect a full set again. Left set,
            // each further block of this group would emit another row from a mix of old and new
            // payloads.
            stored[g] &= 1;  // the block-0 payload stays
        }
    }
}

// Counts the same calls for which DecodingSink emits a row, because scan_blocks behaves alike for
// both. A new condition for emitting rows belongs in scan_blocks, or the two would drift apart.
struct CountingSink {
    std::size_t rows = 0;
    void used(const HoTTBinLoader::SensorType&, Group) {}
    void receiver(std::size_t, const std::uint8_t*) { ++rows; }
    void packet(std::size_t, const HoTTBinLoader::SensorType&, Group, const Payloads&) { ++rows; }
};

// Decodes each event into the running state and then emits one row. sensor_names lists the sensors
// with a completed packet in order of first appearance, whereas types_used also includes the
// receiver and sensors whose packets stayed incomplete.
struct DecodingSink {
    explicit DecodingSink(std::size_t rows) : state(rows) {}
    RunningState state;
    std::vector<std::string> sensor_names;
    std::array<bool, 12> types_used{};

    void used(const HoTTBinLoader::SensorType& type, Group) {
        // The address difference is an index only for references into SENSOR_TYPES, which is what
        // scan_blocks passes on from sensor_type. A copied SensorType would give a meaningless
        // number.
        types_used[static_cast<std::size_t>(&type - HoTTBinLoader::SENSOR_TYPES().data())] = true;
    }
    // Takes a pointer to the member to collect, so the same loop serves group and protocol names.
    // The set drops repeats and sorts as text, which puts "115200" before "19200".
    std::set<std::string> seen(std::string_view HoTTBinLoader::SensorType::*field) const {
        std::set<std::string> out;
        for (std::size_t k = 0; k < types_used.size(); ++k) {
            if (types_used[k]) out.emplace(HoTTBinLoader::SENSOR_TYPES()[k].*field);
        }
        return out;
    }
    void receiver(std::size_t block, const std::uint8_t* b) {
        decode_receiver(state, b);
        // Time comes from the position in the file, 10 ms per block: block 250 gives 2500 ms.
        // Blocks that scan_blocks skips still count in the position, so gaps in the data do not
        // shorten the clock.
        state.emit(static_cast<std::int64_t>(block) * 10, 0);
    }
    void packet(std::size_t block, const HoTTBinLoader::SensorType& type, Group group, const Payloads& P) {
        switch (group) {
            case Group::Vario: decode_vario(state, P); break;
            case Group::Gps: decode_gps(state, P); break;
            case Group::Gam: decode_gam(state, P); break;
            case Group::Eam: decode_eam(state, P); break;
            case Group::Esc: decode_esc(state, P); break;
            // scan_blocks hands receiver blocks to receiver(), so this case just completes the
            // switch; it leaves without a row.
            case Group::Receiver: return;
        }
        const auto& types = HoTTBinLoader::SENSOR_TYPES();
        const auto index = static_cast<std::size_t>(&type - types.data());
        // Shifted by one because 0 stands for the receiver: GPS 19200 at table index 2 is stored
        // as 3, and load_bytes subtracts the 1 again.
        state.emit(static_cast<std::int64_t>(block) * 10, static_cast<std::uint8_t>(1 + index));
        const std::string name(type.name);
        if (std::find(sensor_names.begin(), sensor_names.end(), name) == sensor_names.end()) {
            sensor_names.push_back(name);
        }
    }
};

// A decoded field as a column: whole numbers without gaps as Int64, everything else Float64.
Column field_column(const FieldDef& def, std::vector<double> values) {
    // The test for NaN has to come first, as converting NaN to an integer is undefined in C++. A
    // field that first appears in row 4 has three empty cells before it and so becomes Float64
    // even if marked whole.
    if (def.integer && std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); })) {
        std::vector<std::int64_t> ints(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) ints[i] = static_cast<std::int64_t>(values[i]);
        return Column::ints(std::move(ints));
    }
    return Column::floats(std::move(values));
}

// ---- text logs ----------------------------------------------------------------------------------

// int(text, base) for the bases 16 and 10: optional sign, "0x" for 16, digits with single
// underscores between them. Negative values count as unreadable; huge ones saturate.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base) {
    // Text that is not a number gives no value instead of an error, so the caller can try one text
    // in both bases: "00001A00" is 6656 in base 16 and nothing in base 10.
    text = trim_view(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    bool after_prefix = false;
    if (base == 16 && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        // Remembered because an underscore may directly follow the prefix, as in "0x_1F", but may
        // not open a number that has none.
        after_prefix = true;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    bool any_digit = false;
    bool last_underscore = false;
    // Chosen so that the next step cannot overflow: the largest value below the cap, 2^60 - 1,
    // times 16 plus 15 is exactly 2^64 - 1. A number that has reached the cap is held there, far
    // beyond any file size, and _data_offset discards it.
    constexpr std::uint64_t cap = std::uint64_t{1} << 60;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (last_underscore || (!any_digit && !after_prefix)) return std::nullopt;
            last_underscore = true;
            continue;
        }
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        if (digit >= base) return std::nullopt;
        value = value >= cap ? cap : value * base + digit;
        any_digit = true;
        last_underscore = false;
    }
    // Refuses texts that end in an underscore, such as "12_" or "0x_".
    if (!any_digit || last_underscore) return std::nullopt;
    // "-0" still reads as 0.
    if (negative && value != 0) return std::nullopt;
    return value;
}

// "HH:MM:SS", two digits each, as seconds of the day.
std::optional<std::int64_t> parse_clock(std::string_view text) {
    // Strict about the form: "9:05:00" has seven characters and is refused. "12:03:07" gives 43200
    // + 180 + 7 = 43387.
    text = trim_view(text);
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    int parts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const char a = text[static_cast<std::size_t>(k * 3)];
        const char b = text[static_cast<std::size_t>(k * 3 + 1)];
        if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
        parts[k] = (a - '0') * 10 + (b - '0');
    }
    // Seconds may run to 61, the range Python's strptime accepts for leap seconds.
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 61) return std::nullopt;
    return std::int64_t{parts[0]} * 3600 + parts[1] * 60 + parts[2];
}

// The value of a "KEY : value" line: the text after the first colon, trimmed.
std::optional<std::string> key_value(std::string_view line) {
    // Stops at the first colon, so "LOG START TIME : 12:03:07" keeps its clock time whole. No
    // colon gives no value, which callers treat differently from a colon with nothing after it.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return trim(line.substr(colon + 1));
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// ^D:\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)>(.*)$
std::optional<GraupnerHoTTLoader::SetupDefinition> match_definition(std::string_view line) {
    // Works like the pattern above, by hand and on code points, since \s there also covers white
    // space outside ASCII. The line "D: 3, 12, 0, 1>0,Motor" gives block 3, the indices 12, 0 and
    // 1, the payload "0,Motor" and the label "Motor".
    if (!line.starts_with("D:")) return std::nullopt;
    const std::u32string text = to_u32(line.substr(2));
    std::size_t i = 0;
    const auto skip_space = [&] {
        while (i < text.size() && is_space_codepoint(text[i])) ++i;
    };
    const auto number = [&]() -> std::optional<std::int64_t> {
        const std::size_t start = i;
        std::int64_t value = 0;
        while (i < text.size() && is_ascii_digit(text[i])) {
            // Leaves room for one more digit before the multiplication, so the value cannot
            // overflow. A number that is too long makes the whole line count as no definition.
            if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
            value = value * 10 + static_cast<std::int64_t>(text[i] - U'0');
            ++i;
        }
        if (i == start) return std::nullopt;
        return value;
    };
    std::int64_t values[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        skip_space();
        const auto v = number();
        if (!v) return std::nullopt;
        values[k] = *v;
        if (k < 3) {
            skip_space();
            if (i >= text.size() || text[i] != U',') return std::nullopt;
            ++i;
        }
    }
    if (i >= text.size() || text[i] != U'>') return std::nullopt;
    GraupnerHoTTLoader::SetupDefinition def;
    def.SetupBlock = values[0];
    def.SetupIndex1 = values[1];
    def.SetupIndex2 = values[2];
    def.SetupIndex3 = values[3];
    // The payload keeps the original bytes (the line is valid UTF-8 after decoding).
    const std::size_t gt = line.find('>');
    // Just digits, commas and white space can stand before the '>' matched above, so the first '>'
    // in the line is that same one, although it is searched by byte and not by code point.
    def.Payload = std::string(line.substr(gt + 1));
    def.Label = GraupnerHoTTLoader::_extract_payload_label(def.Payload);
    return def;
}

bool all_of_codepoints(const std::u32string& text, bool (*pred)(char32_t)) {
    return std::all_of(text.begin(), text.end(), pred);
}

// Labels that name no channel: separators, numbers, switch codes such as "S1" or "S 3+4".
bool is_hint_noise(const std::string& label) {
    // Empty labels leave here, so text[0] further down exists.
    if (label.empty() || label.starts_with("___")) return true;
    const std::u32string text = to_u32(label);
    if (all_of_codepoints(text, [](char32_t c) { return c == U'_' || c == U'-' || is_space_codepoint(c) || is_ascii_digit(c); })) {
        return true;
    }
    // The rest may be empty, and all_of on nothing is true, so a lone "S" is noise too. "S 3+4" is
    // dropped, while "Speed" passes because of its letters.
    if (text[0] == U'S') {
        const std::u32string rest = text.substr(1);
        if (all_of_codepoints(rest, [](char32_t c) {
                return is_ascii_digit(c) || is_space_codepoint(c) || c == U'+' || c == U'-';
            })) {
            return true;
        }
    }
    return false;
}

// Sorts numbers out of the label search in _extract_payload_label: "12" and "+5" count as numbers,
// "-" and "3.5" do not.
bool is_whole_number_text(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Pads to two digits but does not cut: 7 becomes "07", 130 stays "130".
std::string two_digits(std::size_t n) { return fmt::format("{:02d}", n); }

// Time_s, Time_ms and the from-start columns of samples 1..n spaced by the counter step.
struct SampleTimes {
    std::vector<std::int64_t> index, time_ms, from_start_ms;
    std::vector<double> time_s, from_start_s;
};

// `ms_from_seconds` chooses whether milliseconds are rounded from the seconds already rounded or
// from the raw product, so that Time_ms and Time_s cannot disagree in the first case. The index
// starts at 1, the time at 0.
SampleTimes sample_times(std::size_t n, double step, bool ms_from_seconds) {
    SampleTimes t;
    t.index.resize(n);
    t.time_ms.resize(n);
    t.time_s.resize(n);
    t.from_start_ms.resize(n);
    t.from_start_s.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double raw = static_cast<double>(i) * step;
        t.index[i] = static_cast<std::int64_t>(i) + 1;
        // Rounding to three places removes the binary error of the product: 3 * 0.1 is
        // 0.30000000000000004 and is stored as 0.3.
        t.time_s[i] = py_round(raw, 3);
        t.time_ms[i] = ms_from_seconds ? py_round_int(t.time_s[i] * 1000.0) : py_round_int(raw * 1000.0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The first sample is read inside the loop alone, so n = 0 works and yields empty columns.
        // load_log_bytes relies on this for a header without definitions.
        t.from_start_ms[i] = t.time_ms[i] - t.time_ms[0];
        t.from_start_s[i] = static_cast<double>(t.from_start_ms[i]) / 1000.0;
    }
    return t;
}

// The table's columns with the named ones first, in that order, and the rest after them.
Table front_columns(const Table& table, std::initializer_list<std::string_view> front) {
    // Names in `front` that the table lacks are skipped, so a caller may list columns that occur
    // in some logs only.
    std::vector<std::string> order;
    for (std::string_view name : front) {
        if (table.has_column(name)) order.emplace_back(name);
    }
    for (const auto& name : table.column_names()) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
    return table.select(order);
}

// A missing column, one that is not text, null cells and empty texts count as no event.
std::int64_t count_events(const Table& table) {
    const auto index = table.find("Event");
    if (!index || !table.column(*index).is_text()) return 0;
    const Column& column = table.column(*index);
    std::int64_t count = 0;
    for (std::size_t i = 0; i < column.size(); ++i) {
        const auto text = column.text_at(i);
        if (text && !text->empty()) ++count;
    }
    return count;
}

// Names made safe (trimmed, unique) the way every importer does it.
Table with_sanitized_names(const Table& table) {
    // The columns themselves stay as they are and in their order; names are matched to them by
    // position. Unchanged names spare the rebuild.
    const std::vector<std::string> names = CSVLoader::_sanitize_columns(table.column_names());
    if (names == table.column_names()) return table;
    Table out;
    for (std::size_t c = 0; c < table.num_columns(); ++c) out.append(names[c], table.column(c));
    return out;
}

}  // namespace

// ---- HoTTBinLoader ------------------------------------------------------------------------------

const std::array<HoTTBinLoader::SensorType, 12>& HoTTBinLoader::SENSOR_TYPES() {
    // The position in this table is data: RunningState::sensor_ and DecodingSink::types_used hold
    // indices into it. The type bytes of the two protocols do not overlap, so one byte names both
    // sensor and protocol. Being static, the entries keep their addresses for the whole run.
    static const std::array<SensorType, 12> types = {{
        {128, "Receiver 19200", "receiver", "19200"},
        {137, "Vario 19200", "vario", "19200"},
        {138, "GPS 19200", "gps", "19200"},
        {141, "GAM 19200", "gam", "19200"},
        {142, "EAM 19200", "eam", "19200"},
        {140, "ESC 19200", "esc", "19200"},
        {52, "Receiver 115200", "receiver", "115200"},
        {55, "Vario 115200", "vario", "115200"},
        {56, "GPS 115200", "gps", "115200"},
        {53, "GAM 115200", "gam", "115200"},
        {54, "EAM 115200", "eam", "115200"},
        {57, "ESC 115200", "esc", "115200"},
    }};
    return types;
}

const HoTTBinLoader::SensorType* HoTTBinLoader::sensor_type(std::uint8_t type_byte) {
    // Built on the first call. Bytes that no entry names keep the nullptr of the empty array,
    // which callers must test for. The pointers lead into SENSOR_TYPES and are not owned by the
    // caller.
    static const std::array<const SensorType*, 256> by_byte = [] {
        std::array<const SensorType*, 256> table{};
        for (const SensorType& t : SENSOR_TYPES()) table[t.type_byte] = &t;
        return table;
    }();
    return by_byte[type_byte];
}

std::pair<std::string, std::string> HoTTBinLoader::_open_source_bytes(const std::string& file_path) {
    ImportSource source(file_path);
    return open_source(source, true, false);
}

bool HoTTBinLoader::looks_like_hott_bin_bytes(std::string_view bytes, std::string_view source_name) {
    const bool bin_name = lower_name(source_name).ends_with(".bin");
    // A header key near the start marks the text format, whose raw frames might otherwise score as
    // blocks. A ".bin" name skips this test.
    if (!bin_name && bytes.substr(0, TEXT_HEADER_PROBE_BYTES).find("LOG TYPE") != std::string_view::npos) {
        return false;
    }
    if (bytes.size() < BLOCK_SIZE) return false;
    // Just the start of the data is judged, so the head of a source gives the same answer as the
    // whole file as long as it covers SCAN_BLOCKS blocks.
    const std::size_t blocks = std::min(bytes.size() / BLOCK_SIZE, SCAN_BLOCKS);
    std::size_t valid = 0;
    std::size_t hits = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + i * BLOCK_SIZE);
        if (b[BLOCK_NUMBER_BYTE] > MAX_BLOCK_NUMBER) continue;
        // `valid` counts blocks with a possible block number and `hits` those among them with a
        // known type byte, so hits cannot exceed valid.
        ++valid;
        if (sensor_type(b[SENSOR_TYPE_BYTE]) != nullptr) ++hits;
    }
    const double v = static_cast<double>(valid);
    if (bin_name) {
        // Both a minimum number of hits and a share of the valid blocks are asked for: the number
        // protects short files, the share long ones in which chance matches add up. The share is
        // cut down to a whole number. Other names have to meet limits of their own below.
        return valid >= BIN_MIN_VALID_BLOCKS &&
               hits >= std::max<std::size_t>(BIN_MIN_SENSOR_HITS, static_cast<std::size_t>(v * BIN_MIN_HIT_SHARE));
    }
    return valid >= OTHER_MIN_VALID_BLOCKS &&
           hits >= std::max<std::size_t>(OTHER_MIN_SENSOR_HITS, static_cast<std::size_t>(v * OTHER_MIN_HIT_SHARE));
}

bool HoTTBinLoader::looks_like_hott_bin(const std::string& file_path) {
    ImportSource source(file_path);
    return looks_like_hott_bin(source);
}

bool HoTTBinLoader::looks_like_hott_bin(ImportSource& source) {
    try {
        // The scan looks at the first blocks only, so the source is read no further.
        static_assert(SCAN_BLOCKS * BLOCK_SIZE <= ImportSource::PREFIX_BYTES);
        const auto [bytes, name] = open_source(source, true, true);
        return looks_like_hott_bin_bytes(bytes, name);
    } catch (...) {
        // A source that cannot be read counts as not recognised, so probing does not throw. The
        // error comes up when the source is loaded.
        return false;
    }
}

std::int16_t HoTTBinLoader::_parse_short(std::string_view buffer, std::size_t start) {
    // Bytes past the end read as zero, so a buffer holding just the byte 0x34 gives 52 at start 0
    // and no access goes beyond it.
    const auto at = [&](std::size_t k) { return k < buffer.size() ? static_cast<std::uint8_t>(buffer[k]) : 0; };
    return _parse_short_bytes(at(start), at(start + 1));
}

std::uint16_t HoTTBinLoader::_parse_ushort(std::string_view buffer, std::size_t start) {
    // Same bits, other reading: -1 becomes 65535.
    return static_cast<std::uint16_t>(_parse_short(buffer, start));
}

std::int16_t HoTTBinLoader::_parse_short_bytes(std::uint8_t low, std::uint8_t high) {
    // Low byte first: 0x0C and 0x02 give 0x020C = 524, and 0xFF twice gives -1. The widening to
    // unsigned before the shift keeps the high byte clear of the sign bit of int.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (static_cast<unsigned>(high) << 8)));
}

double HoTTBinLoader::_gps_raw_to_decimal(double raw) {
    // Zero stands for "no position", so a coordinate of exactly 0 degrees comes out as NaN too.
    // Numbers with a fraction are refused because the digits below are split as whole decimal
    // places.
    if (!std::isfinite(raw) || raw == 0.0 || raw != std::trunc(raw)) return NaN;
    const double a = std::fabs(raw);
    const double rest = std::fmod(a, 10000.0);  // exact for whole numbers
    const double whole = (a - rest) / 10000.0;
    const double minutes_whole = std::fmod(whole, 100.0);
    const double degrees = (whole - minutes_whole) / 100.0;
    const double minutes = minutes_whole + rest / 10000.0;
    // The raw digits are degrees, two digits of minutes and four decimals of a minute. 48073038
    // splits into rest 3038 and whole 4807, that is 7 minutes and 48 degrees; 48 + 7.3038 / 60 =
    // 48.12173. The sign was set aside at the start and returns in the next line.
    const double value = degrees + minutes / 60.0;
    return raw < 0 ? -value : value;
}

void HoTTBinLoader::_build_alias_columns(Table& table) {
    // Text columns are read into numbers, number columns are copied with their type. The alias is
    // a copy, so a later change to the source does not reach it; load_bytes has to replace the
    // coordinate aliases itself.
    const auto numeric_copy = [&](std::string_view source) {
        const Column& c = table.column(source);
        return c.is_number() ? c : Column::floats(num::read_numbers(c));
    };
    const auto add_after = [&](std::string_view source, std::string_view alias) {
        // The position is looked up anew on each call because earlier inserts move the columns. An
        // alias that is already there stays untouched, so running this twice adds nothing.
        const auto index = table.find(source);
        if (!index || table.has_column(alias)) return;
        table.insert(*index + 1, std::string(alias), numeric_copy(source));
    };
    add_after("GPS_Lat", ALIAS_LATITUDE);
    add_after("GPS_Lon", ALIAS_LONGITUDE);
    add_after("GPS_Altitude(m)", ALIAS_ALTITUDE);
    add_after("GPS_Speed(kmh)", ALIAS_SPEED_KMH);
    // Goes directly behind the source and therefore in front of the km/h alias added just before.
    add_after("GPS_Speed(kmh)", ALIAS_GROUND_SPEED);
    add_after("GPS_Heading(deg)", ALIAS_HEADING);
    // Without a GPS altitude the first source present in the order vario, GAM, EAM supplies the
    // alias. Presence of the column decides, not whether it holds values.
    if (!table.has_column(ALIAS_ALTITUDE)) {
        for (std::string_view source : {"Vario_Altitude(m)", "GAM_Altitude(m)", "EAM_Altitude(m)"}) {
            if (table.has_column(source)) {
                add_after(source, ALIAS_ALTITUDE);
                break;
            }
        }
    }
    // The same rule for the current, with the order ESC, EAM, GAM.
    for (std::string_view source : {"ESC_Current(A)", "EAM_Current(A)", "GAM_Current(A)"}) {
        if (table.has_column(source)) {
            add_after(source, ALIAS_CURRENT);
            break;
        }
    }
    add_after("VoltageRx(V)", ALIAS_RECEIVER_VOLTAGE);

    // Tests just whether both coordinates are numbers. In load_bytes this column is replaced by
    // the stricter result of the range and jump tests.
    if (!table.has_column(GPS_VALID) && table.has_column("GPS_Lat") && table.has_column("GPS_Lon")) {
        const std::vector<double> lat = num::read_numbers(table.column("GPS_Lat"));
        const std::vector<double> lon = num::read_numbers(table.column("GPS_Lon"));
        std::vector<std::int64_t> valid(lat.size());
        for (std::size_t i = 0; i < lat.size(); ++i) valid[i] = (!std::isnan(lat[i]) && !std::isnan(lon[i])) ? 1 : 0;
        table.insert(*table.find("GPS_Lon") + 1, std::string(GPS_VALID), Column::ints(std::move(valid)));
    }

    // Derives a climb rate from the altitude when the log has none. Two rows are the least that
    // give a time step, and the altitude alias must already have been added above.
    if (!table.has_column(ALIAS_VARIO) && table.has_column(ALIAS_ALTITUDE) && table.num_rows() > 1) {
        const std::vector<double> t = hott_gps_checks()._gps_time_seconds(table);
        const std::vector<double> altitude = num::read_numbers(table.column(ALIAS_ALTITUDE));
        const std::size_t n = t.size();
        std::vector<double> steps(n - 1);
        for (std::size_t i = 1; i < n; ++i) steps[i - 1] = t[i] - t[i - 1];
        double step = num::median(steps);
        // Written as a negation so that a NaN median is caught as well as zero or a negative one.
        if (!(step > 0.0)) step = 0.1;
        // The number of rows that make up about a second, at least 1: a median step of 0.02 s
        // gives 50 rows, a step of 4 s gives 1. The smoothing window is half of that but at least
        // 3 rows, so 25 and 3 here.
        const std::int64_t shift = std::max<std::int64_t>(1, py_round_int(1.0 / step));
        const std::int64_t window = std::max<std::int64_t>(3, py_round_int(static_cast<double>(shift) / 2.0));
        const std::vector<double> smooth = num::rolling_mean_centered(altitude, static_cast<std::size_t>(window));
        std::vector<double> vario(n, NaN);
        const auto s = static_cast<std::size_t>(shift);
        // The rate is the difference of the smoothed altitude over `shift` rows, divided by the
        // time that really passed: from 100.0 m to 101.5 m in 1.0 s is 1.5 m/s. The first `shift`
        // rows have no partner and stay empty, as does the whole column if the log is shorter than
        // that.
        for (std::size_t i = s; i < n; ++i) {
            const double dt = t[i] - t[i - s];
            // Rows with equal times would divide by zero; their cell stays empty.
            if (dt == 0.0) continue;
            const double v = (smooth[i] - smooth[i - s]) / dt;
            if (std::isfinite(v)) vario[i] = v;
        }
        // The position is capped because inserting beyond the last column is not possible in a
        // narrow table. load_bytes moves its leading columns to the front afterwards.
        table.insert(std::min<std::size_t>(7, table.num_columns()), std::string(ALIAS_VARIO),
                     Column::floats(std::move(vario)));
    }
}

std::pair<Table, ImportMeta> HoTTBinLoader::load_file(const std::string& file_path) {
    ImportSource source(file_path);
    return load_file(source);
}

std::pair<Table, ImportMeta> HoTTBinLoader::load_file(ImportSource& source) {
    auto [bytes, source_name] = open_source(source, true, false);
    return load_bytes(std::move(bytes), source_name);
}

std::pair<Table, ImportMeta> HoTTBinLoader::load_bytes(std::string bytes, const std::string& source_name) {
    if (bytes.size() < BLOCK_SIZE) throw ZorvikError(tr_text("err_log_no_data"));

    CountingSink counter;
    // The first pass only counts. It costs a second walk over the blocks but lets every column be
    // reserved at its final size.
    scan_blocks(bytes, counter);
    // Blocks may be present without yielding a row. Stopping here also guarantees the first time
    // stamp that is read further down.
    if (counter.rows == 0) throw ZorvikError(tr_text("err_log_no_data"));
    DecodingSink sink(counter.rows);
    scan_blocks(bytes, sink);
    std::string().swap(bytes);  // the columns hold everything from here on

    RunningState& state = sink.state;
    const std::size_t n = state.rows();

    // Step 1 and 2: the rows as they were emitted (already in time order), then the time columns.
    Table table;
    {
        std::vector<std::int64_t> index(n);
        for (std::size_t i = 0; i < n; ++i) index[i] = static_cast<std::int64_t>(i) + 1;
        table.append("SampleIndex", Column::ints(std::move(index)));
    }
    // Taken before time_ms_ is moved into the table. The first row need not come from the first
    // block: if it comes from block 6, Time_ms starts at 60 and Time_from_start_ms at 0.
    const std::int64_t first_ms = state.time_ms_.front();
    std::vector<double> time_s(n), from_start_s(n);
    std::vector<std::int64_t> from_start_ms(n);
    std::vector<std::string> time_rel(n);
    for (std::size_t i = 0; i < n; ++i) {
        time_s[i] = static_cast<double>(state.time_ms_[i]) / 1000.0;
        from_start_ms[i] = state.time_ms_[i] - first_ms;
        from_start_s[i] = static_cast<double>(from_start_ms[i]) / 1000.0;
        time_rel[i] = format_relative_time_ms(from_start_ms[i]);
    }
    table.append("Time_ms", Column::ints(std::move(state.time_ms_)));
    table.append("Time_s", Column::floats(std::move(time_s)));
    {
        std::vector<std::string> sensor(n);
        const auto& types = SENSOR_TYPES();
        for (std::size_t i = 0; i < n; ++i) {
            sensor[i] = state.sensor_[i] == 0 ? std::string("Receiver") : std::string(types[state.sensor_[i] - 1].name);
        }
        std::vector<std::uint8_t>().swap(state.sensor_);
        table.append("SensorType", Column::texts(std::move(sensor)));
    }
    table.append("Event", texts_of(n, ""));
    // The columns follow in the order in which the log first delivered the fields, so two logs may
    // differ in column order. Moving each vector out leaves the state unusable, which is fine as
    // it is not read again.
    for (std::size_t c = 0; c < state.order_.size(); ++c) {
        const FieldDef& def = FIELDS[state.order_[c]];
        table.append(std::string(def.name), field_column(def, std::move(state.values_[c])));
    }
    state.values_.clear();
    table.append("Time_from_start_ms", Column::ints(std::move(from_start_ms)));
    table.append("Time_from_start_s", Column::floats(std::move(from_start_s)));
    table.append("Time_rel", Column::texts(std::move(time_rel)));

    // Step 3: aliases.
    _build_alias_columns(table);

    // Step 4: GPS validation.
    nlohmann::ordered_json counters = nlohmann::ordered_json::object();
    // Preset so that the metadata hold both keys with 0 when the log has no GPS columns.
    counters["jump_rejected_rows"] = 0;
    counters["accepted_rows"] = 0;
    if (table.has_column("GPS_Lat") && table.has_column("GPS_Lon")) {
        std::vector<double> lat = num::read_numbers(table.column("GPS_Lat"));
        std::vector<double> lon = num::read_numbers(table.column("GPS_Lon"));
        num::Mask base(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            // The range test comes before the jump test, because the latter compares each valid
            // row with the last accepted fix and an impossible position must not become that fix.
            base[i] = !std::isnan(lat[i]) && !std::isnan(lon[i]) && lat[i] >= -90.0 && lat[i] <= 90.0 &&
                      lon[i] >= -180.0 && lon[i] <= 180.0;
        }
        GpsJumpResult jump = hott_gps_checks()._reject_gps_jump_outliers(table, lat, lon, base);
        counters = jump.counters;
        std::vector<std::int64_t> valid(n);
        for (std::size_t i = 0; i < n; ++i) {
            valid[i] = jump.valid[i] ? 1 : 0;
            // A rejected row loses both coordinates, even if just one was out of range. The gap is
            // filled further down with the last accepted position, while GPS_VALID keeps its 0 and
            // still tells which rows were measured.
            if (!jump.valid[i]) lat[i] = lon[i] = NaN;
        }
        if (table.has_column(GPS_VALID)) {
            table.set(std::string(GPS_VALID), Column::ints(std::move(valid)));
        } else {
            table.insert(*table.find("GPS_Lon") + 1, std::string(GPS_VALID), Column::ints(std::move(valid)));
        }
        const Column lat_column = Column::floats(std::move(lat));
        const Column lon_column = Column::floats(std::move(lon));
        table.set("GPS_Lat", lat_column);
        table.set("GPS_Lon", lon_column);
        // The aliases were copied before the checks and would otherwise still show the rejected
        // positions.
        if (table.has_column(ALIAS_LATITUDE)) table.set(std::string(ALIAS_LATITUDE), lat_column);
        if (table.has_column(ALIAS_LONGITUDE)) table.set(std::string(ALIAS_LONGITUDE), lon_column);
    }

    // Steps 5 to 7: time columns first, types, the unfilled copy, then the carried-forward table.
    table = front_columns(table, {"SampleIndex", "Time_ms", "Time_s", "Time_from_start_ms", "Time_from_start_s",
                                  "Time_rel", "SensorType", "Event"});
    {
        // Time_rel holds elapsed-time texts, which the normalisation keeps as they are; reading
        // every one of them would cost a third of a large load.
        const Column time_rel = table.column("Time_rel");
        // The column was copied just before, so dropping it loses nothing. It has to be put back
        // at index 5, its place in the front order above; elsewhere the fixed bound of the filling
        // loop would no longer match.
        table.drop("Time_rel");
        table = CSVLoader::_normalize_types(with_sanitized_names(table));
        table.insert(5, "Time_rel", time_rel);
    }
    // A copy taken before filling, so raw_df still shows the gaps that the returned table closes.
    auto raw = std::make_shared<const Table>(table);
    // Starts after the eight leading columns, which load_bytes creates for each log. Decoded
    // values were already carried from row to row by emit; what is left to fill are gaps made
    // later, such as the coordinates blanked by the GPS check. Cells before the first value remain
    // empty.
    for (std::size_t c = 8; c < table.num_columns(); ++c) {
        const Column& column = table.column(c);
        if (column.is_number()) table.set(table.name(c), forward_filled(column));
    }

    // Step 8 and the metadata.
    const std::string detected = sink.sensor_names.empty() ? std::string("-") : join(sink.sensor_names, ", ");
    // Collected from the type bytes of used blocks, so it includes "receiver" when present and
    // sensors without a complete packet. It can therefore be longer than the list of detected
    // sensors, and it is this size that goes into log_channel_defs_count.
    const std::set<std::string> groups = sink.seen(&HoTTBinLoader::SensorType::group);
    const std::set<std::string> protocol_set = sink.seen(&HoTTBinLoader::SensorType::protocol);
    const std::vector<std::string> protocols(protocol_set.begin(), protocol_set.end());

    ImportMeta meta;
    meta.format = "GRAUPNER HOTT BIN";
    meta.encoding = "binary";
    meta.separator = "-";
    meta.sheet_name = "-";
    meta.log_title = "Graupner HoTT BIN";
    meta.log_event_count = count_events(table);
    meta.info["source_name"] = source_name;
    meta.info["log_detected_sensors"] = detected;
    meta.info["log_counter_seconds"] = COUNTER_SECONDS;
    meta.info["log_parse_mode"] = "bin_decoder";
    meta.info["log_channel_defs"] = detected;
    meta.info["log_channel_defs_count"] = groups.size();
    meta.info["hott_sensor_summary"] = detected;
    meta.info["hott_protocol"] = protocols.empty() ? std::string("-") : join(protocols, ", ");
    GpsFlags flags;
    // _gps_raw_to_decimal has turned the positions into decimal degrees, so both the original
    // columns and their aliases are marked that way.
    for (std::string_view name : {std::string_view("GPS_Lat"), std::string_view("GPS_Lon"), ALIAS_LATITUDE, ALIAS_LONGITUDE}) {
        if (table.has_column(name)) flags.emplace_back(std::string(name), std::string("decimal"));
    }
    meta.gps_flags = std::move(flags);
    meta.info["gps_validation"] = counters;
    meta.raw_df = std::move(raw);
    // Runs on the filled table, after validation, and its keys go in last: a key of the same name
    // set above would be overwritten.
    const nlohmann::ordered_json summary = hott_gps_checks()._analyze_hott_dataset(table, groups);
    for (const auto& [key, value] : summary.items()) meta.info[key] = value;
    return {std::move(table), std::move(meta)};
}

// ---- GraupnerHoTTLoader -------------------------------------------------------------------------

std::pair<std::string, std::string> GraupnerHoTTLoader::_open_source_bytes(const std::string& file_path) {
    ImportSource source(file_path);
    return open_source(source, false, false);
}

std::pair<std::string, TextEncoding> GraupnerHoTTLoader::_decode_bytes(std::string_view bytes) {
    DecodedText decoded = decode_text(bytes);
    return {std::move(decoded.text), decoded.encoding};
}

namespace {

// The first of the loader's encodings that decodes all of the bytes, found without decoding them.
TextEncoding encoding_of(std::string_view bytes) {
    // Tried in a fixed order, strictest first. Text of plain ASCII counts as UTF-8; a byte 0xF6
    // for "ö" followed by a letter is not valid UTF-8 and leads on to cp1252.
    std::string_view utf8 = bytes;
    if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
    if (is_valid_utf8(utf8)) return TextEncoding::Utf8Sig;
    // Five bytes that cp1252 leaves undefined.
    if (bytes.find_first_of(std::string_view("\x81\x8D\x8F\x90\x9D", 5)) == std::string_view::npos)
        return TextEncoding::Cp1252;
    // Takes any byte, so it ends the search and some encoding is found for each input.
    return TextEncoding::Latin1;
}

}  // namespace

std::pair<GraupnerHoTTLoader::Header, TextEncoding> GraupnerHoTTLoader::header_of(std::string_view bytes) {
    // The header ends at the log information line, long before the frames: only a start of the
    // file is decoded (cut at a line break, so no character is split), larger each time the
    // header runs past it. The encoding is still the one that decodes the whole file.
    const TextEncoding encoding = encoding_of(bytes);
    // Starts with 1 MiB and goes to 4, 16 and so on. Each round parses from the beginning again,
    // so no state is carried over from a header that was cut short.
    for (std::size_t want = std::size_t{1} << 20;; want *= 4) {
        std::string_view start = bytes;
        if (want < bytes.size()) {
            // If there is no line break before the limit, `start` remains the whole file.
            const std::size_t cut = bytes.rfind('\n', want);
            if (cut != std::string_view::npos) start = bytes.substr(0, cut + 1);
        }
        // A start of bytes that decode whole decodes too.
        const std::string text = decode_as(start, encoding).value();
        Header header = _parse_header_and_setup(text);
        // The second condition ends the loop for a log without the marker line: `want` outgrows
        // the file at some point, and then everything has been parsed.
        if (header.saw_log_information || start.size() == bytes.size()) return {std::move(header), encoding};
    }
}

GraupnerHoTTLoader::TextSource GraupnerHoTTLoader::_read_text(const std::string& file_path) {
    TextSource source;
    std::tie(source.bytes, source.source_name) = _open_source_bytes(file_path);
    std::tie(source.text, source.encoding) = _decode_bytes(source.bytes);
    return source;
}

bool GraupnerHoTTLoader::looks_like_graupner_bytes(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, RECOGNITION_BYTES);
    // All markers have to occur, with exactly this spacing, but in any order. A log whose header
    // was reformatted is not recognised.
    for (std::string_view marker : {"LOG TYPE        : RAW DATA", "PRODUCT NAME    :", "HoTT", "LOG INFORMATION"}) {
        if (head.find(marker) == std::string_view::npos) return false;
    }
    return true;
}

bool GraupnerHoTTLoader::looks_like_graupner_file(const std::string& file_path) {
    ImportSource source(file_path);
    return looks_like_graupner_file(source);
}

bool GraupnerHoTTLoader::looks_like_graupner_file(ImportSource& source) {
    try {
        static_assert(RECOGNITION_BYTES <= ImportSource::PREFIX_BYTES);
        const auto [bytes, name] = open_source(source, false, true);
        return looks_like_graupner_bytes(bytes);
    } catch (...) {
        return false;
    }
}

std::string GraupnerHoTTLoader::_clean_label(std::string_view label) {
    // White space goes first, then commas, then white space again at the end, since taking off
    // commas can expose more: ", Motor ," becomes " Motor " and finally "Motor".
    std::string_view core = trim_view(label);
    while (!core.empty() && core.front() == ',') core.remove_prefix(1);
    while (!core.empty() && core.back() == ',') core.remove_suffix(1);
    std::string text(core);
    // Two misreadings of "Höhe" written in UTF-8: the two bytes of "ö" taken as Mac Roman and as
    // cp1252.
    for (std::string_view wrong : {"H√∂he", "HÃ¶he"}) {
        for (std::size_t at = text.find(wrong); at != std::string::npos; at = text.find(wrong, at)) {
            text.replace(at, wrong.size(), "Höhe");
            // Continues behind the replacement, so the search moves on and ends.
            at += std::string_view("Höhe").size();
        }
    }
    const std::u32string u = to_u32(text);
    std::u32string collapsed;
    collapsed.reserve(u.size());
    bool in_space = false;
    for (char32_t c : u) {
        if (is_space_codepoint(c)) {
            if (!in_space) collapsed.push_back(U' ');
            in_space = true;
        } else {
            collapsed.push_back(c);
            in_space = false;
        }
    }
    return trim(from_u32(collapsed));
}

std::string GraupnerHoTTLoader::_extract_payload_label(std::string_view payload) {
    // The last part that is neither empty nor a number wins: "12,Motor,0,Strom,5" gives "Strom". A
    // payload of numbers alone gives an empty label.
    std::string label;
    std::size_t start = 0;
    // The comparison includes the end, so the part after a final comma is visited too. The next
    // start is then one past the size and ends the loop.
    while (start <= payload.size()) {
        std::size_t end = payload.find(',', start);
        if (end == std::string_view::npos) end = payload.size();
        std::string part = _clean_label(payload.substr(start, end - start));
        if (!part.empty() && !is_whole_number_text(part)) label = std::move(part);
        start = end + 1;
    }
    return label;
}

std::vector<std::string> GraupnerHoTTLoader::_collect_channel_hints(const std::vector<SetupDefinition>& definitions) {
    std::vector<std::string> hints;
    // Counts how often a label has come up, so repeats stay distinguishable: "Motor" three times
    // gives "Motor", "Motor 2" and "Motor 3". The order of the definitions is kept, because the
    // hints are handed out to the frame columns by position.
    std::unordered_map<std::string, std::size_t> seen;
    for (const SetupDefinition& def : definitions) {
        const std::string label = _clean_label(def.Label);
        if (is_hint_noise(label)) continue;
        const std::size_t count = ++seen[label];
        hints.push_back(count >= 2 ? fmt::format("{} {}", label, count) : label);
    }
    return hints;
}

GraupnerHoTTLoader::Header GraupnerHoTTLoader::_parse_header_and_setup(std::string_view text) {
    Header header;
    std::optional<std::int64_t> start_time, stop_time;
    bool in_setup = false;
    std::size_t line_number = 0;
    for (std::string_view line : split_text_lines(text)) {
        ++line_number;
        // Clock times are accepted near the top only. If a key occurs twice there, the later line
        // counts, even when its time cannot be read.
        if (line_number <= CLOCK_TIME_LINES) {
            if (line.starts_with("LOG START TIME")) {
                if (const auto v = key_value(line)) start_time = parse_clock(*v);
            } else if (line.starts_with("LOG STOP TIME")) {
                if (const auto v = key_value(line)) stop_time = parse_clock(*v);
            }
        }
        // A key line without a colon keeps the default.
        if (line.starts_with("LOG DATA OFFSET")) {
            // Kept in both readings because the digits alone do not tell: "00004096" is 16534 in
            // hexadecimal and 4096 in decimal. _data_offset decides with the help of the data.
            if (const auto v = key_value(line)) {
                header.data_offset_hex = parse_unsigned(*v, 16);
                header.data_offset_decimal = parse_unsigned(*v, 10);
            }
        } else if (line.starts_with("LOG TYPE")) {
            if (const auto v = key_value(line)) {
                if (std::string cleaned = _clean_label(*v); !cleaned.empty()) header.log_type = std::move(cleaned);
            }
        } else if (line.starts_with("PRODUCT NAME")) {
            if (const auto v = key_value(line)) {
                if (std::string cleaned = _clean_label(*v); !cleaned.empty()) header.product_name = std::move(cleaned);
            }
        } else if (line.starts_with("DETECTED SENSOR")) {
            // Unlike log type and product name, an empty value replaces the default here.
            if (const auto v = key_value(line)) header.detected_sensors = _clean_label(*v);
        } else if (line.starts_with("COUNTER") && line.find("1/10 second") != std::string_view::npos) {
            header.counter_seconds = COUNTER_SECONDS;
        }
        if (line.starts_with("<<<<   MODEL SETUP")) {
            in_setup = true;
            continue;
        }
        // Ends the header. Definition lines are taken between the setup marker and this one, and
        // stopping here keeps the frames behind it from being read as text.
        if (line.starts_with("<<<<  LOG INFORMATION")) {
            header.saw_log_information = true;
            break;
        }
        if (in_setup) {
            if (auto def = match_definition(line)) header.definitions.push_back(std::move(*def));
        }
    }
    if (start_time && stop_time) {
        const std::int64_t day = 24 * 3600;
        // Bridges midnight: from 23:59:50 to 00:00:20 the difference is -86370 s, and the second
        // modulo turns it into 30. In C++ the remainder of a negative number is negative, hence
        // the added day.
        const std::int64_t duration = (((*stop_time - *start_time) % day) + day) % day;
        // Equal clock times give 1 rather than 0. The users of the duration ask for more than 1,
        // so such a log counts as one without a usable duration.
        header.duration_s = std::max<std::int64_t>(1, duration);
    }
    return header;
}

namespace {

// Whether the header text ends before `offset` with nothing but padding after it: from the log
// information marker on, text lines, then only zero bytes up to the offset.
bool header_ends_before(std::string_view bytes, std::size_t offset) {
    // The caller has made sure that the offset lies inside the data, as bytes are read up to it
    // without a further check. The marker has to lie wholly before the offset.
    const std::size_t marker = bytes.substr(0, offset).find("LOG INFORMATION");
    if (marker == std::string_view::npos) return false;
    std::size_t i = marker;
    // Control characters other than line breaks and tabs mean that binary data began earlier than
    // the offset claims. Bytes from 0x80 up pass, since they are letters in the single-byte
    // encodings. With no padding at all the loop runs to the offset and the answer is true.
    for (; i < offset && bytes[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') return false;
    }
    for (; i < offset; ++i)
        if (bytes[i] != '\0') return false;
    return true;
}

// Share of the bytes that equal the byte `lag` further on, over at most the first
// PERIOD_SAMPLE_BYTES of the data; none when fewer than two frames of that length are there.
constexpr std::size_t PERIOD_SAMPLE_BYTES = 256 * 1024;

std::optional<double> self_similarity(std::string_view data, std::size_t lag) {
    // For "ABCABCABC" and lag 3 all six pairs agree, giving 1.0; for lag 2 none of the seven does,
    // giving 0.0. Records of fixed length with slowly changing fields therefore score highest at
    // their true length.
    const std::size_t n = std::min(data.size(), PERIOD_SAMPLE_BYTES);
    if (n < 2 * lag) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t same = 0;
    for (std::size_t k = 0; k + lag < n; ++k) same += bytes[k] == bytes[k + lag] ? 1 : 0;
    return static_cast<double>(same) / static_cast<double>(n - lag);
}

// The frame length: the duration's estimate, unless a length near it (within a fifth) makes the
// data clearly more periodic. Transmitters log fewer frames than the clock times suggest (the
// sample of 5 s holds 46 frames of 130 bytes, not 50 of 120), and frames cut at a wrong length
// shift byte by byte from row to row, so every column past the first row is garbage.
std::size_t periodic_frame_length(std::string_view data, std::int64_t estimate, std::size_t limited) {
    constexpr double WINDOW = 0.2;
    // Equal bytes at the true length outnumber those at others by a clear margin; random data
    // score about 1/256 at every lag, constant data 1 at every lag, and keep the estimate.
    constexpr double CLEAR_MARGIN = 0.05;
    // `estimate` is the length before clamping and `limited` the one after it. An estimate of 120
    // searches 96 to 144, cut to the allowed frame lengths. If the estimate lies far outside them
    // the range is empty and `limited` stays.
    const auto lowest = std::max<std::int64_t>(GraupnerHoTTLoader::MIN_FRAME_LENGTH,
                                               static_cast<std::int64_t>(std::ceil(static_cast<double>(estimate) * (1 - WINDOW))));
    const auto highest = std::min<std::int64_t>(GraupnerHoTTLoader::MAX_FRAME_LENGTH,
                                                static_cast<std::int64_t>(std::floor(static_cast<double>(estimate) * (1 + WINDOW))));
    const std::optional<double> kept = self_similarity(data, limited);
    // Too little data for two frames gives nothing to compare.
    if (!kept) return limited;
    std::size_t best = limited;
    double best_score = *kept;
    for (std::int64_t lag = lowest; lag <= highest; ++lag) {
        const auto score = self_similarity(data, static_cast<std::size_t>(lag));
        // Strictly greater, so the shortest of several equally good lengths is kept, and the
        // estimate wins against an equal score.
        if (score && *score > best_score) {
            best = static_cast<std::size_t>(lag);
            best_score = *score;
        }
    }
    // With 0.30 for the estimate a rival needs at least 0.35; at 0.33 the estimate stays. Without
    // the margin, chance differences would change the frame length from log to log.
    return best_score >= *kept + CLEAR_MARGIN ? best : limited;
}

}  // namespace

std::optional<std::size_t> GraupnerHoTTLoader::_data_offset(const Header& header, std::string_view bytes) {
    // The offset is documented as hexadecimal, but real logs write it in zero-padded decimal
    // digits. Digits alone are read both ways; the reading under which the data agree with the
    // log wins: the header text and its padding end right before it, and the data fill the
    // logged duration with frames of a possible length. The hexadecimal reading on a tie.
    std::optional<std::size_t> best;
    // Below any real score, so a reading that lies inside the file is taken even if neither test
    // supports it.
    int best_score = -1;
    for (const auto& reading : {header.data_offset_hex, header.data_offset_decimal}) {
        // Has to come before the value is narrowed and subtracted from the size; behind it at
        // least one byte of data is left.
        if (!reading || *reading >= bytes.size()) continue;
        const auto offset = static_cast<std::size_t>(*reading);
        int score = header_ends_before(bytes, offset) ? 1 : 0;
        if (header.duration_s && *header.duration_s > 1) {
            // The frames the duration calls for: 5 s at 0.1 s per count are 50. With 6000 bytes
            // behind the offset that makes 120 bytes a frame, and the reading scores if this is a
            // permitted length.
            const double expected =
                std::max(1.0, py_round_whole(static_cast<double>(*header.duration_s) / header.counter_seconds));
            const std::int64_t length = py_round_int(static_cast<double>(bytes.size() - offset) / expected);
            if (length >= static_cast<std::int64_t>(MIN_FRAME_LENGTH) && length <= static_cast<std::int64_t>(MAX_FRAME_LENGTH))
                ++score;
        }
        // Strictly greater keeps the hexadecimal reading on a tie, as it is tried first.
        if (score > best_score) {
            best = offset;
            best_score = score;
        }
    }
    return best;
}

std::optional<Table> GraupnerHoTTLoader::_build_raw_packet_dataframe(std::string_view bytes, const Header& header) {
    // Each of the empty returns in this function sends load_log_bytes to the table of setup
    // definitions instead.
    const std::optional<std::size_t> offset = _data_offset(header, bytes);
    if (!offset) return std::nullopt;
    const std::string_view data = bytes.substr(*offset);
    if (data.size() < MIN_DATA_BYTES) return std::nullopt;
    std::optional<double> expected;
    if (header.duration_s && *header.duration_s > 1) {
        expected = std::max(1.0, py_round_whole(static_cast<double>(*header.duration_s) / header.counter_seconds));
    }
    std::size_t frame_length = DEFAULT_FRAME_LENGTH;
    std::size_t required = MIN_FRAMES;
    if (expected) {
        // The logged duration gives the frame length, or a guess of it that the data's own
        // period corrects.
        const std::int64_t length = py_round_int(static_cast<double>(data.size()) / *expected);
        frame_length = static_cast<std::size_t>(std::clamp<std::int64_t>(length, MIN_FRAME_LENGTH, MAX_FRAME_LENGTH));
        // Worked through with 5980 bytes for 5 s: 5980 / 50 = 119.6 gives an estimate of 120, but
        // the data repeat every 130 bytes, so 130 is used and 46 frames result. The unclamped
        // length goes along as the centre of the search.
        frame_length = periodic_frame_length(data, length, frame_length);
        // A length rounded up may leave a frame or two short of the expected count; only a length
        // raised to the minimum says that the data are too short for the duration.
        required = length < static_cast<std::int64_t>(MIN_FRAME_LENGTH)
                       ? std::min(MIN_FRAMES, static_cast<std::size_t>(*expected))
                       : 1;
    }
    // Bytes after the last whole frame are dropped.
    const std::size_t frames = data.size() / frame_length;
    if (frames < required) return std::nullopt;

    SampleTimes t = sample_times(frames, header.counter_seconds, true);
    Table table;
    table.append("SampleIndex", Column::ints(std::move(t.index)));
    table.append("Time_s", Column::floats(std::move(t.time_s)));
    table.append("Time_ms", Column::ints(std::move(t.time_ms)));
    // Cut in blocks of frames that stay in the cache: a whole pass over the data per byte column
    // read every byte from memory once per column. A byte a cell, as in the file.
    std::vector<CellBuffer<std::uint8_t>> columns(frame_length);
    // Sized before the threads start, because a resize inside them would move memory that others
    // write to.
    for (auto& values : columns) values.resize(frames);
    constexpr std::size_t BLOCK_FRAMES = 256;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(data.data());
    // On several threads: most of the time goes into the first touch of the columns' memory.
    for_row_ranges(frames, 4096, [&](std::size_t begin, std::size_t end) {
        // Each call writes the rows from begin to end alone, so calls on separate ranges touch no
        // common cell and need no lock.
        for (std::size_t first = begin; first < end; first += BLOCK_FRAMES) {
            const std::size_t last = std::min(end, first + BLOCK_FRAMES);
            for (std::size_t byte = 0; byte < frame_length; ++byte) {
                std::uint8_t* out = columns[byte].data();
                // Byte 5 (counted from 0) of frame 2 at length 130 is raw[265]. k stays below
                // `frames`, so the index remains inside the data.
                for (std::size_t k = first; k < last; ++k) out[k] = raw[k * frame_length + byte];
            }
        }
    });
    for (std::size_t byte = 0; byte < frame_length; ++byte) {
        // _decorate_raw_packet_dataframe finds these columns by the prefix "Byte ", so the two
        // must change together.
        table.append("Byte " + two_digits(byte + 1), Column::from_buffer(std::move(columns[byte])));
    }
    table.append("Time_from_start_ms", Column::ints(std::move(t.from_start_ms)));
    table.append("Time_from_start_s", Column::floats(std::move(t.from_start_s)));
    table.append("Event", texts_of(frames, ""));
    return table;
}

Table GraupnerHoTTLoader::_decorate_raw_packet_dataframe(const Table& frames, const std::vector<std::string>& hints) {
    std::vector<std::size_t> byte_columns;
    for (std::size_t c = 0; c < frames.num_columns(); ++c) {
        if (frames.name(c).starts_with("Byte ")) byte_columns.push_back(c);
    }
    Table out;
    std::size_t raw_count = 0;
    std::size_t after_bytes = 0;
    for (std::size_t c = 0; c < frames.num_columns(); ++c) {
        const auto it = std::find(byte_columns.begin(), byte_columns.end(), c);
        if (it == byte_columns.end()) {
            out.append(frames.name(c), frames.column(c));
            continue;
        }
        // The number among the byte columns, independent of the other columns around them.
        const auto i = static_cast<std::size_t>(it - byte_columns.begin());
        // Hints go to the byte columns in order; the rest are numbered from 1 again. With three
        // hints the fourth column becomes "Byte 04 | Rohkanal 01".
        const std::string label = i < hints.size() ? hints[i] : "Rohkanal " + two_digits(++raw_count);
        out.append("Byte " + two_digits(i + 1) + " | " + label, frames.column(c));
        after_bytes = out.num_columns();
    }
    // Words go right after the last byte column.
    std::size_t position = after_bytes;
    const std::size_t rows = frames.num_rows();
    // Pairs of neighbouring bytes, without overlap; with an odd number the last byte has no word.
    const std::size_t words = byte_columns.size() / 2;
    // True for cells stored one byte wide without empty ones, as the reading in place below needs.
    // Any other column type takes the slower way through doubles, which gives the same words.
    const auto bytes_kept_as_bytes = [](const Column& c) {
        return c.is_int() && !c.has_validity_mask() && c.int_cells().width() == IntCells::Width::U8;
    };
    bool all_bytes = true;
    for (std::size_t c : byte_columns) all_bytes = all_bytes && bytes_kept_as_bytes(frames.column(c));
    std::vector<Column> word_columns(words);
    if (all_bytes) {
        // The frames' own byte columns, read in place on several threads; a word takes two bytes.
        std::vector<CellBuffer<std::uint16_t>> word_values(words);
        for (auto& values : word_values) values.resize(rows);
        std::vector<const std::uint8_t*> cells(byte_columns.size());
        for (std::size_t b = 0; b < byte_columns.size(); ++b)
            cells[b] = static_cast<const std::uint8_t*>(frames.column(byte_columns[b]).int_cells().data());
        for_row_ranges(rows, 4096, [&](std::size_t begin, std::size_t end) {
            for (std::size_t w = 0; w < words; ++w) {
                // High byte first, the reverse of the binary blocks: 0x12 and 0x34 give 0x1234 =
                // 4660. The largest value, 65535, just fits into 16 bits. The pointers lead into
                // `frames`, which must outlive this loop.
                const std::uint8_t* high = cells[2 * w];
                const std::uint8_t* low = cells[2 * w + 1];
                std::uint16_t* out_values = word_values[w].data();
                for (std::size_t k = begin; k < end; ++k)
                    out_values[k] = static_cast<std::uint16_t>(high[k] << 8 | low[k]);
            }
        });
        for (std::size_t w = 0; w < words; ++w) word_columns[w] = Column::from_buffer(std::move(word_values[w]));
    } else {
        // An empty cell counts as the byte 0, so a word is formed in any case.
        const auto byte = [](double v) { return std::isnan(v) ? std::int64_t{0} : static_cast<std::int64_t>(v); };
        for (std::size_t w = 0; w < words; ++w) {
            const auto high = frames.column(byte_columns[2 * w]).to_doubles();
            const auto low = frames.column(byte_columns[2 * w + 1]).to_doubles();
            IntBuffer values(rows);
            for (std::size_t k = 0; k < rows; ++k) values[k] = byte(high[k]) * 256 + byte(low[k]);
            word_columns[w] = Column::from_buffer(std::move(values));
        }
    }
    // Word w covers the bytes 2w - 1 and 2w, so "Wert 03" is made of "Byte 05" and "Byte 06".
    // Words draw on the same hints as the bytes, from the first one on, so one label can occur in
    // a byte column and in a word column.
    for (std::size_t w = 1; w <= words; ++w) {
        const std::string label = w <= hints.size() ? hints[w - 1] : "Rohwert " + two_digits(w);
        out.insert(position++, "Wert " + two_digits(w) + " | " + label, std::move(word_columns[w - 1]));
    }
    return out;
}

Table GraupnerHoTTLoader::_build_definition_dataframe(const std::vector<SetupDefinition>& definitions,
                                                      double counter_seconds) {
    const std::size_t n = definitions.size();
    // One row per definition, spaced by the counter step. These times do not come from the log;
    // they give the definitions an axis to stand on.
    SampleTimes t = sample_times(n, counter_seconds, false);
    std::vector<std::string> events(n);
    std::vector<std::int64_t> block(n), i1(n), i2(n), i3(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SetupDefinition& d = definitions[i];
        // Each row gets a text, since a definition without a label is named after its block, such
        // as "Block 3".
        events[i] = d.Label.empty() ? fmt::format("Block {}", d.SetupBlock) : d.Label;
        block[i] = d.SetupBlock;
        i1[i] = d.SetupIndex1;
        i2[i] = d.SetupIndex2;
        i3[i] = d.SetupIndex3;
    }
    Table table;
    table.append("SampleIndex", Column::ints(std::move(t.index)));
    table.append("Time_s", Column::floats(std::move(t.time_s)));
    table.append("Time_ms", Column::ints(std::move(t.time_ms)));
    table.append("Event", Column::texts(std::move(events)));
    table.append("SetupBlock", Column::ints(std::move(block)));
    table.append("SetupIndex1", Column::ints(std::move(i1)));
    table.append("SetupIndex2", Column::ints(std::move(i2)));
    table.append("SetupIndex3", Column::ints(std::move(i3)));
    table.append("Time_from_start_ms", Column::ints(std::move(t.from_start_ms)));
    table.append("Time_from_start_s", Column::floats(std::move(t.from_start_s)));
    return table;
}

std::pair<Table, ImportMeta> GraupnerHoTTLoader::load_log(const std::string& file_path) {
    ImportSource source(file_path);
    return load_log(source);
}

std::pair<Table, ImportMeta> GraupnerHoTTLoader::load_log(ImportSource& source) {
    auto [bytes, source_name] = open_source(source, false, false);
    return load_log_bytes(std::move(bytes), source_name);
}

std::pair<Table, ImportMeta> GraupnerHoTTLoader::load_log_bytes(std::string bytes, const std::string& source_name) {
    // Must run while the bytes are still there, as must the cutting of the frames; both results
    // own their data, so the buffer can go afterwards.
    const auto [header, encoding] = header_of(bytes);

    std::string parse_mode;
    Table table;
    std::optional<Table> frames = _build_raw_packet_dataframe(bytes, header);
    // The frames are cut: the file's bytes are not needed any more. (Assigning an empty string
    // would keep the buffer.)
    std::string().swap(bytes);
    if (frames) {
        table = _decorate_raw_packet_dataframe(*frames, _collect_channel_hints(header.definitions));
        // The decorated table holds all it needs, and releasing the frames here keeps them from
        // lying in memory during the type normalisation.
        frames.reset();
        const auto& names = table.column_names();
        // Words are absent when the frames yield fewer than two byte columns.
        const bool words = std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Wert "); });
        parse_mode = words ? "raw_packets_with_hints" : "raw_packets";
    } else {
        table = _build_definition_dataframe(header.definitions, header.counter_seconds);
        parse_mode = "setup_definitions";
        // Just the fallback can be empty: frames are returned with at least one row.
        if (table.num_rows() == 0) throw ZorvikError(tr_text("err_log_no_data"));
    }
    table = front_columns(table, {"Time_ms", "Time_s", "Time_from_start_ms", "Time_from_start_s", "SampleIndex", "Event"});
    table = CSVLoader::_normalize_types(with_sanitized_names(table));

    std::vector<std::string> labels;
    for (const SetupDefinition& def : header.definitions) {
        // Limits the listing, not the count: log_channel_defs_count below includes all
        // definitions, with or without a label.
        if (labels.size() == 12) break;
        if (!def.Label.empty()) labels.push_back(def.Label);
    }

    ImportMeta meta;
    meta.format = "GRAUPNER HOTT LOG";
    meta.encoding = encoding_name(encoding);
    meta.separator = ",";
    meta.sheet_name = "-";
    meta.log_title = header.product_name;
    meta.log_event_count = count_events(table);
    meta.info["source_name"] = source_name;
    meta.info["log_detected_sensors"] = header.detected_sensors;
    meta.info["log_counter_seconds"] = header.counter_seconds;
    meta.info["log_parse_mode"] = parse_mode;
    meta.info["log_channel_defs"] = labels.empty() ? std::string("-") : join(labels, ", ");
    meta.info["log_channel_defs_count"] = header.definitions.size();
    // Equal to the returned table, because this path fills no gaps.
    meta.raw_df = std::make_shared<const Table>(table);
    return {std::move(table), std::move(meta)};
}

// ---- GraupnerHoTTImporter -----------------------------------------------------------------------

namespace {

// The name is lowered before the extension is compared, so "FLIGHT.BIN" passes as well.
bool has_hott_name(const std::string& file_path) {
    return has_log_file_name(file_path) ||
           std::filesystem::path(lower_name(path_file_name(file_path))).extension() == ".bin";
}

}  // namespace

bool GraupnerHoTTImporter::can_handle(const std::string& file_path, const std::string& log_system) const {
    ImportSource source(file_path);
    return can_handle_source(source, log_system);
}

bool GraupnerHoTTImporter::can_handle_source(ImportSource& source, const std::string& log_system) const {
    // The name is checked before any content is read, so files with foreign names cost no access.
    if (!has_hott_name(source.path())) return false;
    // A binary log is claimed for the systems "hott" and "other" alone; under another choice the
    // answer is no, without trying the text format. Text logs are accepted whatever system is
    // chosen.
    if (HoTTBinLoader::looks_like_hott_bin(source)) {
        const std::string system = normalized_log_system(log_system);
        return system == "hott" || system == "other";
    }
    return GraupnerHoTTLoader::looks_like_graupner_file(source);
}

ImportResult GraupnerHoTTImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                             const std::optional<ImportOptions>& import_options) const {
    ImportSource source(file_path);
    return load_source(source, header_row, import_options);
}

ImportResult GraupnerHoTTImporter::load_source(ImportSource& source, std::int64_t,
                                               const std::optional<ImportOptions>&) const {
    // Repeats the recognition, since a load may come without a preceding can_handle. What is not
    // binary goes to the text loader unchecked, which throws if it finds neither frames nor
    // definitions. Header row and options have no meaning for these formats and are ignored.
    auto [table, meta] = HoTTBinLoader::looks_like_hott_bin(source) ? HoTTBinLoader::load_file(source)
                                                                    : GraupnerHoTTLoader::load_log(source);
    return build_import_result(std::move(table), std::move(meta), {source.path()});
}

}  // namespace zorvik
