#include "client/handle/security_options.hpp"

#include "auth/credentials.hpp"
#include "client/errors/map_error.hpp"
#include "client/handle/node_client_base.hpp"
#include "crypto/error.hpp"

#include <string>

namespace yvo::client {

namespace {

bool acceptable_user_name(std::string_view name) noexcept
{
    return !name.empty() && name.size() <= auth::user_name_max;
}

// The files' own rule: an unreadable key is a key error, anything else
// (missing file, bad JSON, bad name) an argument error.
yvo_error_t file_step_result(const boost::system::error_code & error) noexcept
{
    return error == crypto::error::invalid_key ? yvo_e_invalid_crypto_key : yvo_e_invalid_argument;
}

} // namespace

yvo_error_t set_cluster_public_key(node_client_base & handle, std::string_view public_key)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (const auto error = handle.security().server.set_public_key(public_key))
        return map_error(error, yvo_e_origin_system_local);
    handle.drop_connections();
    return yvo_e_ok;
}

yvo_error_t set_user_credentials(node_client_base & handle, std::string_view user_name,
                                 std::string_view secret_key)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    if (!acceptable_user_name(user_name)) return yvo_e_invalid_argument;
    auto & exchange = handle.security().exchange;
    if (const auto error = exchange.user_keys.load_private_key(secret_key))
        return map_error(error, yvo_e_origin_system_local);
    exchange.user_name.assign(user_name);
    handle.drop_connections();
    return yvo_e_ok;
}

yvo_error_t load_security_files(node_client_base & handle, std::string_view cluster_public_key_file,
                                std::string_view user_security_file)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    std::string public_key;
    if (const auto error =
            crypto::key_pair::load_key_from_file(std::string{cluster_public_key_file}, public_key))
        return file_step_result(error);
    if (const auto error = handle.security().server.set_public_key(public_key))
        return file_step_result(error);

    // The secret key text is wiped when `user` goes away.
    const auth::user_credentials user = auth::load_user_credentials(std::string{user_security_file});
    if (user.error) return file_step_result(user.error);
    if (!acceptable_user_name(user.username)) return yvo_e_invalid_argument;
    auto & exchange = handle.security().exchange;
    if (const auto error = exchange.user_keys.load_private_key(user.secret_key))
        return file_step_result(error);
    exchange.user_name = user.username;
    handle.drop_connections();
    return yvo_e_ok;
}

} // namespace yvo::client
