#include "node/answers/pushed_columns.hpp"

#include "serialization/kernel/ts_root_codec.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace yvo::test_node {

namespace {

std::int64_t number_of(const std::string & text)
{
    return static_cast<std::int64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

bool within(std::int64_t ns, const time::interval & range)
{
    const __int128 begin = static_cast<__int128>(range.begin.tv_sec) * 1'000'000'000 + range.begin.tv_nsec;
    const __int128 end = static_cast<__int128>(range.end.tv_sec) * 1'000'000'000 + range.end.tv_nsec;
    return ns >= begin && ns < end;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0)) --q;
    return q;
}

} // namespace

std::map<std::int64_t, std::vector<pushed_row>> rows_by_shard(const push_store & pushes, const std::string & table,
                                                              const time::interval_list & ranges,
                                                              std::int64_t shard_size)
{
    std::map<std::int64_t, std::vector<pushed_row>> shards;
    for (auto & row : pushes.rows(table)) {
        bool wanted = false;
        for (const auto & range : ranges) wanted = wanted || within(row.time_ns, range);
        if (!wanted) continue;
        const std::int64_t ms = floor_div(row.time_ns, 1'000'000);
        shards[floor_div(ms, shard_size) * shard_size].push_back(std::move(row));
    }
    return shards;
}

std::optional<std::map<std::uint64_t, std::string>> column_names(const table_store & tables,
                                                                 const std::string & table)
{
    const auto record = tables.schema_record(table);
    if (!record) return std::nullopt;
    kernel::ts_root schema;
    serialization::read_view content{record->data(), record->size()};
    if (serialization::versioned_codec<kernel::ts_root>::decode(content, schema)) return std::nullopt;
    std::map<std::uint64_t, std::string> names;
    for (const auto & column : schema.columns) {
        std::string name{static_cast<const char *>(column.name.data()), column.name.size()};
        if (!name.empty() && name.back() == '\0') name.pop_back();
        names.emplace(column.index, std::move(name));
    }
    return names;
}

const std::string * cell_of(const pushed_row & row, const std::string & column)
{
    const auto found = row.cells.find(column);
    return found == row.cells.end() ? nullptr : &found->second;
}

double double_cell(const std::string * cell)
{
    const auto bits = cell ? static_cast<std::uint64_t>(number_of(*cell)) : 0x7FF8000000000000ull;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::int64_t integer_cell(const std::string * cell)
{
    return cell ? number_of(*cell) : std::numeric_limits<std::int64_t>::min();
}

yvo::timespec timestamp_cell(const std::string * cell)
{
    if (cell == nullptr) return yvo::timespec::null();
    const auto dot = cell->find('.');
    return {number_of(cell->substr(0, dot)), number_of(cell->substr(dot + 1))};
}

} // namespace yvo::test_node
