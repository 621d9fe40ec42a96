#include "auth/server_info.hpp"

#include "crypto/key_pair.hpp"

#include <cstring>

namespace yvo::auth {

boost::system::error_code server_info::set_public_key(std::string_view text)
{
    crypto::key_pair parsed;
    if (auto ec = parsed.load_public_key(text)) return ec;
    public_key.resize(crypto::key_bytes);
    std::memcpy(public_key.data(), parsed.public_key.data(), crypto::key_bytes);
    return {};
}

const server_info & no_server_info() noexcept
{
    static const server_info empty;
    return empty;
}

} // namespace yvo::auth
