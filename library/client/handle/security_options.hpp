#pragma once

#include <yvo/error.h>

#include <string_view>

namespace yvo::client {

class node_client_base;

// Installing security material. Each success drops the handle's pooled
// connections and its cached ring, so the next request reconnects with it.
// An unreadable key gives yvo_e_invalid_crypto_key; key texts never appear
// in a log record or an error message.

// The cluster's public key text ("P" and Base64).
yvo_error_t set_cluster_public_key(node_client_base & handle, std::string_view public_key);

// The user's name (1 to 120 bytes) and secret key text ("S" and Base64).
yvo_error_t set_user_credentials(node_client_base & handle, std::string_view user_name,
                                 std::string_view secret_key);

// The cluster public key file and the user security file (JSON with
// "username" and "secret_key"), both read and checked before either is
// installed: a failure leaves the handle's material and connections as they
// were.
yvo_error_t load_security_files(node_client_base & handle, std::string_view cluster_public_key_file,
                                std::string_view user_security_file);

} // namespace yvo::client
