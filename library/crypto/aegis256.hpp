#pragma once

// AEGIS-256 authenticated encryption with a 256-bit key, a 256-bit nonce and
// a 256-bit tag. The functions keep the shape of the usual AEAD interface
// (combined and detached forms, the secret nonce argument unused and null):
// a packet enciphered here opens with any conforming implementation.
//
// Each call runs on AES-NI when the processor has it and on a portable table
// implementation otherwise; tests and benchmarks can pin either.

#include <cstddef>

namespace yvo::crypto {

inline constexpr std::size_t aegis256_keybytes = 32;
inline constexpr std::size_t aegis256_nsecbytes = 0;
inline constexpr std::size_t aegis256_npubbytes = 32;
inline constexpr std::size_t aegis256_abytes = 32;
// The largest message: the bit length must fit in 64 bits and the enciphered
// size in size_t.
inline constexpr unsigned long long aegis256_messagebytes_max = (1ULL << 61) - 1;

// c receives mlen + aegis256_abytes bytes (ciphertext, then tag); clen_p,
// when not null, the size written. c may equal m. Returns 0, or -1 for a
// message above the maximum (nothing written).
int aegis256_encrypt(unsigned char * c, unsigned long long * clen_p, const unsigned char * m,
                     unsigned long long mlen, const unsigned char * ad, unsigned long long adlen,
                     const unsigned char * nsec, const unsigned char * npub,
                     const unsigned char * k) noexcept;

// Checks the tag at the end of c and deciphers into m (clen - abytes bytes).
// Returns 0, or -1 when c is shorter than a tag or does not authenticate; m
// is then zeroed and *mlen_p set to 0.
int aegis256_decrypt(unsigned char * m, unsigned long long * mlen_p, unsigned char * nsec,
                     const unsigned char * c, unsigned long long clen, const unsigned char * ad,
                     unsigned long long adlen, const unsigned char * npub, const unsigned char * k) noexcept;

// The same with the tag in its own 32 bytes.
int aegis256_encrypt_detached(unsigned char * c, unsigned char * mac, unsigned long long * maclen_p,
                              const unsigned char * m, unsigned long long mlen, const unsigned char * ad,
                              unsigned long long adlen, const unsigned char * nsec,
                              const unsigned char * npub, const unsigned char * k) noexcept;

int aegis256_decrypt_detached(unsigned char * m, unsigned char * nsec, const unsigned char * c,
                              unsigned long long clen, const unsigned char * mac, const unsigned char * ad,
                              unsigned long long adlen, const unsigned char * npub,
                              const unsigned char * k) noexcept;

// A new random key.
void aegis256_keygen(unsigned char k[aegis256_keybytes]) noexcept;

enum class aegis256_implementation
{
    portable,
    aes_ni,
};

// The fastest implementation this processor runs.
aegis256_implementation best_aegis256_implementation() noexcept;

// The implementation the calls use now.
aegis256_implementation active_aegis256_implementation() noexcept;

// Pins the calls to `implementation`, capped at what the processor runs;
// returns the one now in use.
aegis256_implementation select_aegis256_implementation(aegis256_implementation implementation) noexcept;

// Pins an implementation for the lifetime of the object, then restores the
// previous one.
class scoped_aegis256_implementation
{
  public:
    explicit scoped_aegis256_implementation(aegis256_implementation implementation) noexcept
        : previous_{active_aegis256_implementation()}
    {
        select_aegis256_implementation(implementation);
    }
    ~scoped_aegis256_implementation() { select_aegis256_implementation(previous_); }
    scoped_aegis256_implementation(const scoped_aegis256_implementation &) = delete;
    scoped_aegis256_implementation & operator=(const scoped_aegis256_implementation &) = delete;

  private:
    aegis256_implementation previous_;
};

} // namespace yvo::crypto
