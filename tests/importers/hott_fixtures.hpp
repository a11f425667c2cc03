#pragma once
// Builders for HoTT logs made in code: binary logs of 64-byte blocks and text logs with their
// header, setup section and frame bytes; and a small ZIP writer.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>

namespace zorvik::testing {

// The payloads of one sensor packet, blocks 0 to 4, 30 bytes each. 16-bit values are
// little-endian; a value whose low byte is the last byte of a block continues in the next one.
struct HottPacket {
    std::array<std::array<std::uint8_t, 30>, 5> blocks{};

    HottPacket& u8(int block, int k, int value) {
        at(block, k) = static_cast<std::uint8_t>(value);
        return *this;
    }
    HottPacket& s16(int block, int k, int value) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        at(block, k) = static_cast<std::uint8_t>(v & 0xFF);
        at(k + 1 >= 10 ? block + 1 : block, k + 1 >= 10 ? 0 : k + 1) = static_cast<std::uint8_t>(v >> 8);
        return *this;
    }

private:
    std::uint8_t& at(int block, int k) { return blocks.at(static_cast<std::size_t>(block)).at(static_cast<std::size_t>(k)); }
};

// Raw HoTT coordinate of degrees and minutes: DDDMM.mmmm x 10000.
inline std::int64_t hott_coordinate(int degrees, double minutes) {
    return static_cast<std::int64_t>(degrees) * 1000000 + static_cast<std::int64_t>(minutes * 10000.0 + 0.5);
}

class HottBinBuilder {
public:
    static constexpr std::uint8_t RECEIVER = 128, VARIO = 137, GPS = 138, ESC = 140, GAM = 141, EAM = 142;
    static constexpr std::uint8_t RECEIVER_FAST = 52, GAM_FAST = 53, EAM_FAST = 54, VARIO_FAST = 55, GPS_FAST = 56,
                                  ESC_FAST = 57;

    std::uint8_t tx_link = 40;
    std::uint8_t rx_link = 60;

    // One block: link bytes 3 and 4, type byte 7, block number byte 33, payload from byte 34.
    HottBinBuilder& block(std::uint8_t type, std::uint8_t number, const std::array<std::uint8_t, 30>& payload = {},
                          std::int16_t marker = 1) {
        std::array<std::uint8_t, 64> b{};
        b[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(marker) & 0xFF);
        b[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(marker) >> 8);
        b[3] = tx_link;
        b[4] = rx_link;
        b[7] = type;
        b[33] = number;
        for (std::size_t k = 0; k < payload.size(); ++k) b[34 + k] = payload[k];
        bytes_.append(reinterpret_cast<const char*>(b.data()), b.size());
        return *this;
    }
    // A block that carries nothing (block number 0xFF).
    HottBinBuilder& spacer() { return block(0, 0xFF); }
    HottBinBuilder& spacers(int count) {
        for (int i = 0; i < count; ++i) spacer();
        return *this;
    }

    // A receiver block numbered 0 with its fields at bytes 35, 36, 38, 39 and the 16-bit value at 40.
    HottBinBuilder& receiver(int rxsq, int voltage, int temperature_raw, int voltage_min, std::uint8_t type = RECEIVER,
                             std::int16_t word40 = 0) {
        block(type, 0);
        auto* b = reinterpret_cast<std::uint8_t*>(bytes_.data() + bytes_.size() - 64);
        b[35] = static_cast<std::uint8_t>(voltage);
        b[36] = static_cast<std::uint8_t>(temperature_raw);
        b[38] = static_cast<std::uint8_t>(rxsq);
        b[39] = static_cast<std::uint8_t>(voltage_min);
        b[40] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(word40) & 0xFF);
        b[41] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(word40) >> 8);
        return *this;
    }

    // The packet's blocks in the given order.
    HottBinBuilder& packet(std::uint8_t type, const HottPacket& p, std::initializer_list<int> numbers) {
        for (int n : numbers) block(type, static_cast<std::uint8_t>(n), p.blocks.at(static_cast<std::size_t>(n)));
        return *this;
    }

    static HottPacket vario_packet(int altitude_m, int climb1 = 0, int climb3 = 0, int climb10 = 0) {
        HottPacket p;
        p.s16(1, 2, altitude_m + 500).s16(1, 8, climb1 + 30000).s16(2, 0, climb3 + 30000).s16(2, 2, climb10 + 30000);
        return p;
    }
    HottBinBuilder& vario(int altitude_m, std::uint8_t type = VARIO) { return packet(type, vario_packet(altitude_m), {1, 2}); }

    struct Gps {
        std::int64_t lat_raw = hott_coordinate(48, 7.5);
        std::int64_t lon_raw = hott_coordinate(11, 34.2);
        bool south = false;
        bool west = false;
        int altitude_m = 100;
        int speed_kmh = 30;
        int heading = 90;
        int distance_m = 12;
        int satellites = 9;
    };
    static HottPacket gps_packet(const Gps& g) {
        HottPacket p;
        p.u8(1, 6, g.south ? 1 : 0)
            .s16(1, 7, static_cast<int>(g.lat_raw / 10000))
            .s16(1, 9, static_cast<int>(g.lat_raw % 10000))
            .u8(2, 1, g.west ? 1 : 0)
            .s16(2, 2, static_cast<int>(g.lon_raw / 10000))
            .s16(2, 4, static_cast<int>(g.lon_raw % 10000))
            .s16(2, 8, g.altitude_m + 500)
            .s16(1, 4, g.speed_kmh)
            .u8(1, 3, g.heading)
            .s16(2, 6, g.distance_m)
            .u8(3, 3, g.satellites);
        return p;
    }
    HottBinBuilder& gps(const Gps& g, std::uint8_t type = GPS) { return packet(type, gps_packet(g), {1, 2, 3}); }

    std::size_t blocks() const { return bytes_.size() / 64; }
    const std::string& bytes() const { return bytes_; }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

// A HoTT text log: header lines, a setup section, the log information marker, then the data.
struct HottTextBuilder {
    std::string offset = "0x400";
    std::string start_time = "10:00:00";
    std::string stop_time;  // empty: no stop line
    std::string product = "MZ-16 HoTT";
    std::string sensors = "RECEIVER,VARIO,";
    std::vector<std::string> setup_lines = {"D:  7,  1,  0,  0>     1,     0,     0,     6,Gas,",
                                            "D:  7,  2,  0,  0>     2,     1,     0,    25,Roll,"};
    std::vector<std::string> extra_header;  // lines added before the setup marker
    std::string line_end = "\r\n";

    std::string header() const {
        std::string h;
        const auto line = [&](const std::string& s) { h += s + line_end; };
        line("FILE TAG IDVER  : 20400001");
        line("LOG DATA OFFSET : " + offset);
        if (!start_time.empty()) line("LOG START TIME  : " + start_time);
        if (!stop_time.empty()) line("LOG STOP TIME   : " + stop_time);
        line("LOG TYPE        : RAW DATA");
        line("DETECTED SENSOR : " + sensors);
        for (const auto& s : extra_header) line(s);
        line("<<<<   MODEL SETUP   >>>>");
        line("PRODUCT NAME    : " + product);
        for (const auto& s : setup_lines) line(s);
        line("<<<<  LOG INFORMATION >>>>");
        line("COUNTER : 1/10 second");
        return h;
    }

    // The header padded with zero bytes up to `data_at`, then the data.
    std::string build(std::size_t data_at, const std::string& data) const {
        std::string out = header();
        if (out.size() > data_at) throw std::logic_error("header longer than the data offset");
        out.resize(data_at, '\0');
        return out + data;
    }
};

// Frame bytes: frame k (0-based) byte i holds (k + i) mod 256.
inline std::string counting_frames(std::size_t frames, std::size_t length) {
    std::string out(frames * length, '\0');
    for (std::size_t k = 0; k < frames; ++k)
        for (std::size_t i = 0; i < length; ++i) out[k * length + i] = static_cast<char>((k + i) % 256);
    return out;
}

// Members whose name ends in "/" are folders.
inline void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& members) {
    int code = 0;
    zip_t* za = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& [name, bytes] : members) {
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error(zip_strerror(za));
            continue;
        }
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error(zip_strerror(za));
    }
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

}  // namespace zorvik::testing
