#pragma once

// Reads every byte that decoded values view, so that a view into freed or
// foreign memory shows up under AddressSanitizer.

#include "util/slice.hpp"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>

namespace yvo::fuzz {

inline void touch_bytes(const void * data, std::size_t size)
{
    const auto * bytes = static_cast<const volatile std::uint8_t *>(data);
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    (void)sum;
}

inline void touch(const slice & value)
{
    touch_bytes(value.data(), value.size());
}

inline void touch(const boost::asio::const_buffer & value)
{
    touch_bytes(value.data(), value.size());
}

template <typename T> void touch(const T &) noexcept {}

template <typename Payload> void touch_values(const Payload & payload)
{
    for (const auto & value : payload.values)
        touch(value);
}

template <typename Set> void touch_payloads(const Set & set)
{
    for (const auto & payload : set)
        touch_values(payload);
}

} // namespace yvo::fuzz
