#pragma once
// Heading, bank and pitch of the replay: whether an attitude sensor carries usable data, smoothing
// of attitude and heading series, the track's ground speed and heading, and bank and pitch
// estimated from the motion when no sensor is usable.
//
// Series are aligned with the replay table before resampling: time in seconds (rising), x east,
// y north and z up in metres, speed in km/h, vertical speed in m/s, angles in degrees; headings
// count clockwise from north. NaN and infinities are missing values. Inputs shorter than the time
// series count as missing on the rows they lack.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace zorvik {

inline constexpr double REPLAY_GRAVITY_MS2 = 9.81;
inline constexpr double REPLAY_BANK_LIMIT_DEG = 85.0;
inline constexpr double REPLAY_PITCH_LIMIT_DEG = 80.0;
inline constexpr double REPLAY_PITCH_MIN_SPEED_MS = 0.25;
// The bank's turn rate and speed are taken over a span of time, not of rows: a GPS course or
// position held for a second between fixes would otherwise turn each fix into a spike. The span
// covers this many updates of the slowest of heading and position, within the bounds.
inline constexpr double REPLAY_TURN_SPAN_UPDATES = 3.0;
inline constexpr double REPLAY_TURN_SPAN_MIN_S = 2.0;
inline constexpr double REPLAY_TURN_SPAN_MAX_S = 6.0;

// Usable when it holds at least 5 finite values covering at least `min_coverage` of the rows, and
// its 5 %..95 % span reaches `min_span` or at least 10 % of the finite values are 0.75 or more in
// magnitude.
bool _series_has_meaningful_attitude_data(std::span<const double> values, double min_coverage = 0.18,
                                          double min_span = 2.0);

// Gaps filled; from 3 values on a centred rolling median over max(3, window - 2), then a centred
// rolling mean over max(3, window), each window made odd. No missing values in the result (0 when
// the series had no value at all); empty in, empty out.
std::vector<double> _smooth_replay_attitude_series(std::span<const double> values, std::size_t window = 9);

// Gaps filled, unwrapped across north, centred rolling mean over an odd window of at least 3,
// then folded into [0, 360). A series without any value stays missing.
std::vector<double> _smooth_replay_angle_series(std::span<const double> degrees, std::size_t window = 9);

// Ground speed of the track in m/s from the time derivatives of the gap-filled positions; zeros
// for fewer than 2 samples, 0 where the derivative is not finite.
std::vector<double> _estimate_replay_track_speed_ms(std::span<const double> time_s, std::span<const double> x_m,
                                                    std::span<const double> y_m);

// Heading of the track in [0, 360) from the same derivatives; zeros for fewer than 2 samples,
// 0 where it is not finite (and for a track that does not move).
std::vector<double> _compute_replay_heading_from_track(std::span<const double> time_s, std::span<const double> x_m,
                                                       std::span<const double> y_m);

// The speed the estimates use, in m/s: 0.65 x sensor speed + 0.35 x track speed on every row with
// a sensor speed (gap-filled), the track speed where the sensor has no value at all; at least
// `lower_limit`.
std::vector<double> replay_effective_speed_ms(std::span<const double> speed_kmh,
                                              std::span<const double> track_speed_ms, double lower_limit);

// Median time between the rows where the gap-filled series changes its value: how often its sensor
// updates. 0 with fewer than two such intervals.
double replay_update_interval_s(std::span<const double> time_s, std::span<const double> values);

// The span of the bank's turn rate and speed: REPLAY_TURN_SPAN_UPDATES update intervals of the
// slowest of heading, x and y, within REPLAY_TURN_SPAN_MIN_S..REPLAY_TURN_SPAN_MAX_S.
double replay_turn_span_s(std::span<const double> time_s, std::span<const double> heading_deg,
                          std::span<const double> x_m, std::span<const double> y_m);

// Per row the least-squares slope (units per second) of the values over the rows whose time lies
// within span / 2 of the row's, fewer at the ends, and at least its neighbouring rows; 0 where
// that window holds a single time. The values must have no gaps.
std::vector<double> replay_slope_over_span(std::span<const double> time_s, std::span<const double> values,
                                           double span_s);

// Heading of the track in [0, 360) from the slopes of x and y over the span; 0 where it does not
// move.
std::vector<double> replay_track_heading_over_span(std::span<const double> time_s, std::span<const double> x_m,
                                                   std::span<const double> y_m, double span_s);

// Bank in degrees from the turn rate: atan2(speed x turn rate, g), positive in a right turn,
// clipped to +-85 and smoothed; zeros for fewer than 3 samples. The turn rate is the slope of the
// unwrapped heading over replay_turn_span_s, and the track speed in the speed blend the slope of
// the distance flown along the track over the same span, so a held course or fix makes no spike.
std::vector<double> _estimate_replay_roll_from_motion(std::span<const double> time_s,
                                                      std::span<const double> heading_deg,
                                                      std::span<const double> speed_kmh, std::span<const double> x_m,
                                                      std::span<const double> y_m);

// Pitch in degrees from the flight path: atan2(vertical speed, speed), the vertical speed a
// 0.75/0.25 blend of a usable climb-rate series and the track's, clipped to +-80 and smoothed;
// zeros for fewer than 3 samples.
std::vector<double> _estimate_replay_pitch_from_motion(std::span<const double> time_s,
                                                       std::span<const double> speed_kmh,
                                                       std::span<const double> vario_ms, std::span<const double> x_m,
                                                       std::span<const double> y_m, std::span<const double> z_m);

// What the replay builder needs for its attitude columns; sensor series may be empty when the
// column is not in use.
struct ReplayAttitudeInputs {
    std::span<const double> time_s, x_m, y_m, z_m;
    std::span<const double> speed_kmh, vario_ms;
    std::span<const double> roll, pitch, yaw, course;
};

struct ReplayAttitude {
    std::vector<double> roll_deg, pitch_deg, yaw_deg;  // no missing values
    std::string roll_source;   // "sensor" or "estimated_turn_rate"
    std::string pitch_source;  // "sensor" or "estimated_flight_path"
    std::string yaw_source;    // "sensor", "course" or "track"
};

// Yaw from the yaw sensor, else the course, else the track heading (smoothed as an angle over 7);
// roll and pitch from their sensors (smoothed over 7) or estimated from the motion. The bank
// estimate reads the yaw's source as logged (the track heading over the turn span), so it sees
// when a held value changes.
ReplayAttitude build_replay_attitude(const ReplayAttitudeInputs& in);

}  // namespace zorvik
