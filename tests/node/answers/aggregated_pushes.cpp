#include "node/answers/aggregated_pushes.hpp"

#include "node/answers/push_checks.hpp"
#include "node/engine/cell_value.hpp"
#include "node/engine/unmodelled_request.hpp"
#include "node/engine/window_table.hpp"
#include "node/stores/stored_columns.hpp"

#include "records/tables/ts_root.hpp"
#include "serialization/kernel/ts_root_codec.hpp"

#include <fmt/format.h>

#include <bit>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace yvo::test_node {

// The helpers keep a namespace of their own: the node's sources build in
// batches, and these short names must meet no other file's.
namespace aggregated_pushes {

using protocol::ts::column_kind;

constexpr std::string_view timestamp_column = "$timestamp";

// The cell of `row` as a cluster's column holds it: an absent cell is the
// null value of the column's kind.
window_cell pushed_cell(const stored_column & column, kernel::column_type type, std::size_t row)
{
    const bool present = row < column.present.size() && column.present[row] != 0;
    switch (carried_kind(type)) {
    case column_kind::double_:
        return present ? std::bit_cast<double>(column.words[row]) : std::numeric_limits<double>::quiet_NaN();
    case column_kind::int64:
        return present ? column.words[row] : std::numeric_limits<std::int64_t>::min();
    case column_kind::timespec:
        return present ? yvo::timespec{column.words[2 * row], column.words[2 * row + 1]}
                       : yvo::timespec::null();
    default:
        return present ? std::string{column.bytes_at(row)} : std::string{};
    }
}

// The window of an aggregated table and the rows it gives, for the shard that
// keeps them.
class aggregated_shard final : public shard_computation
{
  public:
    aggregated_shard(std::vector<std::uint8_t> record, std::vector<table_store::column> sources,
                     window_definition definition)
        : record_{std::move(record)}, sources_{std::move(sources)}, table_{std::move(definition)}
    {
    }

    const std::vector<std::uint8_t> & record() const noexcept { return record_; }

    stored_shard take(const stored_shard & pushed, bool keep) override
    {
        const std::lock_guard lock{mutex_};
        window_table next = table_;
        next.insert(rows_of(pushed));
        stored_shard out = shard_of(next);
        if (keep) table_ = std::move(next);
        return out;
    }

  private:
    std::vector<window_row> rows_of(const stored_shard & pushed) const
    {
        std::vector<const stored_column *> columns;
        for (const auto & source : sources_) {
            if (source.name == timestamp_column) {
                columns.push_back(nullptr);
                continue;
            }
            const auto found = pushed.columns.find(source.name);
            if (found == pushed.columns.end() ||
                found->second.kind != carried_kind(static_cast<kernel::column_type>(source.type)))
                throw unmodelled_request{
                    fmt::format("a push into an aggregated table without its column \"{}\" (a "
                                "cluster refuses it with a kernel error)",
                                source.name)};
            columns.push_back(&found->second);
        }
        std::vector<window_row> rows(pushed.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r].time_ns = pushed.times[r];
            rows[r].cells.reserve(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const auto type = static_cast<kernel::column_type>(sources_[c].type);
                if (columns[c] == nullptr)
                    rows[r].cells.emplace_back(stored_row_time(pushed, r));
                else
                    rows[r].cells.push_back(pushed_cell(*columns[c], type, r));
            }
        }
        return rows;
    }

    static stored_shard shard_of(const window_table & table)
    {
        stored_shard out;
        const auto & columns = table.definition().columns;
        const auto & rows = table.rows();
        out.times.reserve(rows.size());
        for (const auto & row : rows)
            out.times.push_back(row.time_ns);
        out.times_changed_from(0);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const column_kind kind = carried_kind(columns[c].result);
            // Made whole, even when every cell is NULL; a table may hold no
            // row at all.
            if (!rows.empty()) set_cell(out, columns[c].name, kind, 0, std::monostate{});
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (!std::holds_alternative<std::monostate>(rows[r].cells[c]))
                    set_cell(out, columns[c].name, kind, r, rows[r].cells[c]);
        }
        return out;
    }

    std::mutex mutex_;
    const std::vector<std::uint8_t> record_;
    const std::vector<table_store::column> sources_;
    window_table table_;
};

} // namespace aggregated_pushes

void prepare_aggregated_push(answer_context & context, const protocol::ts::decoded_batch_push & message)
{
    using aggregated_pushes::aggregated_shard;
    const auto table = context.data.tables.find(message.table);
    if (!table || table->aggregated.empty()) return;
    if (message.deduplication_mode != 0 || !message.truncate_ranges.empty() ||
        message.number == protocol::ts::batch_push_truncate::number)
        throw unmodelled_request{"a deduplicating or truncating push into an aggregated table"};
    push_store & pushes = context.data.pushes.at(context.node);
    // The computation the shard has, or the one another node began for it.
    for (const push_store & node_pushes : context.data.pushes) {
        const auto kept = std::dynamic_pointer_cast<aggregated_shard>(node_pushes.computation(message.shard));
        if (!kept || kept->record() != table->aggregated) continue;
        if (&node_pushes != &pushes) pushes.compute_shard(message.table, message.shard, kept);
        return;
    }
    kernel::ts_aggregated aggregated;
    serialization::read_view record{table->aggregated.data(), table->aggregated.size()};
    if (serialization::codec<kernel::ts_aggregated>::decode(record, aggregated))
        throw unmodelled_request{
            fmt::format("the definition of aggregated table \"{}\", which does not decode", message.table)};
    std::vector<kernel::column_type> types;
    for (const auto & column : table->columns)
        types.push_back(static_cast<kernel::column_type>(column.type));
    pushes.compute_shard(message.table, message.shard,
                         std::make_shared<aggregated_shard>(table->aggregated, table->columns,
                                                            make_window_definition(aggregated, types)));
}

} // namespace yvo::test_node
