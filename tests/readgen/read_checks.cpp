#include "readgen/read_checks.hpp"

#include "readgen/reads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <numeric>

namespace yvo::readgen {

namespace {

bool within(const yvo_timespec_t & t, const yvo_ts_range_t & range) noexcept
{
    return !earlier(t, range.begin) && earlier(t, range.end);
}

yvo_timespec_t draw_instant(std::mt19937_64 & random, const yvo_ts_range_t & span)
{
    const __int128 begin = static_cast<__int128>(span.begin.tv_sec) * 1'000'000'000 + span.begin.tv_nsec;
    const __int128 end = static_cast<__int128>(span.end.tv_sec) * 1'000'000'000 + span.end.tv_nsec;
    // A little before and after the rows too.
    const __int128 width = end - begin;
    const __int128 from = begin - width / 8;
    const auto offset = static_cast<__int128>(std::uniform_int_distribution<std::uint64_t>{
        0, static_cast<std::uint64_t>(width + width / 4)}(random));
    __int128 at = std::max<__int128>(from + offset, 0);
    return {static_cast<std::int64_t>(at / 1'000'000'000), static_cast<std::int64_t>(at % 1'000'000'000)};
}

// 1 to 4 ranges inside (and around) the table's rows, none reversed;
// `sorted` orders them by their start, as the bulk reader takes them.
std::vector<yvo_ts_range_t> draw_ranges(std::mt19937_64 & random, const drawn_table & table, bool sorted)
{
    const yvo_ts_range_t span = table.span();
    std::vector<yvo_ts_range_t> ranges;
    const std::size_t count = std::uniform_int_distribution<std::size_t>{1, 4}(random);
    for (std::size_t k = 0; k < count; ++k) {
        yvo_timespec_t a = draw_instant(random, span);
        yvo_timespec_t b = draw_instant(random, span);
        // Now and then a range that begins or ends at a row's time.
        if (!table.times.empty() && random() % 3 == 0) a = table.times[random() % table.times.size()];
        if (earlier(b, a)) std::swap(a, b);
        ranges.push_back({a, b});
    }
    if (sorted)
        std::sort(ranges.begin(), ranges.end(), [](const yvo_ts_range_t & x, const yvo_ts_range_t & y) {
            if (x.begin.tv_sec != y.begin.tv_sec || x.begin.tv_nsec != y.begin.tv_nsec)
                return earlier(x.begin, y.begin);
            return earlier(x.end, y.end);
        });
    return ranges;
}

// A few of the table's columns in an order of their own.
std::vector<int> draw_subset(std::mt19937_64 & random, const drawn_table & table)
{
    std::vector<int> all(table.columns.size());
    std::iota(all.begin(), all.end(), 0);
    std::shuffle(all.begin(), all.end(), random);
    all.resize(std::uniform_int_distribution<std::size_t>{1, all.size()}(random));
    return all;
}

std::vector<std::string> names_of(const drawn_table & table, const std::vector<int> & sources)
{
    std::vector<std::string> names;
    for (const int source : sources)
        names.push_back(source == table_name_column  ? "$table"
                        : source == timestamp_column ? "$timestamp"
                                                     : table.columns[static_cast<std::size_t>(source)].name);
    return names;
}

std::vector<int> with_all_columns(std::vector<int> sources, const drawn_table & table)
{
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        sources.push_back(static_cast<int>(c));
    return sources;
}

std::string ranges_text(const std::vector<yvo_ts_range_t> & ranges)
{
    std::string text;
    for (const auto & r : ranges)
        text += fmt::format("[{}.{:09}, {}.{:09}) ", r.begin.tv_sec, r.begin.tv_nsec, r.end.tv_sec,
                            r.end.tv_nsec);
    return text.empty() ? "whole" : text;
}

std::string hex_of(const void * data, std::size_t size)
{
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i)
        out += fmt::format("{:02x}", static_cast<const unsigned char *>(data)[i]);
    return out;
}

// The cells an Arrow read must hold, as arrow_check.mjs reads them: per
// column its name and cells, null or {"f": bits in hex}, {"i": decimal},
// {"t": nanoseconds}, {"b": bytes in hex}.
std::string expected_json(const std::string & what, const observed & want)
{
    std::string out =
        fmt::format("{{\"what\": \"{}\", \"rows\": {}, \"columns\": [", hex_of(what.data(), what.size()),
                    want.columns.empty() ? 0 : want.columns.front().size());
    for (std::size_t c = 0; c < want.columns.size(); ++c) {
        out += fmt::format("{}{{\"name\": \"{}\", \"cells\": [", c == 0 ? "" : ", ", want.names[c]);
        for (std::size_t r = 0; r < want.columns[c].size(); ++r) {
            const cell & value = want.columns[c][r];
            if (r != 0) out += ", ";
            switch (value.index()) {
            case 0:
                out += "null";
                break;
            case 1:
                out += fmt::format("{{\"f\": \"{:016x}\"}}",
                                   std::bit_cast<std::uint64_t>(std::get<double>(value)));
                break;
            case 2:
                out += fmt::format("{{\"i\": \"{}\"}}", std::get<std::int64_t>(value));
                break;
            case 3: {
                const auto & t = std::get<yvo_timespec_t>(value);
                const __int128 ns = static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
                out += fmt::format("{{\"t\": \"{}\"}}", static_cast<std::int64_t>(ns));
                break;
            }
            default: {
                const auto & bytes = std::get<std::string>(value);
                out += fmt::format("{{\"b\": \"{}\"}}", hex_of(bytes.data(), bytes.size()));
            }
            }
        }
        out += "]}";
    }
    return out + "]}\n";
}

void write_arrow_files(const std::string & base, const std::string & what, const observed & want,
                       const std::vector<std::uint8_t> & ipc)
{
    std::ofstream{base + ".arrows", std::ios::binary}.write(reinterpret_cast<const char *>(ipc.data()),
                                                            static_cast<std::streamsize>(ipc.size()));
    std::ofstream{base + ".json"} << expected_json(what, want);
}

} // namespace

observed expected_read(const std::vector<const drawn_table *> & tables,
                       const std::vector<std::vector<yvo_ts_range_t>> & ranges,
                       const std::vector<int> & sources)
{
    observed want;
    want.names = names_of(*tables.front(), sources);
    want.columns.resize(sources.size());
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const drawn_table & table = *tables[t];
        for (const std::size_t row : table.by_time) {
            const yvo_timespec_t time = table.times[row];
            if (!ranges[t].empty() && std::none_of(ranges[t].begin(), ranges[t].end(),
                                                   [&](const auto & r) { return within(time, r); }))
                continue;
            want.times.push_back(time);
            for (std::size_t c = 0; c < sources.size(); ++c) {
                const int source = sources[c];
                want.columns[c].push_back(
                    source == table_name_column ? cell{table.name}
                    : source == timestamp_column
                        ? cell{time}
                        : table.columns[static_cast<std::size_t>(source)].expected(row));
            }
        }
    }
    return want;
}

void check_tally::compare(const std::string & what, const observed & want, const observed & got)
{
    ++checks;
    std::vector<std::string> differences;
    if (!got.failure.empty()) differences.push_back(got.failure);
    // A read that ends at once, without a row, names no column.
    const bool nothing = got.names.empty() && got.times.empty() && want.times.empty();
    if (differences.empty() && !nothing && got.names != want.names)
        differences.push_back(fmt::format("columns [{}], expected [{}]", fmt::join(got.names, ", "),
                                          fmt::join(want.names, ", ")));
    if (differences.empty() && !got.times.empty() && got.times.size() != want.times.size())
        differences.push_back(fmt::format("{} row times, expected {}", got.times.size(), want.times.size()));
    for (std::size_t r = 0; differences.empty() && r < got.times.size(); ++r)
        if (!same_cell(got.times[r], want.times[r]))
            differences.push_back(fmt::format("row {}: time {}, expected {}", r, cell_text(got.times[r]),
                                              cell_text(want.times[r])));
    for (std::size_t c = 0; differences.empty() && !nothing && c < want.columns.size(); ++c) {
        const auto & expected = want.columns[c];
        const auto & found = got.columns[c];
        if (found.size() != expected.size()) {
            differences.push_back(
                fmt::format("column {}: {} rows, expected {}", want.names[c], found.size(), expected.size()));
            break;
        }
        for (std::size_t r = 0; r < expected.size() && differences.size() < 4; ++r) {
            ++cells;
            if (!same_cell(found[r], expected[r]))
                differences.push_back(fmt::format("column {} row {} (time {}): {}, expected {}",
                                                  want.names[c], r, cell_text(want.times[r]),
                                                  cell_text(found[r]), cell_text(expected[r])));
        }
    }
    if (differences.empty()) return;
    ++failures;
    messages.push_back(fmt::format("{}: {}", what, fmt::join(differences, "; ")));
}

void check_table(yvo_handle_t handle, std::mt19937_64 & random, const drawn_table & table,
                 const drawn_table & twin, const std::string & arrow_folder, check_tally & tally)
{
    std::size_t arrow_reads = 0;
    // Compares, and hands an Arrow read to the Arrow project's reader too.
    const auto compare_arrow = [&](const std::string & what, const observed & want, const observed & got) {
        tally.compare(what, want, got);
        if (arrow_folder.empty() || got.ipc.empty()) return;
        const std::string base = fmt::format("{}/{}-{}", arrow_folder, table.name, arrow_reads++);
        write_arrow_files(base, what, want, got.ipc);
    };
    const std::string name = fmt::format("table {} ({} rows, {} columns, shards of {} ms)", table.name,
                                         table.times.size(), table.columns.size(), table.shard_ms);
    const std::vector<const drawn_table *> one{&table};
    const std::vector<std::vector<yvo_ts_range_t>> whole{{}};
    const std::size_t rows = table.times.size();
    const std::vector<std::size_t> block_sizes{0, 1, 7, 1000, rows / 3 + 1};
    const auto block = [&] { return block_sizes[random() % block_sizes.size()]; };

    // The bulk reader: all columns ("$table" first, no "$timestamp"), whole.
    const auto all_flat = with_all_columns({table_name_column}, table);
    tally.compare(name + ", bulk reader, all columns", expected_read(one, whole, all_flat),
                  bulk_read(handle, one, whole, {}, block(), false));
    const auto all_arrow = with_all_columns({table_name_column, timestamp_column}, table);
    compare_arrow(name + ", bulk reader's Arrow form, all columns", expected_read(one, whole, all_arrow),
                  bulk_read(handle, one, whole, {}, block(), true));

    // Ranges cutting shards to the nanosecond, through a subset that may
    // name the special columns.
    std::vector<int> subset = draw_subset(random, table);
    if (random() % 2 == 0)
        subset.insert(subset.begin() + static_cast<std::ptrdiff_t>(random() % (subset.size() + 1)),
                      timestamp_column);
    if (random() % 3 == 0)
        subset.insert(subset.begin() + static_cast<std::ptrdiff_t>(random() % (subset.size() + 1)),
                      table_name_column);
    const std::vector<std::vector<yvo_ts_range_t>> cut{draw_ranges(random, table, true)};
    const auto subset_names = names_of(table, subset);
    const bool arrow = random() % 2 == 0;
    compare_arrow(fmt::format("{}, bulk reader{}, columns [{}], ranges {}", name,
                              arrow ? "'s Arrow form" : "", fmt::join(subset_names, ", "),
                              ranges_text(cut.front())),
                  expected_read(one, cut, subset), bulk_read(handle, one, cut, subset_names, block(), arrow));

    // Two tables of one schema, each over ranges of its own.
    const std::vector<const drawn_table *> both{&table, &twin};
    const std::vector<std::vector<yvo_ts_range_t>> both_ranges{
        random() % 2 == 0 ? cut.front() : std::vector<yvo_ts_range_t>{}, draw_ranges(random, twin, true)};
    tally.compare(fmt::format("{} and its twin, bulk reader, ranges {} and {}", name,
                              ranges_text(both_ranges[0]), ranges_text(both_ranges[1])),
                  expected_read(both, both_ranges, all_flat),
                  bulk_read(handle, both, both_ranges, {}, block(), false));

    // The local table reader, every column, all at once and shard by shard.
    const std::vector<int> columns_only = with_all_columns({}, table);
    const bool local_cut = random() % 2 == 0;
    const std::vector<yvo_ts_range_t> local_ranges =
        local_cut ? cut.front() : std::vector<yvo_ts_range_t>{table.span()};
    const std::vector<std::vector<yvo_ts_range_t>> local_expected{local_ranges};
    for (const bool stream : {false, true})
        tally.compare(fmt::format("{}, local table reader{}, ranges {}", name, stream ? " streamed" : "",
                                  ranges_text(local_ranges)),
                      expected_read(one, local_expected, columns_only),
                      local_read(handle, table, local_ranges, stream));

    // yvo_query: SELECT * and a subset, with the Arrow export of each.
    const auto star = query_read(handle, "SELECT * FROM " + table.name);
    const auto star_sources = with_all_columns({timestamp_column, table_name_column}, table);
    tally.compare(name + ", SELECT *", expected_read(one, whole, star_sources), star.first);
    compare_arrow(name + ", SELECT *, Arrow export", expected_read(one, whole, star_sources), star.second);
    const std::string listed = fmt::format("SELECT {} FROM {}", fmt::join(subset_names, ", "), table.name);
    const auto picked = query_read(handle, listed);
    tally.compare(name + ", " + listed, expected_read(one, whole, subset), picked.first);
    compare_arrow(name + ", " + listed + ", Arrow export", expected_read(one, whole, subset), picked.second);

    // The random reader: "$timestamp" then a subset, over ranges in any
    // order, overlapping or repeated.
    const std::vector<int> random_subset = draw_subset(random, table);
    std::vector<yvo_ts_range_t> any_order = draw_ranges(random, table, false);
    if (random() % 3 == 0) any_order.push_back(any_order.front());
    std::vector<int> random_sources{timestamp_column};
    random_sources.insert(random_sources.end(), random_subset.begin(), random_subset.end());
    observed random_got = random_read(handle, table, names_of(table, random_subset), any_order);
    // The record gives the times apart from the columns.
    random_got.names.insert(random_got.names.begin(), "$timestamp");
    random_got.columns.insert(random_got.columns.begin(),
                              std::vector<cell>(random_got.times.begin(), random_got.times.end()));
    const std::vector<std::vector<yvo_ts_range_t>> random_expected{any_order};
    tally.compare(fmt::format("{}, random reader, columns [{}], ranges {}", name,
                              fmt::join(names_of(table, random_subset), ", "), ranges_text(any_order)),
                  expected_read(one, random_expected, random_sources), random_got);
}

} // namespace yvo::readgen
