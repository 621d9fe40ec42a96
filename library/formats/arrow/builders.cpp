#include "formats/arrow/builders.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::formats::arrow {

namespace {

std::string_view status_kind_text(status_code code) noexcept
{
    switch (code) {
    case status_code::out_of_memory:
        return "Out of memory";
    case status_code::invalid:
        return "Invalid";
    case status_code::capacity_error:
        return "Capacity error";
    }
    return "Unknown error";
}

} // namespace

status_error::status_error(status_code code, std::string message)
    : code_{code}, text_{fmt::format("{}: {}", status_kind_text(code), message)}
{
}

void validity_builder::append_null(std::int64_t slot)
{
    if (bits_.empty()) {
        // Every slot before this one was valid.
        const std::size_t slots = std::max(capacity_, static_cast<std::size_t>(slot) + 1);
        bits_.assign((slots + 7) / 8, 0);
        for (std::int64_t earlier = 0; earlier < slot; ++earlier)
            set(earlier);
    } else if (static_cast<std::size_t>(slot >> 3) >= bits_.size()) {
        grow(slot);
    }
    ++null_count_;
}

void validity_builder::grow(std::int64_t slot)
{
    bits_.resize(std::max(static_cast<std::size_t>(slot >> 3) + 1, 2 * bits_.size()), 0);
}

bytes_builder::bytes_builder(std::string format)
{
    data_.format = std::move(format);
    data_.offsets.push_back(0);
}

void bytes_builder::reserve(std::size_t slots, std::size_t bytes)
{
    data_.offsets.reserve(data_.offsets.size() + slots);
    data_.values.reserve(data_.values.size() + bytes);
    validity_.reserve(static_cast<std::size_t>(length_) + slots);
}

void bytes_builder::append(const void * bytes, std::size_t length)
{
    const std::size_t end = data_.values.size() + length;
    if (end > static_cast<std::size_t>(max_offset_array_size))
        throw status_error(
            status_code::capacity_error,
            fmt::format("array cannot contain more than {} bytes, have {}", max_offset_array_size, end));
    data_.values.append(bytes, length);
    data_.offsets.push_back(static_cast<std::int32_t>(end));
    validity_.append_valid(length_++);
}

void bytes_builder::append_null()
{
    data_.offsets.push_back(data_.offsets.back());
    validity_.append_null(length_++);
}

std::shared_ptr<array_data> bytes_builder::finish()
{
    data_.length = length_;
    validity_.finish(data_);
    return std::make_shared<array_data>(std::move(data_));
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
