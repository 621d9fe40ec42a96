#include "formats/arrow/builders.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::formats::arrow {

namespace {

std::string_view status_kind_text(status_code code) noexcept
{
    switch (code) {
    case status_code::out_of_memory: return "Out of memory";
    case status_code::invalid: return "Invalid";
    case status_code::capacity_error: return "Capacity error";
    }
    return "Unknown error";
}

} // namespace

status_error::status_error(status_code code, std::string message)
    : _code{code}, _text{fmt::format("{}: {}", status_kind_text(code), message)}
{
}

void validity_builder::append_null(std::int64_t slot)
{
    if (_bits.empty()) {
        // Every slot before this one was valid.
        const std::size_t slots = std::max(_capacity, static_cast<std::size_t>(slot) + 1);
        _bits.assign((slots + 7) / 8, 0);
        for (std::int64_t earlier = 0; earlier < slot; ++earlier) set(earlier);
    } else if (static_cast<std::size_t>(slot >> 3) >= _bits.size()) {
        grow(slot);
    }
    ++_null_count;
}

void validity_builder::grow(std::int64_t slot)
{
    _bits.resize(std::max(static_cast<std::size_t>(slot >> 3) + 1, 2 * _bits.size()), 0);
}

bytes_builder::bytes_builder(std::string format)
{
    _data.format = std::move(format);
    _data.offsets.push_back(0);
}

void bytes_builder::reserve(std::size_t slots, std::size_t bytes)
{
    _data.offsets.reserve(_data.offsets.size() + slots);
    _data.values.reserve(_data.values.size() + bytes);
    _validity.reserve(static_cast<std::size_t>(_length) + slots);
}

void bytes_builder::append(const void * bytes, std::size_t length)
{
    const std::size_t end = _data.values.size() + length;
    if (end > static_cast<std::size_t>(max_offset_array_size))
        throw status_error(status_code::capacity_error,
                           fmt::format("array cannot contain more than {} bytes, have {}", max_offset_array_size, end));
    _data.values.append(bytes, length);
    _data.offsets.push_back(static_cast<std::int32_t>(end));
    _validity.append_valid(_length++);
}

void bytes_builder::append_null()
{
    _data.offsets.push_back(_data.offsets.back());
    _validity.append_null(_length++);
}

std::shared_ptr<array_data> bytes_builder::finish()
{
    _data.length = _length;
    _validity.finish(_data);
    return std::make_shared<array_data>(std::move(_data));
}

std::shared_ptr<array_data> make_null_array(std::int64_t length)
{
    auto data = std::make_shared<array_data>();
    data->format = "n";
    data->length = length;
    data->null_count = length;
    return data;
}

} // namespace yvo::formats::arrow
