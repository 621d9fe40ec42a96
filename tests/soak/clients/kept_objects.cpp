#include "soak/clients/kept_objects.hpp"

#include "soak/clients/road_calls.hpp"
#include "soak/clients/step_run.hpp"
#include "soak/random.hpp"

#include "formats/parquet/file_reader.hpp"
#include "support/time_literal.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace yvo::soak {

// The file's own parts: names of their own in the unity batches the soak
// is compiled in.
namespace kept_parts {

using kind = kept_plan::change_kind;

constexpr const char * kept_check = "[kept-objects]";
constexpr std::int64_t kept_day = 86'400;
// 2023-11-14T21:00:00Z, where the round's own rows begin too.
constexpr std::int64_t kept_first_second = 1'699'995'600;
constexpr std::int64_t kept_after_second = kept_first_second + 100;
constexpr std::int64_t kept_pushed_second = kept_first_second + 200;
// The rows the objects read: every time the phase writes at.
constexpr yvo_ts_range_t kept_span{{kept_first_second, 0}, {kept_first_second + 1'000, 0}};

template <typename T> void kept_shuffle(random_source & chance, std::vector<T> & items)
{
    for (std::size_t i = items.size(); i > 1; --i)
        std::swap(items[i - 1], items[chance.below(i)]);
}

// The columns the readers do not read, of drawn kinds, under names of
// `names`.
std::vector<kept_column> drawn_others(random_source & chance, const std::string & table,
                                      std::vector<std::string> names, std::size_t most)
{
    std::vector<kept_column> out;
    const auto count = chance.below(most + 1);
    kept_shuffle(chance, names);
    for (std::size_t n = 0; n < count && n < names.size(); ++n) {
        static const std::vector<std::string> types = {"INT64", "DOUBLE", "STRING", "SYMBOL"};
        auto type = chance.pick(types);
        if (type == "SYMBOL")
            type = fmt::format("SYMBOL({}_{})", table, chance.chance(50) ? "names" : "other");
        out.push_back({names[n], type});
    }
    return out;
}

bool kept_is_read(const kept_column & column) noexcept
{
    return column.name == "k" || column.name == "v";
}

std::string type_text(const std::vector<kept_column> & columns, std::string_view name)
{
    const auto found = std::ranges::find(columns, name, &kept_column::name);
    return found == columns.end() ? std::string{} : found->type;
}

// A cell of row `r` of a column, as INSERT writes it and as a reader reads it
// back; `later`: a row the changing handle writes after the change.
struct kept_cell
{
    std::string literal;
    std::string read;
};

kept_cell kept_cell_of(const kept_column & column, std::size_t r, bool later)
{
    const auto n = static_cast<std::int64_t>(r);
    // k2: k renamed.
    const bool k = column.name == "k" || column.name == "k2";
    if (k && column.type == "STRING") return {fmt::format("'k{}'", n), fmt::format("k{}", n)};
    if (k) {
        const auto value = later ? 50 + n : 1 + n;
        return {std::to_string(value), std::to_string(value)};
    }
    if (column.name == "v") {
        const auto value = later ? 150 + n : 101 + n;
        return {std::to_string(value), std::to_string(value)};
    }
    if (column.type == "INT64") return {std::to_string(1'000 + n), std::to_string(1'000 + n)};
    if (column.type == "DOUBLE") return {fmt::format("{}.5", n), fmt::format("{}.5", n)};
    if (column.type == "STRING") return {fmt::format("'s{}'", n), fmt::format("s{}", n)};
    return {fmt::format("'y{}'", n % 2), fmt::format("y{}", n % 2)};
}

std::string insert_text(const std::string & table, const std::vector<kept_column> & columns, std::size_t rows,
                        std::int64_t from_second, bool later)
{
    std::vector<std::string> names{"$timestamp"};
    for (const auto & column : columns)
        names.push_back(column.name);
    std::vector<std::string> values;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<std::string> cells{test::time_literal(from_second + static_cast<std::int64_t>(r))};
        for (const auto & column : columns)
            cells.push_back(kept_cell_of(column, r, later).literal);
        values.push_back(fmt::format("({})", fmt::join(cells, ", ")));
    }
    return fmt::format("INSERT INTO {} ({}) VALUES {}", table, fmt::join(names, ", "),
                       fmt::join(values, ", "));
}

std::string create_text(const std::string & table, const std::vector<kept_column> & columns,
                        std::int64_t shard_s, std::int64_t ttl_s)
{
    std::vector<std::string> defined{"$timestamp TIMESTAMP"};
    for (const auto & column : columns)
        defined.push_back(column.name + " " + column.type);
    return fmt::format("CREATE TABLE {} ({}) SHARD_SIZE = {}s{}", table, fmt::join(defined, ", "), shard_s,
                       ttl_s == 0 ? "" : fmt::format(" TTL = {}s", ttl_s));
}

std::vector<std::string> change_statements(const kept_plan & plan)
{
    switch (plan.change) {
    case kind::made_again:
        return {"DROP TABLE " + plan.table, create_text(plan.table, plan.after, plan.after_shard_s, 0)};
    case kind::dropped:
        return {"DROP TABLE " + plan.table};
    case kind::add_column:
        return {fmt::format("ALTER TABLE {} ADD {} INT64", plan.table, plan.column)};
    case kind::rename_other:
    case kind::rename_read:
        return {fmt::format("ALTER TABLE {} RENAME COLUMN {} TO {}", plan.table, plan.column, plan.renamed)};
    case kind::drop_other:
    case kind::drop_read:
        return {fmt::format("ALTER TABLE {} DROP COLUMN {}", plan.table, plan.column)};
    case kind::set_ttl_statement:
        return {fmt::format("ALTER TABLE {} SET TTL {}s", plan.table, plan.ttl_s_after)};
    case kind::set_ttl_call:
        return {fmt::format("yvo_ts_set_ttl({}, {} ms)", plan.table, plan.ttl_s_after * 1000)};
    }
    return {};
}

// The table's columns once the change is made.
std::vector<kept_column> columns_after(const kept_plan & plan)
{
    auto columns = plan.before;
    switch (plan.change) {
    case kind::made_again:
        return plan.after;
    case kind::dropped:
        return {};
    case kind::add_column:
        columns.push_back({plan.column, "INT64"});
        break;
    case kind::rename_other:
    case kind::rename_read:
        std::ranges::find(columns, plan.column, &kept_column::name)->name = plan.renamed;
        break;
    case kind::drop_other:
    case kind::drop_read:
        std::erase_if(columns, [&](const kept_column & c) { return c.name == plan.column; });
        break;
    default:
        break;
    }
    return columns;
}

// The rows of (time, k, v) of `columns` (k and v read by those names, or,
// `read_as`, by the names the readers were made with: a renamed k is read
// as k), rows [0, count) written `later` or not from `from_second` on.
struct kept_row
{
    std::int64_t second = 0;
    std::string k;
    std::string v;
};

std::vector<kept_row> kept_rows(const std::vector<kept_column> & columns, std::size_t count,
                                std::int64_t from_second, bool later, const std::string & k_name = "k")
{
    const auto k = std::ranges::find(columns, k_name, &kept_column::name);
    const auto v = std::ranges::find(columns, std::string_view{"v"}, &kept_column::name);
    std::vector<kept_row> rows;
    if (k == columns.end() || v == columns.end()) return rows;
    kept_column as_k = *k;
    as_k.name = "k";
    for (std::size_t r = 0; r < count; ++r)
        rows.push_back({from_second + static_cast<std::int64_t>(r), kept_cell_of(as_k, r, later).read,
                        kept_cell_of(*v, r, later).read});
    return rows;
}

std::string kept_nanoseconds(std::int64_t second)
{
    return std::to_string(second * 1'000'000'000);
}

// "time|k|v", the time in nanoseconds or as a CSV cell.
std::string kept_row_text(const kept_row & row, bool csv_time = false)
{
    const auto time =
        csv_time ? test::time_literal(row.second) + ".000000000Z" : kept_nanoseconds(row.second);
    return fmt::format("{}|{}|{}", time, row.k, row.v);
}

std::vector<std::string> kept_row_texts(const std::vector<kept_row> & rows, bool csv_time = false)
{
    std::vector<std::string> out;
    for (const auto & row : rows)
        out.push_back(kept_row_text(row, csv_time));
    return out;
}

kept_answer kept_timed(const std::string & what, yvo_handle_t handle,
                       const std::function<yvo_error_t(kept_answer &)> & call)
{
    kept_answer out;
    out.what = what;
    const auto started = steady_ns();
    out.code = call(out);
    out.took_ns = steady_ns() - started;
    out.message = last_message(handle, out.code);
    return out;
}

std::string kept_int64_text(std::int64_t value)
{
    return value == std::numeric_limits<std::int64_t>::min() ? "\\N" : std::to_string(value);
}

// The objects made before the change.
struct made_objects
{
    yvo_handle_t handle = nullptr;
    yvo_local_table_t whole = nullptr;
    yvo_local_table_t streamed = nullptr;
    yvo_random_reader_t random = nullptr;
    yvo_random_reader_t filtered = nullptr;
    yvo_bulk_reader_t bulk = nullptr;
    std::vector<std::string> problems;

    ~made_objects()
    {
        for (const void * object : {static_cast<const void *>(whole), static_cast<const void *>(streamed),
                                    static_cast<const void *>(random), static_cast<const void *>(filtered),
                                    static_cast<const void *>(bulk)})
            yvo_release(handle, object);
    }
};

void make_objects(made_objects & made, const std::string & table)
{
    const yvo_ts_column_info_t infos[] = {{"k", yvo_ts_column_int64}, {"v", yvo_ts_column_int64}};
    const char * names[] = {"$timestamp", "k", "v"};
    const char * bulk_columns[] = {"k", "v"};
    const yvo_bulk_reader_table_t bulk_table{table.c_str(), &kept_span, 1};
    const auto made_ok = [&](yvo_error_t code, const char * what) {
        if (code != yvo_e_ok)
            made.problems.push_back(fmt::format("{} {} could not be made before the change: 0x{:08X} \"{}\"",
                                                kept_check, what, code, last_message(made.handle, code)));
    };
    made_ok(yvo_ts_local_table_init(made.handle, table.c_str(), infos, 2, &made.whole), "the local reader");
    made_ok(yvo_ts_local_table_init(made.handle, table.c_str(), infos, 2, &made.streamed),
            "the local reader");
    made_ok(yvo_random_reader_init(made.handle, table.c_str(), names, 3, nullptr, &made.random),
            "the random reader");
    made_ok(yvo_random_reader_init(made.handle, table.c_str(), names, 3, "WHERE v >= 0", &made.filtered),
            "the random reader with a filter");
    made_ok(yvo_bulk_reader_fetch(made.handle, bulk_columns, 2, &bulk_table, 1, &made.bulk),
            "the bulk reader");
    // The handle keeps the definition a SELECT read.
    made_ok(run_text(made.handle, fmt::format("SELECT k, v FROM {}", table)), "the SELECT");
}

// (time, k, v) of every row of `span`, the second column read as v.
yvo_error_t read_local(yvo_local_table_t reader, const yvo_ts_range_t & span, bool streamed,
                       kept_answer & out)
{
    yvo_error_t code =
        streamed ? yvo_ts_table_stream_ranges(reader, &span, 1) : yvo_ts_table_get_ranges(reader, &span, 1);
    while (code == yvo_e_ok) {
        yvo_timespec_t at{};
        code = yvo_ts_table_next_row(reader, &at);
        if (code != yvo_e_ok) break;
        std::int64_t k = 0;
        std::int64_t v = 0;
        const auto k_code = yvo_ts_row_get_int64(reader, 0, &k);
        const auto v_code = yvo_ts_row_get_int64(reader, 1, &v);
        out.rows.push_back(fmt::format("{}|{}|{}", at.tv_sec * 1'000'000'000 + at.tv_nsec,
                                       k_code == yvo_e_ok ? std::to_string(k) : "\\N",
                                       v_code == yvo_e_ok ? std::to_string(v) : "\\N"));
    }
    return code == yvo_e_iterator_end ? yvo_e_ok : code;
}

yvo_error_t read_random(yvo_random_reader_t reader, const yvo_ts_range_t & span, kept_answer & out)
{
    yvo_exp_batch_push_table_data_t data{};
    const auto code = yvo_random_reader_fetch(reader, &span, 1, &data);
    if (code != yvo_e_ok || data.row_count == 0) return code;
    if (data.column_count != 2 || data.columns[0].data_type != yvo_ts_column_int64 ||
        data.columns[1].data_type != yvo_ts_column_int64) {
        out.problems.push_back("the random reader's columns are no longer (k INT64, v INT64)");
        return code;
    }
    const auto * ks = static_cast<const std::int64_t *>(data.columns[0].data);
    const auto * vs = static_cast<const std::int64_t *>(data.columns[1].data);
    for (std::size_t r = 0; r < data.row_count; ++r)
        out.rows.push_back(fmt::format("{}|{}|{}",
                                       data.timestamps[r].tv_sec * 1'000'000'000 + data.timestamps[r].tv_nsec,
                                       kept_int64_text(ks[r]), kept_int64_text(vs[r])));
    return code;
}

yvo_error_t read_bulk(yvo_handle_t handle, yvo_bulk_reader_t reader, kept_answer & out)
{
    yvo_error_t code = yvo_e_ok;
    while (code == yvo_e_ok) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        code = yvo_bulk_reader_get_data(reader, &data, 0);
        if (code != yvo_e_ok) break;
        if (data->column_count == 2)
            for (std::size_t r = 0; r < data->row_count; ++r)
                out.rows.push_back(fmt::format(
                    "{}|{}|{}", data->timestamps[r].tv_sec * 1'000'000'000 + data->timestamps[r].tv_nsec,
                    kept_int64_text(static_cast<const std::int64_t *>(data->columns[0].data)[r]),
                    kept_int64_text(static_cast<const std::int64_t *>(data->columns[1].data)[r])));
        else
            out.problems.push_back(fmt::format("the bulk reader gave {} columns", data->column_count));
        yvo_release(handle, data);
    }
    return code == yvo_e_iterator_end ? yvo_e_ok : code;
}

// A file read back: its column names and rows ("a|b|c"), or why a reader
// refused it.
struct kept_file_read
{
    std::string reader;
    std::optional<std::string> refused;
    std::vector<std::string> names;
    std::vector<std::string> rows;
};

// Whether DuckDB's package is there to read the files back (once a run).
bool duckdb_reads_files()
{
    static const bool present = [] {
        const std::filesystem::path package =
            std::filesystem::path{YVO_SOURCE_DIR} / "tests/duckdb/node_modules/@duckdb/node-api";
        std::error_code error;
        const bool installed =
            std::filesystem::exists(package, error) && std::system("node --version >/dev/null 2>&1") == 0;
        if (!installed)
            fmt::print(
                "NOTE: node or DuckDB's package (tests/duckdb, scripts/duckdb-install) is missing: the "
                "kept objects' COPY files are read back by the library's own readers alone\n");
        return installed;
    }();
    return present;
}

std::vector<std::string> kept_split(const std::string & text, char by)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in{text};
    while (std::getline(in, part, by))
        out.push_back(part);
    if (!text.empty() && text.back() == by) out.emplace_back();
    return out;
}

// The lines of tests/duckdb/read_back.mjs for `files`.
std::map<std::string, std::vector<kept_file_read>>
read_with_duckdb(const std::vector<std::filesystem::path> & files)
{
    std::string command = fmt::format("node '{}/tests/duckdb/read_back.mjs'", YVO_SOURCE_DIR);
    for (const auto & file : files)
        command += fmt::format(" '{}'", file.string());
    command += " 2>&1";
    std::map<std::string, std::vector<kept_file_read>> out;
    FILE * pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;)
        text.append(buffer, got);
    ::pclose(pipe);
    std::vector<kept_file_read> * reads = nullptr;
    for (const auto & line : kept_split(text, '\n')) {
        const auto space = line.find(' ');
        const auto head = line.substr(0, space);
        const auto rest = space == std::string::npos ? std::string{} : line.substr(space + 1);
        if (head == "file") {
            reads = &out[rest];
        } else if (reads != nullptr && head == "reader") {
            reads->push_back({rest, {}, {}, {}});
        } else if (reads != nullptr && head == "refused") {
            const auto name_end = rest.find(' ');
            reads->push_back({rest.substr(0, name_end),
                              name_end == std::string::npos ? std::string{} : rest.substr(name_end + 1),
                              {},
                              {}});
        } else if (reads != nullptr && !reads->empty() && head == "names") {
            reads->back().names = kept_split(rest, '\t');
        } else if (reads != nullptr && !reads->empty() && head == "row") {
            reads->back().rows.push_back(fmt::format("{}", fmt::join(kept_split(rest, '\t'), "|")));
        }
    }
    return out;
}

kept_file_read read_csv_ourselves(const std::filesystem::path & file)
{
    kept_file_read read{"the road's CSV reading", {}, {}, {}};
    std::ifstream in{file};
    std::string line;
    if (!std::getline(in, line)) {
        read.refused = "no header";
        return read;
    }
    read.names = kept_split(line, ',');
    while (std::getline(in, line))
        read.rows.push_back(fmt::format("{}", fmt::join(kept_split(line, ','), "|")));
    return read;
}

kept_file_read read_parquet_ourselves(const std::filesystem::path & file)
{
    namespace pq = formats::parquet;
    kept_file_read read{"the library's Parquet reader", {}, {}, {}};
    try {
        pq::file_reader reader{pq::open_file_source(file.string())};
        for (const auto & column : reader.columns())
            read.names.push_back(column.name);
        while (const auto batch = reader.read_row_group()) {
            for (std::int64_t r = 0; r < batch->num_rows; ++r) {
                std::vector<std::string> cells;
                for (const auto & column : batch->columns) {
                    const bool valid =
                        column->validity.empty() ||
                        ((column->validity[static_cast<std::size_t>(r) / 8] >> (r % 8)) & 1) != 0;
                    if (!valid) {
                        cells.emplace_back("\\N");
                    } else if (column->format == "u") {
                        const auto from =
                            static_cast<std::size_t>(column->offsets[static_cast<std::size_t>(r)]);
                        const auto to =
                            static_cast<std::size_t>(column->offsets[static_cast<std::size_t>(r) + 1]);
                        cells.emplace_back(reinterpret_cast<const char *>(column->values.data()) + from,
                                           to - from);
                    } else if (column->format == "g") {
                        double value = 0;
                        std::memcpy(&value, column->values.data() + 8 * r, 8);
                        cells.push_back(fmt::format("{}", value));
                    } else {
                        std::int64_t value = 0;
                        std::memcpy(&value, column->values.data() + 8 * r, 8);
                        cells.push_back(std::to_string(value));
                    }
                }
                read.rows.push_back(fmt::format("{}", fmt::join(cells, "|")));
            }
        }
    } catch (const std::exception & failure) {
        read.refused = failure.what();
    }
    return read;
}

// What every reader read of each file.
std::map<std::string, std::vector<kept_file_read>>
read_files_back(const std::vector<std::filesystem::path> & files)
{
    if (duckdb_reads_files()) return read_with_duckdb(files);
    std::map<std::string, std::vector<kept_file_read>> out;
    for (const auto & file : files)
        out[file.string()].push_back(file.extension() == ".csv" ? read_csv_ourselves(file)
                                                                : read_parquet_ourselves(file));
    return out;
}

// COPY of (time, k, v) to `file`: the answer, and the lines each reader read
// back, as problems of the answer when they are not the file's.
kept_answer copied(yvo_handle_t handle, const kept_plan & plan, const std::filesystem::path & file,
                   bool parquet)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (parquet)
        (void)yvo_option_set_parquet_compression(handle, static_cast<yvo_parquet_compression_t>(plan.codec));
    auto out = kept_timed(
        fmt::format("COPY to {}", parquet ? fmt::format("Parquet (codec option {})", plan.codec) : "CSV"),
        handle, [&](kept_answer &) {
            return run_text(handle, fmt::format("COPY (SELECT $timestamp, k, v FROM {}) INTO '{}' FORMAT {}",
                                                plan.table, file.string(), parquet ? "PARQUET" : "CSV"));
        });
    if (parquet) (void)yvo_option_set_parquet_compression(handle, yvo_parquet_compression_t{0});
    return out;
}

} // namespace kept_parts

kept_plan draw_kept_objects(std::uint64_t seed, std::uint64_t round, const std::string & table)
{
    using namespace kept_parts;
    random_source chance{(seed ^ 0x6B6570745F6F626Aull) * 0x9E3779B97F4A7C15ull + round};
    kept_plan plan;
    plan.drawn = true;
    plan.table = table + "k";
    plan.shard_s = chance.pick(std::vector<std::int64_t>{10, 60, 3'600});
    plan.ttl_s = chance.chance(50) ? 0 : 30 * kept_day;
    plan.before = drawn_others(chance, plan.table, {"w", "d", "s", "y"}, 2);
    plan.before.push_back({"k", "INT64"});
    plan.before.push_back({"v", "INT64"});
    kept_shuffle(chance, plan.before);
    plan.rows_before = static_cast<std::size_t>(chance.between(2, 5));
    plan.rows_after = static_cast<std::size_t>(chance.between(1, 3));
    plan.codec = static_cast<int>(chance.below(6));
    const auto roll = chance.below(100);
    const auto other = [&]() -> std::string {
        std::vector<std::string> others;
        for (const auto & column : plan.before)
            if (!kept_is_read(column)) others.push_back(column.name);
        if (others.empty()) {
            // One not read, in front of k and v, so that its drop numbers
            // them anew.
            plan.before.insert(plan.before.begin(), {"w", "INT64"});
            others.push_back("w");
        }
        return chance.pick(others);
    };
    if (roll < 30) {
        plan.change = kind::made_again;
        plan.after = drawn_others(chance, plan.table, {"w", "x", "s", "y", "z"}, 3);
        plan.after.push_back({"k", chance.chance(15) ? "STRING" : "INT64"});
        plan.after.push_back({"v", "INT64"});
        kept_shuffle(chance, plan.after);
        plan.after_shard_s = chance.chance(85) ? plan.shard_s : plan.shard_s == 60 ? 3'600 : 60;
    } else if (roll < 38) {
        plan.change = kind::dropped;
        plan.rows_after = 0;
    } else if (roll < 48) {
        plan.change = kind::add_column;
        plan.column = "x";
    } else if (roll < 56) {
        plan.change = kind::rename_other;
        plan.column = other();
        plan.renamed = plan.column + "2";
    } else if (roll < 64) {
        plan.change = kind::rename_read;
        plan.column = "k";
        plan.renamed = "k2";
    } else if (roll < 76) {
        plan.change = kind::drop_other;
        plan.column = other();
    } else if (roll < 84) {
        plan.change = kind::drop_read;
        plan.column = "v";
    } else {
        plan.ttl_s_after =
            chance.pick(std::vector<std::int64_t>{0, 7 * kept_day, 30 * kept_day, 60 * kept_day});
        plan.change =
            plan.ttl_s_after == 0 || chance.chance(50) ? kind::set_ttl_call : kind::set_ttl_statement;
    }
    return plan;
}

const char * kept_change_name(const kept_plan & plan) noexcept
{
    using namespace kept_parts;
    switch (plan.change) {
    case kind::made_again:
        return "DROP TABLE and CREATE TABLE";
    case kind::dropped:
        return "DROP TABLE";
    case kind::add_column:
        return "ADD COLUMN";
    case kind::rename_other:
        return "RENAME COLUMN of another column";
    case kind::rename_read:
        return "RENAME COLUMN of a column read";
    case kind::drop_other:
        return "DROP COLUMN of another column";
    case kind::drop_read:
        return "DROP COLUMN of a column read";
    case kind::set_ttl_statement:
        return "SET TTL (ALTER TABLE)";
    case kind::set_ttl_call:
        return "SET TTL (yvo_ts_set_ttl)";
    }
    return "?";
}

std::vector<std::string> kept_plan_lines(const kept_plan & plan)
{
    using namespace kept_parts;
    std::vector<std::string> lines;
    if (!plan.drawn) return lines;
    lines.push_back(fmt::format("kept objects: {}, then {} rows",
                                create_text(plan.table, plan.before, plan.shard_s, plan.ttl_s),
                                plan.rows_before));
    lines.push_back(
        "kept objects: a client's handle makes the local reader (twice), the random reader (with WHERE "
        "v >= 0 too) and a bulk reader of k and v, and reads k and v once");
    for (const auto & statement : change_statements(plan))
        lines.push_back(fmt::format("kept objects: the changing handle: {}", statement));
    if (plan.rows_after != 0)
        lines.push_back(fmt::format("kept objects: the changing handle writes {} rows", plan.rows_after));
    lines.push_back(
        fmt::format("kept objects: the client reads with each, pushes (k, v) = (7, 8), copies $timestamp, "
                    "k, v to CSV and Parquet (codec option {})",
                    plan.codec));
    return lines;
}

kept_answers run_kept_objects(const kept_plan & plan, yvo_handle_t maker, yvo_handle_t changer,
                              const std::filesystem::path & folder)
{
    using namespace kept_parts;
    kept_answers out;
    if (!plan.drawn) return out;
    const auto run = [&](const std::string & statement) {
        const auto code = run_text(changer, statement);
        if (code != yvo_e_ok)
            out.problems.push_back(fmt::format("{} {} answered 0x{:08X} \"{}\"", kept_check, statement, code,
                                               last_message(changer, code)));
        return code == yvo_e_ok;
    };
    if (!run(create_text(plan.table, plan.before, plan.shard_s, plan.ttl_s)) ||
        !run(insert_text(plan.table, plan.before, plan.rows_before, kept_first_second, false)))
        return out;

    made_objects made;
    made.handle = maker;
    make_objects(made, plan.table);
    out.problems.insert(out.problems.end(), made.problems.begin(), made.problems.end());
    if (!made.problems.empty()) {
        (void)run_text(changer, "DROP TABLE " + plan.table);
        return out;
    }

    for (const auto & statement : change_statements(plan)) {
        if (plan.change == kind::set_ttl_call) {
            const auto code = yvo_ts_set_ttl(changer, plan.table.c_str(),
                                             static_cast<std::uint64_t>(plan.ttl_s_after) * 1000);
            if (code != yvo_e_ok)
                out.problems.push_back(fmt::format("{} {} answered 0x{:08X} \"{}\"", kept_check, statement,
                                                   code, last_message(changer, code)));
        } else if (!run(statement)) {
            return out;
        }
    }
    const auto after = columns_after(plan);
    if (plan.rows_after != 0 &&
        !run(insert_text(plan.table, after, plan.rows_after, kept_after_second, true)))
        return out;

    out.answers.push_back(kept_timed("the local reader, read whole", maker, [&](kept_answer & a) {
        return read_local(made.whole, kept_span, false, a);
    }));
    out.answers.push_back(kept_timed("the local reader, streamed", maker, [&](kept_answer & a) {
        return read_local(made.streamed, kept_span, true, a);
    }));
    out.answers.push_back(kept_timed(
        "the random reader", maker, [&](kept_answer & a) { return read_random(made.random, kept_span, a); }));
    out.answers.push_back(kept_timed("the random reader with WHERE v >= 0", maker, [&](kept_answer & a) {
        return read_random(made.filtered, kept_span, a);
    }));
    out.answers.push_back(kept_timed("the bulk reader fetched before", maker,
                                     [&](kept_answer & a) { return read_bulk(maker, made.bulk, a); }));

    // A push of (k, v) by name, through the definition the handle keeps.
    out.answers.push_back(kept_timed("a push of (k, v) = (7, 8)", maker, [&](kept_answer &) {
        yvo_timespec_t at{kept_pushed_second, 0};
        std::int64_t k = 7;
        std::int64_t v = 8;
        yvo_exp_batch_push_column_t columns[] = {{"k", yvo_ts_column_int64, &k},
                                                 {"v", yvo_ts_column_int64, &v}};
        yvo_exp_batch_push_table_t table{};
        table.name = plan.table.c_str();
        table.data = {1, 2, &at, columns};
        return yvo_exp_batch_push(maker, yvo_exp_batch_push_transactional, &table, nullptr, 1);
    }));

    const auto csv = folder / fmt::format("{}.csv", plan.table);
    const auto parquet = folder / fmt::format("{}.parquet", plan.table);
    out.answers.push_back(copied(maker, plan, csv, false));
    out.answers.push_back(copied(maker, plan, parquet, true));
    std::vector<std::filesystem::path> written;
    for (const auto * file : {&csv, &parquet}) {
        std::error_code ignored;
        if (std::filesystem::exists(*file, ignored)) written.push_back(*file);
    }
    const auto reads = read_files_back(written);
    for (auto & answer : out.answers) {
        const bool is_csv = answer.what == "COPY to CSV";
        if (!answer.what.starts_with("COPY")) continue;
        const auto & file = is_csv ? csv : parquet;
        std::error_code ignored;
        const bool exists = std::filesystem::exists(file, ignored);
        if (answer.code != yvo_e_ok) {
            if (exists)
                answer.problems.push_back(fmt::format("the refused COPY left {} behind", file.string()));
            continue;
        }
        const auto found = reads.find(file.string());
        if (!exists || found == reads.end() || found->second.empty()) {
            answer.problems.push_back(fmt::format("no reader read back {}", file.string()));
            continue;
        }
        for (const auto & read : found->second) {
            if (read.refused) {
                answer.problems.push_back(
                    fmt::format("{} refused {}: {}", read.reader, file.string(), *read.refused));
                continue;
            }
            // The first reader's lines are the answer's; each other must
            // read the same.
            if (&read == &found->second.front()) {
                answer.rows = read.rows;
                answer.rows.insert(answer.rows.begin(), fmt::format("names {}", fmt::join(read.names, "|")));
            } else if (read.rows != found->second.front().rows || read.names != found->second.front().names) {
                answer.problems.push_back(fmt::format("{} reads {} otherwise than {}", read.reader,
                                                      file.string(), found->second.front().reader));
            }
        }
    }

    // What the table holds now, read by name on the changing handle.
    out.answers.push_back(kept_timed("the table read back", changer, [&](kept_answer & a) {
        yvo_query_result_t * result = nullptr;
        const auto code =
            yvo_query(changer, fmt::format("SELECT $timestamp, k, v FROM {}", plan.table).c_str(), &result);
        if (code == yvo_e_ok && result != nullptr)
            for (std::size_t r = 0; r < result->row_count; ++r) {
                const auto & time = result->rows[r][0];
                const auto text = [](const yvo_point_result_t & cell) -> std::string {
                    switch (cell.type) {
                    case yvo_query_result_int64:
                        return kept_int64_text(static_cast<std::int64_t>(cell.payload[0]));
                    case yvo_query_result_string:
                        return std::string{reinterpret_cast<const char *>(cell.payload[0]),
                                           static_cast<std::size_t>(cell.payload[1])};
                    default:
                        return "\\N";
                    }
                };
                a.rows.push_back(fmt::format("{}|{}|{}",
                                             static_cast<std::int64_t>(time.payload[0]) * 1'000'000'000 +
                                                 static_cast<std::int64_t>(time.payload[1]),
                                             text(result->rows[r][1]), text(result->rows[r][2])));
            }
        yvo_release(changer, result);
        return code;
    }));
    if (plan.change != kind::dropped) (void)run_text(changer, "DROP TABLE " + plan.table);
    std::error_code ignored;
    std::filesystem::remove(csv, ignored);
    std::filesystem::remove(parquet, ignored);
    return out;
}

namespace kept_parts {

// What each kept object must answer.
struct kept_expected
{
    // Rows, or a refusal with this code whose message holds `names` (the
    // parts between '|'); `any_code`: a refusal of any code.
    std::vector<std::string> rows;
    yvo_error_t code = yvo_e_ok;
    std::string names;
    bool any_code = false;
};

kept_expected expected_of(const kept_plan & plan, const std::string & what)
{
    const auto after = columns_after(plan);
    const bool k_retyped = type_text(after, "k") == "STRING";
    const bool kept = std::ranges::count_if(after, kept_is_read) == 2;
    const bool push_taken = kept && !k_retyped;
    const auto table_gone = [] { return kept_expected{{}, yvo_e_alias_not_found, ""}; };
    const auto refused = [&](std::string names) {
        return kept_expected{{}, yvo_e_conflict, fmt::format("table '{}'", plan.table) + "|" + names};
    };
    // The rows the table held before, and those written after, as a reader
    // bound to k and v reads them (a renamed k goes on being read as k).
    auto before_rows = kept_rows(plan.before, plan.rows_before, kept_first_second, false);
    const auto later_rows = kept_rows(after, plan.rows_after, kept_after_second, true,
                                      plan.change == kind::rename_read ? "k2" : "k");
    auto held = plan.change == kind::made_again ? std::vector<kept_row>{} : before_rows;
    held.insert(held.end(), later_rows.begin(), later_rows.end());

    if (what == "the bulk reader fetched before") return {kept_row_texts(before_rows), yvo_e_ok, ""};
    if (what.starts_with("the local reader") || what.starts_with("the random reader")) {
        switch (plan.change) {
        case kind::dropped:
            return table_gone();
        case kind::made_again:
            if (k_retyped) return refused("column 'k' changed its type");
            if (plan.after_shard_s != plan.shard_s) return refused("shard size changed");
            break;
        case kind::drop_read:
            return refused("column 'v' was dropped");
        default:
            break;
        }
        return {kept_row_texts(held), yvo_e_ok, ""};
    }
    if (what.starts_with("a push")) {
        if (plan.change == kind::dropped) return table_gone();
        if (push_taken) return {};
        // Refused for the column the table lacks, or lists of another type.
        const bool lacks_v = plan.change == kind::drop_read;
        return {{}, yvo_e_column_not_found, lacks_v ? "'v'" : "'k'", true};
    }
    // The push's row, where it was taken, is the table's.
    if (push_taken) held.push_back({kept_pushed_second, "7", "8"});
    if (what.starts_with("COPY")) {
        if (plan.change == kind::dropped) return table_gone();
        if (!kept) return {{}, yvo_e_column_not_found, ""};
        auto rows = kept_row_texts(held, what == "COPY to CSV");
        rows.insert(rows.begin(), "names $timestamp|k|v");
        return {rows, yvo_e_ok, ""};
    }
    // The table read back by name.
    if (plan.change == kind::dropped) return table_gone();
    if (!kept) return {{}, yvo_e_column_not_found, ""};
    return {kept_row_texts(held), yvo_e_ok, ""};
}

} // namespace kept_parts

std::vector<std::string> judge_kept_objects(const kept_plan & plan, const kept_answers & answers,
                                            const test::time_bound & call_bound)
{
    using namespace kept_parts;
    std::vector<std::string> out = answers.problems;
    for (const auto & answer : answers.answers) {
        const auto said =
            fmt::format("{} after {}: 0x{:08X}{}", answer.what, fmt::join(change_statements(plan), "; "),
                        answer.code, answer.message.empty() ? "" : fmt::format(" \"{}\"", answer.message));
        for (const auto & problem : answer.problems)
            out.push_back(fmt::format("{} {}: {}", kept_check, said, problem));
        if (const auto over = test::exceeded(std::chrono::nanoseconds{answer.took_ns}, call_bound);
            !over.empty())
            out.push_back(fmt::format("{} {}: {}", kept_check, said, over));
        const auto expected = expected_of(plan, answer.what);
        // The table read back is the model's own check; a refusal it met
        // with a column gone is a true answer as any other refusal.
        const bool refused_as_due =
            expected.code != yvo_e_ok &&
            (expected.any_code ? answer.code != yvo_e_ok : answer.code == expected.code) &&
            std::ranges::all_of(kept_split(expected.names, '|'), [&](const std::string & part) {
                return part.empty() || answer.message.find(part) != std::string::npos;
            });
        if (expected.code != yvo_e_ok) {
            if (!refused_as_due)
                out.push_back(fmt::format("{} {}, where a refusal 0x{:08X} naming \"{}\" is due", kept_check,
                                          said, expected.code, expected.names));
            continue;
        }
        if (answer.code != yvo_e_ok) {
            out.push_back(fmt::format("{} {}, where rows are due: {}", kept_check, said,
                                      fmt::join(expected.rows, "; ")));
            continue;
        }
        if (!answer.what.starts_with("a push") && answer.rows != expected.rows)
            out.push_back(fmt::format("{} {} handed out {} where the rows are {}", kept_check, said,
                                      fmt::join(answer.rows, "; "), fmt::join(expected.rows, "; ")));
    }
    return out;
}

round_readers::round_readers(yvo_handle_t handle, const std::string & table) : handle_{handle}
{
    using namespace kept_parts;
    const yvo_ts_column_info_t infos[] = {{"k", yvo_ts_column_int64}, {"w", yvo_ts_column_int64}};
    const char * names[] = {"$timestamp", "k", "w"};
    if (const auto code = yvo_ts_local_table_init(handle, table.c_str(), infos, 2, &local_); code != yvo_e_ok)
        made_ += fmt::format("the local reader could not be made: 0x{:08X} \"{}\"; ", code,
                             last_message(handle, code));
    if (const auto code = yvo_random_reader_init(handle, table.c_str(), names, 3, nullptr, &random_);
        code != yvo_e_ok)
        made_ += fmt::format("the random reader could not be made: 0x{:08X} \"{}\"; ", code,
                             last_message(handle, code));
}

round_readers::~round_readers()
{
    yvo_release(handle_, local_);
    yvo_release(handle_, random_);
}

std::vector<std::string> round_readers::judge_after(const yvo_ts_range_t & span,
                                                    const step_answer & read_back,
                                                    const test::time_bound & call_bound) const
{
    using namespace kept_parts;
    std::vector<std::string> out;
    if (!made_.empty())
        out.push_back(fmt::format("{} made before the round's changes: {}", kept_check, made_));
    if (read_back.code != yvo_e_ok) return out;
    std::vector<std::string> back;
    for (const auto & row : read_back.rows)
        back.push_back(fmt::format("{}|{}|{}", row.second * 1'000'000'000 + row.nanosecond, row.k, row.w));
    const auto judged = [&](const kept_answer & answer) {
        const auto said = fmt::format("{} {} made before the round's changes, read after them: 0x{:08X}{}",
                                      kept_check, answer.what, answer.code,
                                      answer.message.empty() ? "" : fmt::format(" \"{}\"", answer.message));
        if (const auto over = test::exceeded(std::chrono::nanoseconds{answer.took_ns}, call_bound);
            !over.empty())
            out.push_back(fmt::format("{}: {}", said, over));
        for (const auto & problem : answer.problems)
            out.push_back(fmt::format("{}: {}", said, problem));
        if (answer.code != yvo_e_ok)
            out.push_back(fmt::format("{}, where the read back gave {} rows", said, back.size()));
        else if (answer.rows != back)
            out.push_back(fmt::format("{}: {} rows, {} where the read back gave {}", said, answer.rows.size(),
                                      fmt::join(answer.rows, "; "), fmt::join(back, "; ")));
    };
    if (local_ != nullptr)
        judged(kept_timed("the local reader", handle_,
                          [&](kept_answer & a) { return read_local(local_, span, false, a); }));
    if (random_ != nullptr)
        judged(kept_timed("the random reader", handle_,
                          [&](kept_answer & a) { return read_random(random_, span, a); }));
    return out;
}

} // namespace yvo::soak
