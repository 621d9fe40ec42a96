#include "serialization/kernel/search_result.hpp"

#include "serialization/byte_string_codec.hpp"
#include "serialization/codec.hpp"
#include "serialization/read_view.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>
#include <cstring>

namespace yvo::kernel {

bool operator<(const search_result & a, const search_result & b) noexcept
{
    const std::size_t common = std::min(a.alias.size(), b.alias.size());
    if (common != 0) {
        if (const int order = std::memcmp(a.alias.data(), b.alias.data(), common); order != 0)
            return order < 0;
    }
    if (a.alias.size() != b.alias.size()) return a.alias.size() < b.alias.size();
    return static_cast<std::int8_t>(a.type) < static_cast<std::int8_t>(b.type);
}

bool operator==(const search_result & a, const search_result & b) noexcept
{
    return a.type == b.type && a.alias.size() == b.alias.size() &&
           (a.alias.size() == 0 || std::memcmp(a.alias.data(), b.alias.data(), a.alias.size()) == 0);
}

boost::system::error_code decode_search_results(serialization::read_view & input,
                                                std::vector<search_result> & results)
{
    using namespace serialization;
    std::uint64_t count = 0;
    if (auto error = codec<std::uint64_t>::decode(input, count)) return error;
    // Each result takes at least two bytes: a length and a type.
    if (count > input.size() / 2) return truncated();
    results.resize(static_cast<std::size_t>(count));
    for (auto & result : results) {
        boost::asio::const_buffer alias;
        if (auto error = codec<boost::asio::const_buffer>::decode(input, alias)) return error;
        result.alias = yvo::buffer{slice{alias.data(), alias.size()}};
        std::uint8_t type = 0;
        if (auto error = codec<std::uint8_t>::decode(input, type)) return error;
        result.type = static_cast<entry_type>(type);
    }
    return {};
}

} // namespace yvo::kernel
