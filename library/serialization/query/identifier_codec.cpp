#include "serialization/query/identifier_codec.hpp"

#include "serialization/variant_codec.hpp"

#include <algorithm>

namespace yvo::serialization {

namespace {

boost::system::error_code decode_json_path(read_view & input, query::json_path & path)
{
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    // A step takes at least its kind byte and one more.
    if (count > input.size() / 2) return truncated();
    path.resize(static_cast<std::size_t>(count));
    for (auto & step : path) {
        std::uint8_t kind = 0;
        if (auto ec = detail::decode_variant_index(input, 2, kind)) return ec;
        if (kind == 0) {
            if (auto ec = codec<std::string>::decode(input, step.emplace<std::string>())) return ec;
        } else {
            if (auto ec = detail::static_int_codec<std::int32_t>::decode(input, step.emplace<std::int32_t>()))
                return ec;
        }
    }
    return {};
}

bool json_marker_follows(const read_view & input) noexcept
{
    const auto & marker = codec<query::identifier>::json_marker;
    return input.size() >= marker.size() && std::equal(marker.begin(), marker.end(), input.data());
}

} // namespace

boost::system::error_code codec<query::identifier>::decode(read_view & input, query::identifier & value)
{
    query::identifier read;
    if (auto ec = codec<std::string>::decode(input, read.qualifier)) return ec;
    if (auto ec = codec<std::string>::decode(input, read.name)) return ec;
    if (!read.qualifier.empty()) read.qualifier_id = compute_alias_id(read.qualifier);
    if (json_marker_follows(input)) {
        consume(input, json_marker.size());
        if (auto ec = decode_json_path(input, read.json_path)) return ec;
    }
    value = std::move(read);
    return {};
}

} // namespace yvo::serialization
