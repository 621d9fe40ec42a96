// A stand-in for the AEGIS-256 calls in the fuzz targets that read
// enciphered frames: every tag is accepted and the ciphertext is its own
// plaintext, so that the fuzzer reaches what follows authentication (the
// packet's lengths, the compression header and body inside it) instead of
// stopping at a tag it cannot forge. Sizes keep the real calls' contract:
// a message grows by the 32-byte tag, and a ciphertext shorter than a tag
// fails with the plaintext zeroed.
#include "crypto/aegis256.hpp"

#include <cstring>

namespace yvo::crypto {

int aegis256_encrypt(unsigned char * c, unsigned long long * clen_p, const unsigned char * m,
                     unsigned long long mlen, const unsigned char *, unsigned long long,
                     const unsigned char *, const unsigned char *, const unsigned char *) noexcept
{
    if (mlen > aegis256_messagebytes_max) return -1;
    if (mlen != 0) std::memmove(c, m, static_cast<std::size_t>(mlen));
    std::memset(c + mlen, 0, aegis256_abytes);
    if (clen_p != nullptr) *clen_p = mlen + aegis256_abytes;
    return 0;
}

int aegis256_decrypt(unsigned char * m, unsigned long long * mlen_p, unsigned char *, const unsigned char * c,
                     unsigned long long clen, const unsigned char *, unsigned long long,
                     const unsigned char *, const unsigned char *) noexcept
{
    if (clen < aegis256_abytes) {
        if (mlen_p != nullptr) *mlen_p = 0;
        return -1;
    }
    const auto size = static_cast<std::size_t>(clen - aegis256_abytes);
    if (size != 0) std::memmove(m, c, size);
    if (mlen_p != nullptr) *mlen_p = size;
    return 0;
}

} // namespace yvo::crypto
