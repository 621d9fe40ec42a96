#include "serialization/protocol/result_codec.hpp"

#include "errors/error_category_repository.hpp"

namespace yvo::serialization {

std::uint8_t codec<protocol::result>::category_id(const boost::system::error_code & error) noexcept
{
    return util::error_category_repository::instance().get_id(error.category());
}

boost::system::error_code codec<protocol::result>::decode(read_view & input, protocol::result & result)
{
    std::uint32_t number = 0;
    if (auto ec = codec<std::uint32_t>::decode(input, number)) return ec;
    std::uint8_t category = 0;
    if (auto ec = codec<std::uint8_t>::decode(input, category)) return ec;
    result.error.assign(static_cast<int>(number),
                        util::error_category_repository::instance().fetch(category));

    if (auto ec = codec<boost::asio::const_buffer>::decode(input, result.content)) return ec;
    if (auto ec = detail::static_int_codec<std::uint64_t>::decode(input, result.value)) return ec;
    if (auto ec = codec<yvo::uuid>::decode(input, result.uuid)) return ec;
    if (auto ec = copy_string_codec::decode(input, result.profile_name)) return ec;
    return codec<decltype(result.measurements)>::decode(input, result.measurements);
}

} // namespace yvo::serialization
