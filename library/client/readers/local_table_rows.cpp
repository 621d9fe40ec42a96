// Rows of the local table reader: the columns' points merged by time, one
// row per point time, and the typed reads of the current row's cells.

#include "client/readers/local_table.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/tracked_copy.hpp"
#include "client/tables/ts_ranges.hpp"
#include "simd/null_value.hpp"
#include "time/row_time.hpp"

#include <cstring>
#include <memory>

namespace yvo::client {

namespace {

template <typename Set> using position_of =
    set_of_timeseries_payload_iterator<typename decltype(Set::value_type::values)::value_type>;

template <typename Set> auto bounds(const Set & set) noexcept
{
    using payload_type = typename Set::value_type;
    const payload_type * first = set.empty() ? nullptr : &*set.begin();
    return std::pair{first, first + set.size()};
}

std::pair<std::int64_t, std::int64_t> time_of(const column_position & position) noexcept
{
    return std::visit([](const auto & p) { return p.time(); }, position);
}

bool at_end(const column_position & position) noexcept
{
    return std::visit([](const auto & p) { return p.at_end(); }, position);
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

column_position end_position(const column_payload_set & set) noexcept
{
    return std::visit(
        [](const auto & payloads) -> column_position {
            const auto last = bounds(payloads).second;
            return position_of<std::remove_cvref_t<decltype(payloads)>>{last, last, 0};
        },
        set);
}

namespace detail {

std::optional<column_position> find_minimum(const std::vector<column_position> & positions)
{
    const column_position * candidate = nullptr;
    for (const auto & position : positions) {
        if (at_end(position)) continue;
        if (candidate == nullptr || time_of(position) < time_of(*candidate)) candidate = &position;
    }
    if (candidate == nullptr) return std::nullopt;
    return *candidate;
}

void set_to_last_if_not(std::vector<column_position> & row, const std::vector<column_position> & ends,
                        const column_position & minimum)
{
    const auto time = time_of(minimum);
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (!at_end(row[i]) && time < time_of(row[i])) row[i] = ends[i];
    }
}

} // namespace detail

void local_table::clear_positions() noexcept
{
    _current.clear();
    _row.clear();
    _ends.clear();
}

void local_table::hold_no_rows()
{
    reset_payload_sets(_columns, _results);
    reset_data_iterators();
}

void local_table::reset_data_iterators()
{
    _first_row = true;
    _current.clear();
    _ends.clear();
    // The previous row points into data that is gone.
    _row.clear();
    _current.reserve(_results.size());
    _ends.reserve(_results.size());
    for (const auto & set : _results) {
        _current.push_back(begin_position(set));
        _ends.push_back(end_position(set));
    }
}

std::optional<yvo::timespec> local_table::try_next_local_row()
{
    if (_current.empty()) return std::nullopt;
    if (_first_row) {
        _first_row = false;
        if (const auto minimum = detail::find_minimum(_current)) {
            _row = _current;
            detail::set_to_last_if_not(_row, _ends, *minimum);
        } else {
            _row = _ends;
        }
    } else if (const auto last = detail::find_minimum(_current)) {
        const auto time = time_of(*last);
        for (auto & position : _current) {
            if (at_end(position) || time < time_of(position)) continue;
            std::visit([](auto & p) { p.advance(); }, position);
        }
        _row = _current;
        if (const auto next = detail::find_minimum(_current)) detail::set_to_last_if_not(_row, _ends, *next);
    } else {
        _row = _ends;
    }
    for (const auto & position : _row) {
        if (at_end(position)) continue;
        const auto [base, offset] = time_of(position);
        return time::row_time(base, offset);
    }
    return std::nullopt;
}

yvo_error_t local_table::next_row(yvo::timespec & out)
{
    if (_current.empty() && _pending_ranges.empty()) return yvo_e_invalid_iterator;
    for (;;) {
        if (const auto time = try_next_local_row()) {
            out = *time;
            return yvo_e_ok;
        }
        if (_pending_ranges.empty()) {
            if (_current.empty()) return yvo_e_invalid_iterator;
            // Past the last row there is no current row to read cells of.
            _row.clear();
            return yvo_e_iterator_end;
        }
        if (const auto code = get_next_streaming_shard(); code != yvo_e_ok) return code;
    }
}

template <std::size_t Alternative, typename Out>
yvo_error_t local_table::read_cell(std::uint64_t column, kernel::column_type type, Out && take) const
{
    if (column >= _columns.size()) return yvo_e_out_of_bounds;
    if (_columns[column].type != type) return yvo_e_incompatible_type;
    if (column >= _row.size()) return yvo_e_invalid_iterator;
    const auto & position = _row[column];
    if (at_end(position)) return yvo_e_element_not_found;
    const auto * held = std::get_if<Alternative>(&position);
    if (held == nullptr) return yvo_e_internal_local;
    return take(held->value());
}

// A cell that holds the null of its type (what a push stores for a missing
// value) has no value, like a cell the row has no point in.
yvo_error_t local_table::row_get_double(std::uint64_t column, double & out) const
{
    return read_cell<2>(column, kernel::column_type::double_, [&](double value) {
        if (simd::is_null(value)) return yvo_e_element_not_found;
        out = value;
        return yvo_e_ok;
    });
}

yvo_error_t local_table::row_get_int64(std::uint64_t column, std::int64_t & out) const
{
    return read_cell<1>(column, kernel::column_type::int64, [&](std::int64_t value) {
        if (simd::is_null(value)) return yvo_e_element_not_found;
        out = value;
        return yvo_e_ok;
    });
}

yvo_error_t local_table::row_get_timestamp(std::uint64_t column, yvo::timespec & out) const
{
    return read_cell<3>(column, kernel::column_type::timestamp, [&](const yvo::timespec & value) {
        if (simd::is_null(value)) return yvo_e_element_not_found;
        out = value;
        return yvo_e_ok;
    });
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
            data = track_copy(_client->objects(), bytes, label);
        else
            data = track_text_copy(_client->objects(), bytes, label);
        return yvo_e_ok;
    });
}

yvo_error_t local_table::row_get_blob(std::uint64_t column, const void *& data, std::size_t & size) const
{
    return read_bytes(column, kernel::column_type::blob, true, false, "local table blob", data, size);
}

yvo_error_t local_table::row_get_blob_no_copy(std::uint64_t column, const void *& data, std::size_t & size) const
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
    if (column < _columns.size() && _columns[column].type != kernel::column_type::string)
        return row_get_symbol(column, data, size);
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::string, true, false, "local table string", bytes, count);
        },
        data, size);
}

yvo_error_t local_table::row_get_string_no_copy(std::uint64_t column, const char *& data, std::size_t & size) const
{
    if (column < _columns.size() && _columns[column].type != kernel::column_type::string)
        return row_get_symbol_no_copy(column, data, size);
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::string, false, false, nullptr, bytes, count);
        },
        data, size);
}

yvo_error_t local_table::row_get_symbol(std::uint64_t column, const char *& data, std::size_t & size) const
{
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::symbol, true, true, "local table symbol", bytes, count);
        },
        data, size);
}

yvo_error_t local_table::row_get_symbol_no_copy(std::uint64_t column, const char *& data, std::size_t & size) const
{
    return as_text(
        [&](const void *& bytes, std::size_t & count) {
            return read_bytes(column, kernel::column_type::symbol, false, true, nullptr, bytes, count);
        },
        data, size);
}

} // namespace yvo::client
