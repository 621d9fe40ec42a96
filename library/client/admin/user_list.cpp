#include "client/admin/user_list.hpp"

#include "errors/serialization_error.hpp"
#include "serialization/bool_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace yvo::client {

namespace {

using serialization::codec;

// A uid takes at most five bytes and 32 bits.
boost::system::error_code decode_listed_uid(serialization::read_view & input, auth::uid_t & uid)
{
    const std::size_t before = input.size();
    std::uint64_t value = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, value)) return ec;
    if (before - input.size() > 5) return make_error_code(serialization::error::truncated_input);
    if (value > std::numeric_limits<std::uint32_t>::max())
        return make_error_code(serialization::error::inconsistent_result);
    uid = static_cast<auth::uid_t>(value);
    return {};
}

boost::system::error_code decode_listed_user(serialization::read_view & input,
                                             auth::json_user_public_info & user)
{
    if (auto ec = decode_listed_uid(input, user.uid)) return ec;
    if (auto ec = codec<std::string>::decode(input, user.username)) return ec;
    if (auto ec = codec<bool>::decode(input, user.superuser)) return ec;
    if (auto ec = codec<bool>::decode(input, user.disabled)) return ec;
    std::uint64_t privileges = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, privileges)) return ec;
    user.default_privileges = auth::privilege{privileges};
    return codec<std::string>::decode(input, user.public_key);
}

void append_varint(std::string & out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void append_text(std::string & out, const std::string & text)
{
    append_varint(out, text.size());
    out += text;
}

void append_flag(std::string & out, bool value)
{
    out.push_back(static_cast<char>(value ? codec<bool>::true_byte : codec<bool>::false_byte));
}

} // namespace

boost::system::error_code decode_user_list(serialization::read_view & input,
                                           std::vector<auth::json_user_public_info> & users)
{
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count / 10 > input.size() || count > 10 * static_cast<std::uint64_t>(input.size()))
        return make_error_code(serialization::error::truncated_input);
    // A listed user takes six bytes at least (uid, name, two flags,
    // privileges, key): room is kept for no more than the bytes left can
    // hold, and the one that finds them short.
    users.clear();
    users.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, input.size() / 6 + 1)));
    for (std::uint64_t k = 0; k < count; ++k)
        if (auto ec = decode_listed_user(input, users.emplace_back())) return ec;
    return {};
}

std::string encode_user_list(const std::vector<auth::json_user_public_info> & users)
{
    std::string out;
    append_varint(out, users.size());
    for (const auth::json_user_public_info & user : users) {
        append_varint(out, user.uid);
        append_text(out, user.username);
        append_flag(out, user.superuser);
        append_flag(out, user.disabled);
        append_varint(out, auth::bits(user.default_privileges));
        append_text(out, user.public_key);
    }
    return out;
}

bool user_name_less(const auth::json_user_public_info & left,
                    const auth::json_user_public_info & right) noexcept
{
    return std::string_view{left.username} < std::string_view{right.username};
}

} // namespace yvo::client
