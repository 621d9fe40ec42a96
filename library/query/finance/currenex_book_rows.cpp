#include "query/finance/currenex_book_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

namespace yvo::finance::currenex {

namespace {

bool is_collapsed(execution_mode mode) noexcept
{
    return mode == execution_mode::collapsed || mode == execution_mode::collapsed_diff_only;
}

template <typename Book>
void write_orders(const Book & book, std::string_view side, const yvo_point_result_t & table_cell,
                  yvo::timespec at, extra_column extra, std::uint64_t cap, query::row_results & rows,
                  row_getter & getter, std::deque<yvo_point_result_t *> & emitted)
{
    double level = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t number = 0;
    for (const currenex_order & o : book.orders()) {
        if (number == 0 || !same_price_level(o.price, level)) {
            ++number;
            level = o.price;
        }
        if (cap != 0 && number > cap) break;
        yvo_point_result_t * cells = getter.take(emitted);
        std::size_t k = 0;
        write_time_cell(cells[k++], at);
        write_time_cell(cells[k++], o.timestamp);
        cells[k++] = table_cell;
        if (extra == extra_column::account_id) {
            const std::byte * stored = rows.blobs.add_blob(std::as_bytes(std::span{o.account_id}));
            write_text_cell(cells[k++], {reinterpret_cast<const char *>(stored), o.account_id.size()});
        }
        write_int64_cell(cells[k++], o.id);
        write_double_cell(cells[k++], o.price);
        write_double_cell(cells[k++], o.amount);
        write_text_cell(cells[k], side);
    }
}

template <typename Book>
void write_levels(const Book & book, std::string_view side, yvo::timespec at, std::uint64_t cap,
                  row_getter & getter, std::deque<yvo_point_result_t *> & emitted)
{
    double pending_price = std::numeric_limits<double>::quiet_NaN();
    double pending_amount = 0.0;
    std::uint64_t number = 0;
    bool pending = false;
    // Level numbers only matter under a cap.
    const auto flush = [&] {
        yvo_point_result_t * cells = getter.take(emitted);
        write_time_cell(cells[0], at);
        write_double_cell(cells[1], pending_price);
        write_double_cell(cells[2], pending_amount);
        write_text_cell(cells[3], side);
    };
    for (const currenex_order & o : book.orders()) {
        if (pending && same_price_level(o.price, pending_price)) {
            pending_amount += o.amount;
            continue;
        }
        if (cap != 0 && ++number > cap) break;
        if (pending) flush();
        pending = true;
        pending_price = o.price;
        pending_amount = o.amount;
    }
    if (pending) flush();
}

struct collapsed_order
{
    double price;
    double amount;
    bool is_buy;
};

bool collapsed_order_less(const collapsed_order & a, const collapsed_order & b) noexcept
{
    if (!same_price_level(a.price, b.price)) return compare_nan_last(a.price, b.price) < 0;
    if (!same_price_level(a.amount, b.amount)) return compare_nan_last(a.amount, b.amount) < 0;
    return !a.is_buy && b.is_buy;
}

collapsed_order collapsed_of(const yvo_point_result_t * row) noexcept
{
    return {std::bit_cast<double>(row[1].payload[0]), std::bit_cast<double>(row[2].payload[0]),
            row[3].payload[1] == buy_text.size()};
}

bool same_instant(const yvo_point_result_t * a, const yvo_point_result_t * b) noexcept
{
    return a[0].payload[0] == b[0].payload[0] && a[0].payload[1] == b[0].payload[1];
}

} // namespace

query::row_results prepare_results(execution_mode mode, extra_column extra)
{
    query::row_results rows;
    if (is_collapsed(mode))
        rows.column_names = {"$timestamp", "price", "amount", "side"};
    else if (extra == extra_column::account_id)
        rows.column_names = {"$timestamp", "order_timestamp", "$table", "account_id",
                             "order_id",   "price",           "amount", "side"};
    else
        rows.column_names = {"$timestamp", "order_timestamp", "$table", "order_id",
                             "price",      "amount",          "side"};
    return rows;
}

yvo_point_result_t * row_getter::take(std::deque<yvo_point_result_t *> & emitted)
{
    if (used_ == chunk_rows) {
        chunk_ = results_->chunks.emplace_back(chunk_rows * width_).data();
        used_ = 0;
    }
    yvo_point_result_t * row = chunk_ + used_++ * width_;
    emitted.push_back(row);
    return row;
}

void append_book_to_rows(const yvo_point_result_t & table_cell, const bid_book & bids, const ask_book & asks,
                         yvo::timespec at, execution_mode mode, extra_column extra,
                         const order_level_limit & limit, query::row_results & rows, row_getter & getter,
                         std::deque<yvo_point_result_t *> & emitted)
{
    const auto number = static_cast<std::uint32_t>(mode);
    if (number < 1 || number > 4) return;
    const std::uint64_t cap = mode == execution_mode::top ? 1 : limit.max_level;
    if (is_collapsed(mode)) {
        if (!bids.empty()) write_levels(bids, buy_text, at, cap, getter, emitted);
        if (!asks.empty()) write_levels(asks, sell_text, at, cap, getter, emitted);
        return;
    }
    if (!bids.empty()) write_orders(bids, buy_text, table_cell, at, extra, cap, rows, getter, emitted);
    if (!asks.empty()) write_orders(asks, sell_text, table_cell, at, extra, cap, rows, getter, emitted);
}

void filter_diff_only(std::deque<yvo_point_result_t *> & emitted)
{
    using position = std::deque<yvo_point_result_t *>::iterator;
    const auto next_block = [&](position first) {
        return std::find_if(first, emitted.end(),
                            [&](const yvo_point_result_t * row) { return !same_instant(row, *first); });
    };
    if (emitted.empty()) return;
    position first = emitted.begin();
    position last = next_block(first);
    if (last == emitted.end()) return;

    std::deque<yvo_point_result_t *> kept(first, last);
    std::vector<collapsed_order> previous;
    for (auto at = first; at != last; ++at)
        previous.push_back(collapsed_of(*at));
    std::stable_sort(previous.begin(), previous.end(), collapsed_order_less);

    while (last != emitted.end()) {
        first = last;
        last = next_block(first);
        std::vector<collapsed_order> current;
        bool changed = false;
        for (auto at = first; at != last; ++at) {
            const collapsed_order row = collapsed_of(*at);
            current.push_back(row);
            if (changed) continue;
            const auto found = std::lower_bound(previous.begin(), previous.end(), row, collapsed_order_less);
            changed = found == previous.end() || collapsed_order_less(row, *found);
        }
        if (changed) kept.insert(kept.end(), first, last);
        std::stable_sort(current.begin(), current.end(), collapsed_order_less);
        previous = std::move(current);
    }
    emitted = std::move(kept);
}

} // namespace yvo::finance::currenex
