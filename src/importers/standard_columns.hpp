#pragma once
// Names of the numeric copies that the telemetry importers add beside their source columns, and
// of the GPS validity flag. Other layers find these columns by the words in their names, so the
// names are fixed.

#include <array>
#include <string_view>

namespace zorvik {

inline constexpr std::string_view ALIAS_LATITUDE = "Latitude(deg)";
inline constexpr std::string_view ALIAS_LONGITUDE = "Longitude(deg)";
inline constexpr std::string_view ALIAS_ALTITUDE = "Altitude(m)";
inline constexpr std::string_view ALIAS_SPEED_KMH = "Speed(kmh)";
inline constexpr std::string_view ALIAS_GROUND_SPEED = "Ground speed (km/h)";
inline constexpr std::string_view ALIAS_HEADING = "Heading(deg)";
inline constexpr std::string_view ALIAS_VARIO = "Vario(m/s)";
inline constexpr std::string_view ALIAS_SATELLITES = "Satellites";
inline constexpr std::string_view ALIAS_CURRENT = "Current (A)";
inline constexpr std::string_view ALIAS_RECEIVER_VOLTAGE = "Receiver voltage (V)";
// Nullable whole number 1/0: the row's GPS fix passed the checks.
inline constexpr std::string_view GPS_VALID = "GPS_Valid";

inline constexpr std::array<std::string_view, 11> STANDARD_ALIAS_COLUMNS = {
    ALIAS_LATITUDE, ALIAS_LONGITUDE, ALIAS_ALTITUDE,      ALIAS_SPEED_KMH,
    ALIAS_GROUND_SPEED, ALIAS_HEADING, ALIAS_VARIO,       ALIAS_SATELLITES,
    ALIAS_CURRENT,  ALIAS_RECEIVER_VOLTAGE, GPS_VALID,
};

}  // namespace zorvik
