#include "client/tables/ttl_move_rows.hpp"

#include "client/push/push_messages.hpp"
#include "client/readers/schema_name_text.hpp"
#include "records/tables/ts_root.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <variant>

namespace yvo::client {

namespace {

using protocol::ts::column_kind;
namespace reply = protocol::ts::bulk_reply;

// The reply alternative of each push kind (the bulk reply's wire order).
std::size_t reply_alternative(column_kind kind) noexcept
{
    switch (kind) {
    case column_kind::buffer:
        return 0;
    case column_kind::double_:
        return 1;
    case column_kind::timespec:
        return 3;
    case column_kind::int64:
        break;
    }
    return 2;
}

} // namespace

moved_columns::moved_columns(const kernel::ts_root & schema)
{
    for (const auto & column : schema.columns) {
        names.emplace_back(schema_name_text(column.name));
        indexes.push_back(column.index);
        kinds.push_back(push_kind_of(column.type));
        read.push_back({static_cast<std::uint8_t>(column.type), static_cast<std::int64_t>(column.index)});
    }
}

moved_rows::moved_rows(const moved_columns & columns) : columns_{columns}, values_(columns.kinds.size())
{
    for (std::size_t c = 0; c < values_.size(); ++c)
        values_[c].kind = columns.kinds[c];
}

yvo_error_t moved_rows::add(std::int64_t shard_start, std::span<const reply::decoded_bucket> buckets,
                            const shared_buffer & reply)
{
    // Checked whole before any row is taken: a reply refused adds nothing.
    for (const auto & bucket : buckets) {
        if (bucket.base_time != shard_start) return yvo_e_invalid_reply;
        for (std::size_t c = 0; c < values_.size(); ++c) {
            const auto found = bucket.columns.find(columns_.indexes[c]);
            if (found == bucket.columns.end() || found->second.index() != reply_alternative(values_[c].kind))
                return yvo_e_invalid_reply;
        }
    }
    for (const auto & bucket : buckets) {
        const std::size_t rows = bucket.time_offsets.size();
        const std::size_t first = offsets_.size();
        offsets_.resize(first + rows);
        bucket.time_offsets.copy_to(offsets_.data() + first, 0, rows);
        bytes_ += 8 * rows;
        for (std::size_t c = 0; c < values_.size(); ++c) {
            auto & into = values_[c];
            std::visit(
                [&]<typename Values>(const Values & values) {
                    if constexpr (std::is_same_v<Values, reply::byte_values>) {
                        into.buffers.reserve(into.buffers.size() + rows);
                        for (std::size_t r = 0; r < rows; ++r) {
                            into.buffers.push_back({values[r].data, values[r].size});
                            bytes_ += 16 + values[r].size;
                        }
                    } else {
                        using value_type = std::remove_cvref_t<decltype(values[0])>;
                        constexpr std::size_t words = sizeof(value_type) / 8;
                        const std::size_t at = into.words.size();
                        into.words.resize(at + words * rows);
                        values.copy_to(into.words.data() + at, 0, rows);
                        bytes_ += 8 * words * rows;
                    }
                },
                bucket.columns.find(columns_.indexes[c])->second);
        }
    }
    if (!buckets.empty()) replies_.push_back(reply);
    return yvo_e_ok;
}

void moved_rows::add(const moved_rows & other)
{
    offsets_.insert(offsets_.end(), other.offsets_.begin(), other.offsets_.end());
    for (std::size_t c = 0; c < values_.size(); ++c) {
        values_[c].words.insert(values_[c].words.end(), other.values_[c].words.begin(),
                                other.values_[c].words.end());
        values_[c].buffers.insert(values_[c].buffers.end(), other.values_[c].buffers.begin(),
                                  other.values_[c].buffers.end());
    }
    replies_.insert(replies_.end(), other.replies_.begin(), other.replies_.end());
    bytes_ += other.bytes_;
}

void moved_rows::sort_by_time()
{
    if (std::ranges::is_sorted(offsets_)) return;
    std::vector<std::size_t> order(offsets_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return offsets_[a] < offsets_[b]; });
    const auto permute = [&order]<typename T>(std::vector<T> & values, std::size_t width) {
        if (values.empty()) return;
        std::vector<T> sorted(values.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(order[k] * width), width,
                        sorted.begin() + static_cast<std::ptrdiff_t>(k * width));
        values = std::move(sorted);
    };
    permute(offsets_, 1);
    for (auto & column : values_) {
        permute(column.words, column.kind == column_kind::timespec ? 2 : 1);
        permute(column.buffers, 1);
    }
}

std::uint64_t moved_rows::row_bytes(std::size_t row) const noexcept
{
    std::uint64_t bytes = 8;
    for (const auto & column : values_) {
        if (column.kind == column_kind::buffer)
            bytes += 16 + column.buffers[row].size;
        else
            bytes += column.kind == column_kind::timespec ? 16 : 8;
    }
    return bytes;
}

protocol::ts::batch_push_data moved_rows::push_data(const moved_columns & columns, std::size_t first,
                                                    std::size_t last) const
{
    protocol::ts::batch_push_data data;
    data.timestamps = std::span{offsets_}.subspan(first, last - first);
    data.columns = columns.names;
    data.column_indexes = columns.indexes;
    data.column_data.reserve(values_.size());
    for (const auto & column : values_) {
        protocol::ts::column_view view;
        view.kind = column.kind;
        view.count = last - first;
        if (column.kind == column_kind::buffer)
            view.data = column.buffers.data() + first;
        else
            view.data = column.words.data() + first * (column.kind == column_kind::timespec ? 2 : 1);
        data.column_data.push_back(std::move(view));
    }
    return data;
}

} // namespace yvo::client
