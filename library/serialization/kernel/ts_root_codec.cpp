#include "serialization/kernel/ts_root_codec.hpp"

#include "log/emit.hpp"

#include <stdexcept>
#include <utility>

namespace yvo::serialization::detail {

// A column of a version 0 record, which has no symbol table.
struct legacy_column
{
    boost::asio::const_buffer name;
    kernel::column_type type = kernel::column_type::double_;
    kernel::ts_column_index index = 0;
};

} // namespace yvo::serialization::detail

BOOST_FUSION_ADAPT_STRUCT(yvo::serialization::detail::legacy_column, name, type, index)

namespace yvo::serialization {
namespace {

using kernel::ts_root;

std::vector<kernel::column_mapping> from_legacy(const std::vector<detail::legacy_column> & legacy)
{
    std::vector<kernel::column_mapping> columns;
    columns.reserve(legacy.size());
    for (const auto & column : legacy) {
        if (column.type == kernel::column_type::symbol)
            throw std::runtime_error{"Got symbol column type in legacy type (before they existed)"};
        columns.push_back({column.name, column.type, column.index, {}});
    }
    return columns;
}

boost::system::error_code read_definition(read_view & input,
                                          std::optional<kernel::ts_aggregated> & definition)
{
    std::uint8_t presence = 0;
    if (auto ec = codec<std::uint8_t>::decode(input, presence)) return ec;
    if (presence == presence_byte::absent) {
        definition.reset();
        return {};
    }
    if (presence != presence_byte::present) return make_error_code(error::unexpected_byte);
    kernel::ts_aggregated decoded;
    if (auto ec = codec<kernel::ts_aggregated>::decode(input, decoded)) return ec;
    definition = std::move(decoded);
    return {};
}

template <std::uint16_t N> boost::system::error_code read_body(read_view & input, ts_root & root)
{
    ts_root decoded;
    const decoder fold{input};
    auto ec = fold(decoded.opaque_value);
    ec = fold(ec, decoded.shard_size);
    if constexpr (N >= 2) ec = fold(ec, decoded.ttl);
    if constexpr (N == 0) {
        std::vector<detail::legacy_column> legacy;
        ec = fold(ec, legacy);
        if (ec) return ec;
        decoded.columns = from_legacy(legacy);
    } else {
        ec = fold(ec, decoded.columns);
    }
    if constexpr (N >= 2) {
        if (!ec) ec = read_definition(input, decoded.aggregated);
    }
    if constexpr (N >= 3) {
        ec = fold(ec, decoded.table_flags);
    } else {
        decoded.table_flags =
            decoded.aggregated ? kernel::ts_table_flag_aggregated : kernel::ts_table_flag_plain;
    }
    if (ec) return ec;
    root = std::move(decoded);
    return {};
}

} // namespace

template <std::uint16_t N>
boost::system::error_code versioned_codec<ts_root>::read_version(read_view & input, ts_root & root)
{
    return read_body<N>(input, root);
}

template boost::system::error_code versioned_codec<ts_root>::read_version<0>(read_view &, ts_root &);
template boost::system::error_code versioned_codec<ts_root>::read_version<1>(read_view &, ts_root &);
template boost::system::error_code versioned_codec<ts_root>::read_version<2>(read_view &, ts_root &);
template boost::system::error_code versioned_codec<ts_root>::read_version<3>(read_view &, ts_root &);

const std::array<versioned_codec<ts_root>::reader, versioned_codec<ts_root>::latest_version + 1>
    versioned_codec<ts_root>::deserialization_vtable{&read_version<0>, &read_version<1>, &read_version<2>,
                                                     &read_version<3>};

boost::system::error_code versioned_codec<ts_root>::decode(read_view & input, ts_root & root)
{
    read_view header = input;
    std::uint64_t number = 0;
    if (codec<std::uint64_t>::decode(header, number)) return read_version<0>(input, root);
    if (number != serialized_version_number::marker) {
        log::emit(log::level::error, "can't deserialize version number, invalid marker expected {} got {}",
                  serialized_version_number::marker, number);
        return read_version<0>(input, root);
    }
    std::uint16_t version = 0;
    if (codec<std::uint16_t>::decode(header, version)) return read_version<0>(input, root);
    if (version > latest_version) return make_error_code(error::unsupported);
    auto ec = deserialization_vtable[version](header, root);
    if (!ec) input = header;
    return ec;
}

} // namespace yvo::serialization
