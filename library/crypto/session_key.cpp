#include "crypto/session_key.hpp"

#include <sodium.h>

namespace yvo::crypto {

void session_key::wipe() noexcept
{
    sodium_memzero(rx.data(), rx.size());
    sodium_memzero(tx.data(), tx.size());
    sodium_memzero(nonce.data(), nonce.size());
    sodium_memzero(last_received_nonce.data(), last_received_nonce.size());
    received_any = false;
    valid = false;
}

const session_key & no_session_key() noexcept
{
    static const session_key never_valid;
    return never_valid;
}

} // namespace yvo::crypto
