#include "client/readers/table_schema_lookup.hpp"

#include "serialization/kernel/ts_root_codec.hpp"

namespace yvo::client::detail {

protocol::ts::get_columns schema_request(const std::string & name) noexcept
{
    if (name.empty()) return {};
    return {boost::asio::const_buffer{name.c_str(), name.size() + 1}};
}

namespace {

table_info_reply failure(yvo_error_t error)
{
    return {error, {}, {}};
}

} // namespace

table_info_reply decode_schema_reply(const protocol::result & result, shared_buffer data)
{
    if (result.error.failed()) return failure(map_error(result.error, yvo_e_origin_system_remote));
    if (result.content.size() == 0) return failure(yvo_e_invalid_reply);
    table_info_reply decoded{yvo_e_ok, std::move(data), {}};
    serialization::read_view content{result.content.data(), result.content.size()};
    if (const auto failed = serialization::versioned_codec<kernel::ts_root>::decode(content, decoded.schema))
        return failure(map_error(failed, yvo_e_origin_system_local));
    return decoded;
}

} // namespace yvo::client::detail
