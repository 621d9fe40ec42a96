#include "api/option_frame.hpp"
#include "auth/key_exchange.hpp"
#include "client/handle/security_options.hpp"
#include "util/safe_string_length.hpp"

#include <yvo/options.h>

using yvo::api::set_option;
using yvo::client::node_client_base;

namespace {

// Key texts are read up to this many characters.
constexpr std::size_t max_key_text_length = 1024;
constexpr std::size_t max_file_name_length = 1024;

// The caller's key text, cut at 1024 characters; empty for NULL. Only viewed:
// the handle decodes it at once, so no copy of a secret is left behind.
std::string_view key_text(const char * text) noexcept
{
    return {text == nullptr ? "" : text, yvo::safe_string_length(text, max_key_text_length)};
}

} // namespace

extern "C" {

yvo_error_t yvo_option_set_cluster_public_key(yvo_handle_t handle, const char * public_key)
{
    return set_option(handle, "yvo_option_set_cluster_public_key", [&](node_client_base & c) {
        const std::string_view text = key_text(public_key);
        if (text.empty()) return yvo_e_invalid_crypto_key;
        return yvo::client::set_cluster_public_key(c, text);
    });
}

yvo_error_t yvo_option_set_user_credentials(yvo_handle_t handle, const char * user_name,
                                            const char * private_key)
{
    return set_option(handle, "yvo_option_set_user_credentials", [&](node_client_base & c) {
        const std::string_view name =
            yvo::api::validate_string(user_name, "user name", yvo::auth::user_name_max);
        const std::string_view text = key_text(private_key);
        if (text.empty()) return yvo_e_invalid_crypto_key;
        return yvo::client::set_user_credentials(c, name, text);
    });
}

yvo_error_t yvo_option_load_security_files(yvo_handle_t handle, const char * cluster_public_key_file,
                                           const char * user_credentials_file)
{
    return set_option(handle, "yvo_option_load_security_files", [&](node_client_base & c) {
        const std::string_view key_file = yvo::api::validate_string(
            cluster_public_key_file, "cluster public key filename", max_file_name_length);
        const std::string_view user_file = yvo::api::validate_string(
            user_credentials_file, "user credentials filename", max_file_name_length);
        return yvo::client::load_security_files(c, key_file, user_file);
    });
}

} // extern "C"
