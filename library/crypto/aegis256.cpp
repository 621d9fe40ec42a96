#include "crypto/aegis256.hpp"

#include "crypto/aegis256_engine.hpp"

#include "crypto/sodium_init.hpp"

#include <sodium.h>

#include <atomic>
#include <cstring>

namespace yvo::crypto {

namespace {

std::atomic<aegis256_implementation> active{best_aegis256_implementation()};

const detail::aegis256_functions & functions() noexcept
{
    return active.load(std::memory_order_relaxed) == aegis256_implementation::aes_ni
               ? detail::aes_ni_aegis256
               : detail::portable_aegis256;
}

} // namespace

aegis256_implementation best_aegis256_implementation() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1"))
        return aegis256_implementation::aes_ni;
    return aegis256_implementation::portable;
}

aegis256_implementation active_aegis256_implementation() noexcept
{
    return active.load(std::memory_order_relaxed);
}

aegis256_implementation select_aegis256_implementation(aegis256_implementation implementation) noexcept
{
    const aegis256_implementation chosen = best_aegis256_implementation() == aegis256_implementation::portable
                                               ? aegis256_implementation::portable
                                               : implementation;
    active.store(chosen, std::memory_order_relaxed);
    return chosen;
}

int aegis256_encrypt_detached(unsigned char * c, unsigned char * mac, unsigned long long * maclen_p,
                              const unsigned char * m, unsigned long long mlen, const unsigned char * ad,
                              unsigned long long adlen, const unsigned char *, const unsigned char * npub,
                              const unsigned char * k) noexcept
{
    if (maclen_p != nullptr) *maclen_p = 0;
    if (mlen > aegis256_messagebytes_max || adlen > aegis256_messagebytes_max) return -1;
    functions().encrypt(c, mac, m, static_cast<std::size_t>(mlen), ad, static_cast<std::size_t>(adlen), npub,
                        k);
    if (maclen_p != nullptr) *maclen_p = aegis256_abytes;
    return 0;
}

int aegis256_encrypt(unsigned char * c, unsigned long long * clen_p, const unsigned char * m,
                     unsigned long long mlen, const unsigned char * ad, unsigned long long adlen,
                     const unsigned char * nsec, const unsigned char * npub, const unsigned char * k) noexcept
{
    if (clen_p != nullptr) *clen_p = 0;
    if (mlen > aegis256_messagebytes_max) return -1;
    const int result = aegis256_encrypt_detached(c, c + mlen, nullptr, m, mlen, ad, adlen, nsec, npub, k);
    if (result == 0 && clen_p != nullptr) *clen_p = mlen + aegis256_abytes;
    return result;
}

int aegis256_decrypt_detached(unsigned char * m, unsigned char *, const unsigned char * c,
                              unsigned long long clen, const unsigned char * mac, const unsigned char * ad,
                              unsigned long long adlen, const unsigned char * npub,
                              const unsigned char * k) noexcept
{
    if (clen > aegis256_messagebytes_max || adlen > aegis256_messagebytes_max) return -1;
    const auto size = static_cast<std::size_t>(clen);
    unsigned char computed[aegis256_abytes];
    functions().decrypt(m, computed, c, size, ad, static_cast<std::size_t>(adlen), npub, k);
    const bool authentic = crypto_verify_32(computed, mac) == 0;
    sodium_memzero(computed, sizeof computed);
    if (authentic) return 0;
    // Nothing of a forged message may reach the caller.
    if (m != nullptr && size != 0) sodium_memzero(m, size);
    return -1;
}

int aegis256_decrypt(unsigned char * m, unsigned long long * mlen_p, unsigned char * nsec,
                     const unsigned char * c, unsigned long long clen, const unsigned char * ad,
                     unsigned long long adlen, const unsigned char * npub, const unsigned char * k) noexcept
{
    if (mlen_p != nullptr) *mlen_p = 0;
    if (clen < aegis256_abytes) return -1;
    const unsigned long long mlen = clen - aegis256_abytes;
    const int result = aegis256_decrypt_detached(m, nsec, c, mlen, c + mlen, ad, adlen, npub, k);
    if (result == 0 && mlen_p != nullptr) *mlen_p = mlen;
    return result;
}

void aegis256_keygen(unsigned char k[aegis256_keybytes]) noexcept
{
    ensure_sodium_initialized();
    randombytes_buf(k, aegis256_keybytes);
}

} // namespace yvo::crypto
