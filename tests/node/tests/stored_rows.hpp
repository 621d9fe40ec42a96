#pragma once

// Stored shards written by hand for the evaluator's tests: one column at a
// time, a cell a row, nullopt where the row lacks the cell.

#include "node/stores/push_store.hpp"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace yvo::test_node::hand_made {

class shard_builder
{
  public:
    shard_builder(std::string table, std::vector<std::int64_t> times_ns)
    {
        shard_.table = std::move(table);
        shard_.times = std::move(times_ns);
    }

    shard_builder & integers(const std::string & name, const std::vector<std::optional<std::int64_t>> & cells)
    {
        auto & column = add(name, protocol::ts::column_kind::int64, cells);
        for (std::size_t i = 0; i < cells.size(); ++i)
            column.words[i] = cells[i].value_or(0);
        return *this;
    }

    shard_builder & doubles(const std::string & name, const std::vector<std::optional<double>> & cells)
    {
        auto & column = add(name, protocol::ts::column_kind::double_, cells);
        for (std::size_t i = 0; i < cells.size(); ++i)
            column.words[i] = std::bit_cast<std::int64_t>(cells[i].value_or(0.0));
        return *this;
    }

    shard_builder & timestamps(const std::string & name,
                               const std::vector<std::optional<yvo::timespec>> & cells)
    {
        auto & column = add(name, protocol::ts::column_kind::timespec, cells);
        column.words.assign(2 * cells.size(), 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto time = cells[i].value_or(yvo::timespec{});
            column.words[2 * i] = time.tv_sec;
            column.words[2 * i + 1] = time.tv_nsec;
        }
        return *this;
    }

    shard_builder & texts(const std::string & name, const std::vector<std::optional<std::string>> & cells)
    {
        auto & column = add(name, protocol::ts::column_kind::buffer, cells);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const std::string text = cells[i].value_or("");
            column.spans[i] = {column.bytes.size(), text.size()};
            column.bytes += text;
        }
        return *this;
    }

    stored_shard build() const { return shard_; }

  private:
    template <typename Cells>
    stored_column & add(const std::string & name, protocol::ts::column_kind kind, const Cells & cells)
    {
        auto & column = shard_.columns[name];
        column.kind = kind;
        column.words.assign(cells.size(), 0);
        column.spans.assign(cells.size(), {0, 0});
        column.present.clear();
        for (const auto & cell : cells)
            column.present.push_back(cell.has_value() ? 1 : 0);
        return column;
    }

    stored_shard shard_;
};

} // namespace yvo::test_node::hand_made
