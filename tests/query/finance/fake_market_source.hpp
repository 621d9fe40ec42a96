#pragma once

// A market source over tables and blobs a test fills: every read answers from
// memory, and the switches make a chosen read fail or come back wrong.

#include "query/finance/market_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace yvo::finance::testing {

using stored_values = std::variant<std::vector<double>, std::vector<std::int64_t>, std::vector<std::string>>;

struct stored_column
{
    std::vector<yvo::timespec> times;
    stored_values values;
};

class fake_market_source final : public market_source
{
  public:
    std::map<std::string, std::map<std::string, stored_column>> tables;
    std::map<std::string, std::vector<std::uint8_t>> blobs;

    // Switches.
    std::size_t fail_read_number = 0; // the n-th column read fails (1-based)
    yvo_error_t read_failure = yvo_e_alias_not_found;
    std::string wrong_kind_column; // comes back as doubles
    std::string short_column;      // comes back one point short
    bool fail_blob_writes = false;
    // Runs before each column read, given the table and the column: a
    // write that lands between two of a table's column reads.
    std::function<void(const std::string & table, std::string_view column)> before_read;

    // What was asked.
    std::size_t reads = 0;
    std::size_t sums = 0;
    std::vector<std::string> listed_prefixes;
    std::vector<std::string> written_blobs;
    std::vector<time::interval> selected_ranges;
    std::vector<std::string> prepared_tables;

    void add(const std::string & table, const std::string & column, std::vector<yvo::timespec> times,
             stored_values values)
    {
        tables[table][column] = {std::move(times), std::move(values)};
    }

    yvo_error_t open() override { return yvo_e_ok; }

    yvo_error_t read_column(const yvo::alias<> & table, std::string_view column, point_kind kind,
                            const time::interval & range, column_points & out) override
    {
        ++reads;
        if (fail_read_number != 0 && reads == fail_read_number) return read_failure;
        if (before_read) before_read(table.name, column);
        const stored_column * stored = find(table.name, column);
        if (stored == nullptr) return yvo_e_column_not_found;
        std::vector<std::size_t> rows = rows_in(*stored, range);
        if (column == short_column && !rows.empty()) rows.pop_back();
        if (column == wrong_kind_column) {
            client::range_points<double> points;
            for (std::size_t r : rows)
                points.push_back(stored->times[r], 0.0);
            out = std::move(points);
            return yvo_e_ok;
        }
        std::visit(
            [&](const auto & values) {
                using value_type = typename std::decay_t<decltype(values)>::value_type;
                if constexpr (std::is_same_v<value_type, std::string>) {
                    client::range_points<shared_buffer> points;
                    for (std::size_t r : rows)
                        points.push_back(stored->times[r],
                                         values[r].empty()
                                             ? shared_buffer{}
                                             : make_shared_buffer(yvo::slice{std::string_view{values[r]}}));
                    out = std::move(points);
                } else {
                    client::range_points<value_type> points;
                    for (std::size_t r : rows)
                        points.push_back(stored->times[r], values[r]);
                    out = std::move(points);
                }
            },
            stored->values);
        (void)kind;
        return yvo_e_ok;
    }

    yvo_error_t column_extent(const yvo::alias<> & table, std::string_view column,
                              const time::interval & range, std::optional<time::interval> & out) override
    {
        const stored_column * stored = find(table.name, column);
        if (stored == nullptr) return yvo_e_column_not_found;
        const auto rows = rows_in(*stored, range);
        out.reset();
        if (rows.empty()) return yvo_e_ok;
        yvo::timespec first = stored->times[rows.front()], last = first;
        for (std::size_t r : rows) {
            first = std::min(first, stored->times[r]);
            last = std::max(last, stored->times[r]);
        }
        out = time::interval{first, last};
        return yvo_e_ok;
    }

    yvo_error_t int64_sum(const yvo::alias<> & table, std::string_view column, const time::interval & range,
                          std::uint64_t & count, std::uint64_t & sum) override
    {
        ++sums;
        const stored_column * stored = find(table.name, column);
        if (stored == nullptr) return yvo_e_column_not_found;
        const auto * values = std::get_if<std::vector<std::int64_t>>(&stored->values);
        if (values == nullptr) return yvo_e_incompatible_type;
        count = 0;
        sum = 0;
        for (std::size_t r : rows_in(*stored, range))
            if ((*values)[r] != std::numeric_limits<std::int64_t>::min()) {
                ++count;
                sum += static_cast<std::uint64_t>((*values)[r]);
            }
        return yvo_e_ok;
    }

    // Over the range as one piece, whatever the types asked: numbers by
    // their sum (int64 wrapping), texts by how many times each is held.
    yvo_error_t shard_aggregates(const yvo::alias<> & table, std::string_view column, point_kind,
                                 const time::interval & range, std::size_t,
                                 std::span<const aggregation_type> types,
                                 std::vector<aggregation::partial_result> & out) override
    {
        ++sums;
        out.clear();
        const stored_column * stored = find(table.name, column);
        if (stored == nullptr) return yvo_e_column_not_found;
        const auto rows = rows_in(*stored, range);
        if (rows.empty()) return yvo_e_ok;
        const aggregation::partial_result figure = std::visit(
            [&](const auto & values) -> aggregation::partial_result {
                using value_type = typename std::decay_t<decltype(values)>::value_type;
                if constexpr (std::is_same_v<value_type, std::string>) {
                    yvo::frequency_map<shared_buffer> counts;
                    for (std::size_t r : rows)
                        ++counts.counts[make_shared_buffer(yvo::slice{std::string_view{values[r]}})];
                    return counts;
                } else if constexpr (std::is_same_v<value_type, std::int64_t>) {
                    aggregation::accumulation_result<std::int64_t> total;
                    for (std::size_t r : rows) {
                        ++total.count;
                        total.int_value =
                            static_cast<std::int64_t>(static_cast<std::uint64_t>(total.int_value) +
                                                      static_cast<std::uint64_t>(values[r]));
                    }
                    return total;
                } else {
                    aggregation::accumulation_result<double> total;
                    for (std::size_t r : rows) {
                        ++total.count;
                        total.value += values[r];
                    }
                    return total;
                }
            },
            stored->values);
        out.assign(types.size(), figure);
        return yvo_e_ok;
    }

    yvo_error_t list_columns(const yvo::alias<> & table, std::vector<std::string> & out) override
    {
        const auto at = tables.find(table.name);
        if (at == tables.end()) return yvo_e_alias_not_found;
        for (const auto & [name, column] : at->second)
            out.push_back(name);
        return yvo_e_ok;
    }

    // WHERE is not evaluated here: the node tests cover it.
    yvo_error_t prepare_select(const yvo::alias<> & table, const query::conditional_expression &,
                               const client::requested_columns & columns) override
    {
        if (!tables.contains(table.name)) return yvo_e_alias_not_found;
        prepared_tables.push_back(table.name);
        selected_columns_[table.name] = columns;
        return yvo_e_ok;
    }

    yvo_error_t select(const yvo::alias<> & selected, const time::interval & range,
                       order_columns & out) override
    {
        selected_ranges.push_back(range);
        ++reads;
        if (fail_read_number != 0 && reads == fail_read_number) return read_failure;
        const auto asked = selected_columns_.find(selected.name);
        if (asked == selected_columns_.end()) return yvo_e_internal_local;
        const auto & table = tables.at(selected.name);
        const auto & times = table.begin()->second.times;
        std::vector<std::size_t> rows = rows_in(table.begin()->second, range);
        arena_ = std::make_unique<memory_arena>();
        for (auto & column : out)
            std::visit([](auto & v) { v.clear(); }, column);
        for (const auto & [name, position] : asked->second) {
            if (position >= out.size()) continue;
            if (name == "$timestamp") {
                auto & target = std::get<column_vector<yvo::timespec>>(out[position]);
                for (std::size_t r : rows)
                    target.push_back(times[r]);
                continue;
            }
            const stored_column & stored = table.at(name);
            std::visit(
                [&](const auto & values) {
                    using value_type = typename std::decay_t<decltype(values)>::value_type;
                    if constexpr (std::is_same_v<value_type, std::string>) {
                        auto & target = std::get<column_vector<yvo::slice>>(out[position]);
                        for (std::size_t r : rows)
                            target.push_back(arena_->clone(yvo::slice{std::string_view{values[r]}}));
                    } else {
                        auto & target = std::get<column_vector<value_type>>(out[position]);
                        for (std::size_t r : rows)
                            target.push_back(values[r]);
                    }
                },
                stored.values);
        }
        return yvo_e_ok;
    }

    yvo_error_t select_timestamps(const yvo::alias<> & selected, const time::interval & range,
                                  std::vector<yvo::timespec> & out) override
    {
        if (!selected_columns_.contains(selected.name)) return yvo_e_internal_local;
        const auto & column = tables.at(selected.name).begin()->second;
        for (std::size_t r : rows_in(column, range))
            out.push_back(column.times[r]);
        return yvo_e_ok;
    }

    yvo_error_t list_prefix(std::string_view prefix, std::size_t, std::vector<std::string> & out) override
    {
        listed_prefixes.emplace_back(prefix);
        for (const auto & [name, content] : blobs)
            if (name.starts_with(prefix)) out.push_back(name);
        return out.empty() ? yvo_e_alias_not_found : yvo_e_ok;
    }

    yvo_error_t read_blob(std::string_view name, std::vector<std::uint8_t> & out) override
    {
        const auto at = blobs.find(std::string{name});
        if (at == blobs.end()) return yvo_e_alias_not_found;
        out = at->second;
        return yvo_e_ok;
    }

    yvo_error_t entry_exists(std::string_view name) override
    {
        return blobs.contains(std::string{name}) ? yvo_e_ok : yvo_e_alias_not_found;
    }

    yvo_error_t write_blob(std::string_view name, yvo::slice content) override
    {
        if (fail_blob_writes) return yvo_e_internal_local;
        written_blobs.emplace_back(name);
        blobs[std::string{name}].assign(content.begin(), content.end());
        return yvo_e_ok;
    }

  private:
    const stored_column * find(const std::string & table, std::string_view column) const
    {
        const auto t = tables.find(table);
        if (t == tables.end()) return nullptr;
        const auto c = t->second.find(std::string{column});
        return c == t->second.end() ? nullptr : &c->second;
    }

    static std::vector<std::size_t> rows_in(const stored_column & column, const time::interval & range)
    {
        std::vector<std::size_t> rows;
        for (std::size_t r = 0; r < column.times.size(); ++r)
            if (range.begin <= column.times[r] && column.times[r] < range.end) rows.push_back(r);
        return rows;
    }

    std::map<std::string, client::requested_columns> selected_columns_;
    std::unique_ptr<memory_arena> arena_;
};

} // namespace yvo::finance::testing
