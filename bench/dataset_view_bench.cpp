// The view state after an activation of a large log: X candidates, the preferred X, the Y list
// and the data overview; and the active view over the whole range.
//   budget: candidates + controls + overview <= 1 s, active view (full range) <= 100 ms
//   for 1,000,000 rows x 60 columns

#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/datetime.hpp"
#include "core/time_utils.hpp"
#include "core/view/data_overview.hpp"
#include "core/view/dataset_view.hpp"

namespace {

using namespace zorvik;

// Times the work between a loaded table and what the user sees of it, on one synthetic log that
// both benchmarks share. The first benchmark runs the whole chain in each iteration: candidates
// from the table, a preferred X among them, the Y list and active view for that X, then the
// overview text. The second prepares the candidates once and times only the active view, for two
// different X columns.
constexpr std::size_t ROWS = 1'000'000;
// Together with the six time columns this makes 60 columns.
constexpr std::size_t SENSORS = 54;
// A fixed day instead of the current date keeps the results the same whenever the benchmark runs.
const std::int64_t TODAY = days_from_civil({2024, 5, 1});

// The standard time columns of an imported log, then sensor channels.
const Table& big_log() {
    // Built on the first call and then kept; both benchmarks call this before their loops, so the
    // building is not timed.
    static const Table table = [] {
        std::vector<double> seconds(ROWS), from_start(ROWS);
        std::vector<std::int64_t> millis(ROWS), from_start_ms(ROWS), index(ROWS);
        std::vector<std::string> rel(ROWS);
        for (std::size_t r = 0; r < ROWS; ++r) {
            // Rows are 20 ms apart, so the last one lies at 19,999,980 ms, about 5 h 33 min.
            const auto ms = static_cast<std::int64_t>(r) * 20;
            seconds[r] = 12.5 + static_cast<double>(ms) / 1000.0;
            from_start[r] = static_cast<double>(ms) / 1000.0;
            // The same 12.5 s offset as in seconds, so both columns describe one clock: row 50 is
            // 13.5 s and 13,500 ms, while the from-start columns hold 1.0 and 1,000.
            millis[r] = ms + 12'500;
            from_start_ms[r] = ms;
            index[r] = static_cast<std::int64_t>(r) + 1;
            rel[r] = format_relative_time_ms(ms);
        }
        Table t;
        t.append("Time_s", Column::floats(std::move(seconds)));
        t.append("Time_ms", Column::ints(std::move(millis)));
        t.append("Time_from_start_s", Column::floats(std::move(from_start)));
        t.append("Time_from_start_ms", Column::ints(std::move(from_start_ms)));
        t.append("Time_rel", Column::texts(std::move(rel)));
        t.append("SampleIndex", Column::ints(std::move(index)));
        for (std::size_t c = 0; c < SENSORS; ++c) {
            std::vector<double> v(ROWS);
            // Every 97th row, beginning with row 0, is a gap, so each sensor column has 10,310 NaN
            // values that the code under test has to handle.
            for (std::size_t r = 0; r < ROWS; ++r)
                v[r] = (r % 97 == 0) ? NAN : std::sin(static_cast<double>(r) * 1e-3 * static_cast<double>(c + 1));
            t.append(fmt::format("Sensor {} | Value (V)", c), Column::floats(std::move(v)));
        }
        return t;
    }();
    return table;
}

void BM_CandidatesControlsOverview(benchmark::State& state) {
    const Table& df = big_log();
    const TimelineLabels labels = timeline_labels("de");
    ImportMeta meta;
    meta.format = "GRAUPNER_HOTT_BIN";
    for (auto _ : state) {
        TimelineCandidates candidates = prepare_timeline_candidates(df, labels, TODAY);
        const auto x = preferred_x_index(candidates, std::nullopt, labels);
        // A reference into candidates.items, so the candidates must stay unchanged while it is
        // used. Taking *x relies on the time columns above yielding a candidate.
        const TimelineCandidate& chosen = candidates.items.at(*x);
        std::vector<std::string> y = filter_y_columns(df, "", false, chosen.label);
        const ActiveView view = get_active_view(&df, &chosen, labels, TODAY);
        DataOverviewInput input;
        // The input holds pointers to the table, the metadata and the candidates, which must all
        // live until the text is built.
        input.df = &df;
        input.meta = &meta;
        input.current_file = "/logs/flight.bin";
        input.candidates = &candidates;
        input.x_choice = chosen.label;
        input.active_range = "voller Bereich";
        input.active_rows = view.df.num_rows();
        std::string text = build_data_overview(input, "de");
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(y);
    }
    state.counters["rows"] = static_cast<double>(ROWS);
    state.counters["columns"] = static_cast<double>(df.num_columns());
}
BENCHMARK(BM_CandidatesControlsOverview)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ActiveViewFullRange(benchmark::State& state) {
    const Table& df = big_log();
    const TimelineLabels labels = timeline_labels("de");
    const TimelineCandidates candidates = prepare_timeline_candidates(df, labels, TODAY);
    // Argument 0 picks a floating-point seconds column, argument 1 an integer milliseconds column.
    const std::string label = state.range(0) == 0 ? "Time_from_start_s" : "Time_ms";
    // Points into candidates, which therefore has to outlive the loop.
    const TimelineCandidate* chosen = candidates.find(label);
    // Ignores its arguments and returns a default mask, so the call goes through the mask function
    // without any limits being set here.
    const ZoomMaskFn full = [](const Column&, std::string_view, std::string_view) { return ZoomMask{}; };
    for (auto _ : state) {
        ActiveView view = get_active_view(&df, chosen, labels, TODAY, &full);
        benchmark::DoNotOptimize(view);
    }
    // Shows the column name beside the bare argument number in the report.
    state.SetLabel(label);
}
BENCHMARK(BM_ActiveViewFullRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
