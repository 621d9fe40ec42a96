#include "soak/entry_values.hpp"

#include <fmt/format.h>

#include <bit>

namespace yvo::soak {

const std::vector<looked_up_pool> looked_up_pools = {
    {&double_entries, "DOUBLE"},
    {&string_entries, "STRING"},
    {&timestamp_entries, "TIMESTAMP"},
};

namespace {

// "1700000123.0": seconds and nanoseconds.
std::string time_text(std::int64_t seconds, std::int64_t nanoseconds)
{
    return fmt::format("{}.{}", seconds, nanoseconds);
}

} // namespace

entry_value value_of_operation(const std::vector<std::string> & pool, std::uint64_t number)
{
    const auto n = static_cast<std::int64_t>(number);
    if (&pool == &integer_entries) return {"INTEGER", std::to_string(n * 10), std::to_string(n * 10)};
    if (&pool == &blob_entries) return {"BLOB", fmt::format("'c{}'", n), fmt::format("c{}", n)};
    if (&pool == &double_entries) return {"DOUBLE", fmt::format("{}.5", n), fmt::format("{}", n + 0.5)};
    if (&pool == &string_entries) return {"STRING", fmt::format("'p{}'", n), fmt::format("p{}", n)};
    const std::int64_t second = first_second + n;
    return {"TIMESTAMP", time_literal(second), time_text(second, 0)};
}

namespace {

// A cell of a LOOKUP, as the model holds it; none for NULL, an absent entry.
entry_model::value looked_up_value(const yvo_point_result_t & cell)
{
    switch (cell.type) {
    case yvo_query_result_double:
        return fmt::format("{}", std::bit_cast<double>(cell.payload[0]));
    case yvo_query_result_string:
    case yvo_query_result_blob:
        return std::string{reinterpret_cast<const char *>(cell.payload[0]),
                           static_cast<std::size_t>(cell.payload[1])};
    case yvo_query_result_timestamp:
        return time_text(static_cast<std::int64_t>(cell.payload[0]),
                         static_cast<std::int64_t>(cell.payload[1]));
    case yvo_query_result_none:
        return std::nullopt;
    default:
        return fmt::format("a cell of type {}", cell.type);
    }
}

} // namespace

answer make_lookup_table(yvo_handle_t handle)
{
    const auto made =
        timed_query(handle, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64)", lookup_table));
    if (made.code != yvo_e_ok) return made;
    return timed_query(handle, fmt::format("INSERT INTO {} ($timestamp, v) VALUES ({}, 0)", lookup_table,
                                           time_literal(first_second)));
}

std::vector<std::pair<std::string, entry_model::value>> look_up_entries(yvo_handle_t reader, answer & failed)
{
    std::vector<std::string> names;
    std::string items;
    for (const auto & pool : looked_up_pools)
        for (const auto & entry : *pool.entries) {
            items += fmt::format("{}lookup('{}', {})", items.empty() ? "" : ", ", entry, pool.kind);
            names.push_back(entry);
        }
    std::vector<std::pair<std::string, entry_model::value>> out;
    const auto read = timed_query(reader, fmt::format("SELECT {} FROM {}", items, lookup_table),
                                  [&](const yvo_query_result_t & result) {
                                      if (result.row_count != 1 || result.column_count != names.size())
                                          return;
                                      for (std::size_t k = 0; k < names.size(); ++k)
                                          out.emplace_back(names[k], looked_up_value(result.rows[0][k]));
                                  });
    if (read.code != yvo_e_ok) {
        failed = read;
    } else if (out.size() != names.size()) {
        failed = read;
        failed.code = yvo_e_invalid_reply;
        failed.message =
            fmt::format("the LOOKUPs of the entries did not give one row of {} cells", names.size());
    }
    return out;
}

} // namespace yvo::soak
