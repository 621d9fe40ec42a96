#include "crypto/packet_cipher.hpp"

#include "crypto/aegis256.hpp"
#include "errors/crypto_error.hpp"

#include <sodium.h>

#include <cstring>

namespace yvo::crypto {

namespace {

boost::system::error_code invalid_argument() noexcept
{
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

} // namespace

boost::system::error_code cipher(buffer & out, session_key & key, boost::asio::const_buffer plaintext)
{
    const std::size_t size = plaintext.size();
    if (size == 0 || size > aegis256_messagebytes_max - packet_overhead) return invalid_argument();
    out.resize(size + packet_overhead);
    sodium_increment(key.nonce.data(), key.nonce.size());
    std::memcpy(out.data(), key.nonce.data(), key.nonce.size());
    unsigned long long written = 0;
    if (aegis256_encrypt(out.data() + aegis256_npubbytes, &written,
                         static_cast<const unsigned char *>(plaintext.data()), size, nullptr, 0, nullptr,
                         key.nonce.data(), key.tx.data()) != 0)
        return invalid_argument();
    out.resize(aegis256_npubbytes + static_cast<std::size_t>(written));
    return {};
}

boost::system::error_code decipher(buffer & out, session_key & key, boost::asio::const_buffer packet)
{
    const std::size_t size = packet.size();
    if (size <= packet_overhead) return make_error_code(error::authentication_failed);
    const auto * bytes = static_cast<const unsigned char *>(packet.data());
    if (key.received_any &&
        sodium_compare(bytes, key.last_received_nonce.data(), key.last_received_nonce.size()) <= 0)
        return make_error_code(error::authentication_failed);
    out.resize(size - packet_overhead);
    if (aegis256_decrypt(out.data(), nullptr, nullptr, bytes + aegis256_npubbytes, size - aegis256_npubbytes,
                         nullptr, 0, bytes, key.rx.data()) != 0)
        return make_error_code(error::authentication_failed);
    std::memcpy(key.last_received_nonce.data(), bytes, key.last_received_nonce.size());
    key.received_any = true;
    return {};
}

} // namespace yvo::crypto
