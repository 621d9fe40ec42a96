// Rows of the local table reader: the columns' points merged by time, one
// row per point time, and the typed reads of the current row's cells.

#include "client/readers/local_table.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/listed_shards_kept.hpp"
#include "client/requests/tracked_copy.hpp"
#include "client/tables/ts_ranges.hpp"
#include "simd/null_value.hpp"
#include "time/row_time.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace yvo::client {

namespace {

template <typename Set>
using position_of =
    set_of_timeseries_payload_iterator<typename decltype(Set::value_type::values)::value_type>;

template <typename Set> auto bounds(const Set & set) noexcept
{
    using payload_type = typename Set::value_type;
    const payload_type * first = set.empty() ? nullptr : &*set.begin();
    return std::pair{first, first + set.size()};
}

// The alternative the cell reads of a column type take (symbols are read as
// their texts, once resolved); none for a type no read takes.
std::size_t read_alternative(kernel::column_type type) noexcept
{
    using kernel::column_type;
    switch (type) {
    case column_type::blob:
    case column_type::string:
    case column_type::symbol:
        return 0;
    case column_type::int64:
        return 1;
    case column_type::double_:
        return 2;
    case column_type::timestamp:
        return 3;
    }
    return std::variant_npos;
}

// A copy of text handed to the caller: its bytes and a zero after them, so
// that it reads as a C string too.
const char * track_text_copy(objects_tracker & objects, slice bytes, const char * label)
{
    auto copy = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    copy[bytes.size()] = '\0';
    const char * address = copy.get();
    objects.track(address, any_unique_ptr{copy.release(), [](void * p) { delete[] static_cast<char *>(p); }},
                  label);
    return address;
}

// Whether two columns' payloads hold the same times, payload for payload:
// then their points meet in the same rows wherever both are.
bool same_times(const column_payload_set & a, const column_payload_set & b) noexcept
{
    return std::visit(
        [](const auto & x, const auto & y) {
            if (x.size() != y.size()) return false;
            auto p = x.begin();
            for (auto q = y.begin(); q != y.end(); ++p, ++q) {
                const auto & left = p->time_offsets;
                const auto & right = q->time_offsets;
                if (p->base_time != q->base_time || left.size() != right.size() ||
                    p->values.size() != q->values.size())
                    return false;
                if (!left.empty() &&
                    std::memcmp(left.data(), right.data(), left.size() * sizeof(left[0])) != 0)
                    return false;
            }
            return true;
        },
        a, b);
}

// The number of the payload a position is in.
std::size_t payload_number(const column_position & position, const column_payload_set & set) noexcept
{
    return std::visit(
        [&](const auto & p) -> std::size_t {
            using payload_type = typename std::remove_cvref_t<decltype(p)>::payload_type;
            using value_type = typename decltype(payload_type::values)::value_type;
            const auto * payloads = std::get_if<timeseries_payload_set<value_type>>(&set);
            if (payloads == nullptr) return std::numeric_limits<std::size_t>::max();
            return static_cast<std::size_t>(p.payload - bounds(*payloads).first);
        },
        position);
}

} // namespace

column_position begin_position(const column_payload_set & set) noexcept
{
    return std::visit(
        [](const auto & payloads) -> column_position {
            const auto [first, last] = bounds(payloads);
            position_of<std::remove_cvref_t<decltype(payloads)>> position{first, last, 0};
            position.skip_used();
            return position;
        },
        set);
}

void local_table::clear_positions() noexcept
{
    stream_whole_shard_.reset();
    current_.clear();
    live_.clear();
    times_.clear();
    in_row_.clear();
    time_twins_.clear();
    lockstep_.width = 0;
}

void local_table::hold_no_rows()
{
    reset_payload_sets(columns_, results_);
    reset_data_iterators();
}

void local_table::reset_data_iterators()
{
    // The previous row points into data that is gone.
    clear_positions();
    first_row_ = true;
    current_.reserve(results_.size());
    for (const auto & set : results_)
        current_.push_back(begin_position(set));
    live_.resize(current_.size());
    times_.resize(current_.size());
    for (std::size_t c = 0; c < current_.size(); ++c)
        note_column(c);
    note_time_twins();
}

void local_table::note_time_twins()
{
    // Compared with the first column of each kind of times found so far:
    // usually all columns share the first one's, a comparison each.
    const std::size_t n = results_.size();
    time_twins_.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        time_twins_[c] = c;
        for (std::size_t k = 0; k < c; ++k)
            if (time_twins_[k] == k && same_times(results_[k], results_[c])) {
                time_twins_[c] = k;
                break;
            }
    }
}

void local_table::note_column(std::size_t c)
{
    std::visit(
        [&](const auto & p) {
            live_[c] = !p.at_end();
            if (live_[c]) times_[c] = p.time();
        },
        current_[c]);
}

void local_table::advance_column(std::size_t c)
{
    std::visit([](auto & p) { p.advance(); }, current_[c]);
    note_column(c);
}

std::optional<yvo::timespec> local_table::next_merged_row()
{
    const std::size_t n = current_.size();
    auto earliest = [&]() -> const std::pair<std::int64_t, std::int64_t> * {
        const std::pair<std::int64_t, std::int64_t> * found = nullptr;
        for (std::size_t c = 0; c < n; ++c)
            if (live_[c] && (found == nullptr || times_[c] < *found)) found = &times_[c];
        return found;
    };
    if (first_row_) {
        first_row_ = false;
    } else if (const auto * last = earliest()) {
        // The columns of the current row move past it: those at the earliest
        // time (an earlier one cannot be left).
        const auto time = *last;
        for (std::size_t c = 0; c < n; ++c)
            if (live_[c] && times_[c] == time) advance_column(c);
    }
    const auto * next = earliest();
    if (next == nullptr) {
        in_row_.assign(n, 0);
        return std::nullopt;
    }
    const auto time = *next;
    in_row_.resize(n);
    for (std::size_t c = 0; c < n; ++c)
        in_row_[c] = live_[c] && times_[c] == time;
    if (time.first != row_base_) {
        row_base_ = time.first;
        row_times_ = time::row_time_cursor{row_base_};
    }
    return row_times_.at(time.second);
}

void local_table::try_lockstep()
{
    const std::size_t n = current_.size();
    if (n == 0) return;
    for (std::size_t c = 0; c < n; ++c)
        if (!in_row_[c] || times_[c].first != times_[0].first) return;
    // Cells of a run are read without looking at the variant: each column
    // must hold the kind its type reads.
    for (std::size_t c = 0; c < n; ++c)
        if (c >= columns_.size() || read_alternative(columns_[c].type) != current_[c].index()) return;
    auto & run = lockstep_;
    run.offsets.resize(n);
    run.cells.resize(n);
    for (std::size_t c = 0; c < n; ++c)
        run.cells[c].type = columns_[c].type;
    run.steps = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t c = 0; c < n; ++c)
        std::visit(
            [&](const auto & p) {
                run.offsets[c] = p.payload->time_offsets.data() + p.point;
                run.cells[c].values = p.payload->values.data() + p.point;
                run.steps = std::min<std::uint64_t>(run.steps, p.payload->values.size() - p.point);
            },
            current_[c]);
    if (run.steps < 2) return;
    // A column with the times of an earlier one, at the same point of the
    // same payload, has that column's offsets from here on: it needs no
    // comparison of its own (the earlier one is compared or is column 0).
    run.compared.clear();
    const bool twins_known = time_twins_.size() == n;
    const auto point_of = [](const column_position & position) {
        return std::visit([](const auto & p) { return p.point; }, position);
    };
    for (std::size_t c = 1; c < n; ++c) {
        const std::size_t twin = twins_known ? time_twins_[c] : c;
        const bool shared =
            twin != c && point_of(current_[c]) == point_of(current_[twin]) &&
            payload_number(current_[c], results_[c]) == payload_number(current_[twin], results_[twin]);
        if (!shared) run.compared.push_back(c);
    }
    run.step = 0;
    run.verified = run.compared.empty() ? run.steps : 1;
    run.times = run.offsets[0];
    run.width = n;
}

bool local_table::extend_lockstep(std::uint64_t from)
{
    auto & run = lockstep_;
    if (from >= run.steps) return false;
    // A stretch at a time, compared as bytes: far cheaper than a comparison
    // per row and column.
    constexpr std::uint64_t stretch = 4096;
    std::uint64_t limit = std::min(run.steps, from + stretch);
    const auto * first = run.offsets[0];
    for (const std::size_t c : run.compared) {
        const auto * other = run.offsets[c];
        if (std::memcmp(first + from, other + from, (limit - from) * sizeof(*first)) == 0) continue;
        std::uint64_t same = from;
        while (same < limit && first[same] == other[same])
            ++same;
        limit = same;
    }
    run.verified = limit;
    return limit > from;
}

void local_table::stop_lockstep()
{
    // Every column moves to the run's last row, which all of them are in.
    const std::uint64_t step = lockstep_.step;
    lockstep_.width = 0;
    for (std::size_t c = 0; c < current_.size(); ++c) {
        std::visit([&](auto & p) { p.point += step; }, current_[c]);
        note_column(c);
    }
}

std::optional<yvo::timespec> local_table::try_next_local_row()
{
    if (current_.empty()) return std::nullopt;
    if (lockstep_.active()) stop_lockstep();
    return next_merged_row();
}

bool local_table::take_merged_row(yvo::timespec & out)
{
    const auto time = try_next_local_row();
    if (!time) return false;
    stream_whole_shard_.reset();
    out = *time;
    try_lockstep();
    return true;
}

yvo_error_t local_table::end_of_rows() noexcept
{
    if (current_.empty()) return yvo_e_invalid_iterator;
    in_row_.clear();
    return yvo_e_iterator_end;
}

std::optional<yvo_error_t> local_table::next_merged_row_in_memory(yvo::timespec & out)
{
    if (current_.empty() && pending_ranges_.empty()) return yvo_e_invalid_iterator;
    if (take_merged_row(out)) return yvo_e_ok;
    if (stream_whole_shard_ || !pending_ranges_.empty()) return std::nullopt;
    return end_of_rows();
}

yvo_error_t local_table::next_row_merged(yvo::timespec & out)
{
    if (const auto step = next_merged_row_in_memory(out)) return *step;
    return next_row_from_nodes(out);
}

yvo_error_t local_table::next_row_from_nodes(yvo::timespec & out)
{
    for (;;) {
        // A listed shard streamed whole without a row: it may have been
        // erased since the listing.
        if (const auto start = std::exchange(stream_whole_shard_, std::nullopt))
            expect_listed_shards_kept(*client_, stream_token_, alias_.name, {&*start, 1});
        if (pending_ranges_.empty()) return end_of_rows();
        if (const auto code = get_next_streaming_shard(); code != yvo_e_ok) return code;
        if (take_merged_row(out)) return yvo_e_ok;
    }
}

yvo_error_t local_table::read_bytes(std::uint64_t column, kernel::column_type type, bool copy,
                                    bool without_terminal_zero, const char * label, const void *& data,
                                    std::size_t & size) const
{
    return read_cell<0>(column, type, [&](const slice & value) {
        slice bytes = value.data() == nullptr ? slice{} : value;
        if (without_terminal_zero && bytes.size() != 0 && bytes.data()[bytes.size() - 1] == 0)
            bytes = slice{bytes.data(), bytes.size() - 1};
        // Empty bytes are the null of blobs, strings and symbols.
        if (bytes.size() == 0) return yvo_e_element_not_found;
        size = bytes.size();
        if (!copy)
            data = bytes.data();
        else if (type == kernel::column_type::blob)
            data = track_copy(client_->objects(), bytes, label);
        else
            data = track_text_copy(client_->objects(), bytes, label);
        return yvo_e_ok;
    });
}

yvo_error_t local_table::row_get_blob(std::uint64_t column, const void *& data, std::size_t & size) const
{
    return read_bytes(column, kernel::column_type::blob, true, false, "local table blob", data, size);
}

yvo_error_t local_table::row_get_blob_no_copy(std::uint64_t column, const void *& data,
                                              std::size_t & size) const
{
    return read_bytes(column, kernel::column_type::blob, false, false, "local table blob", data, size);
}

namespace {

template <typename Read> yvo_error_t as_text(Read && read, const char *& data, std::size_t & size)
{
    const void * bytes = nullptr;
    std::size_t count = 0;
    const auto code = read(bytes, count);
    if (code == yvo_e_ok) {
        data = static_cast<const char *>(bytes);
        size = count;
    }
    return code;
}

} // namespace

yvo_error_t local_table::row_get_string(std::uint64_t column, const char *& data, std::size_t & size) const
{
    if (column < columns_.size() && columns_[column].type != kernel::column_type::string)
        return row_get_symbol(column, data, size);
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::string, true, false, "local table string", bytes,
                              count);
        },
        data, size);
}

yvo_error_t local_table::row_get_symbol(std::uint64_t column, const char *& data, std::size_t & size) const
{
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::symbol, true, true, "local table symbol", bytes,
                              count);
        },
        data, size);
}

yvo_error_t local_table::row_get_symbol_no_copy(std::uint64_t column, const char *& data,
                                                std::size_t & size) const
{
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::symbol, false, true, nullptr, bytes, count);
        },
        data, size);
}

} // namespace yvo::client
