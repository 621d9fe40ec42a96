#pragma once

// Random bytes straight from the operating system's device, random numbers,
// and random names of hexadecimal digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace yvo::crypto {

// Fills `buffer` with `size` bytes read once from "/dev/urandom". A null
// buffer or a size of 0 is the generic "invalid argument"; a short read is a
// failure (the read's error, or "input/output error" when it left none), and
// so is a size past 32 bits ("value too large"), which one read cannot give.
std::error_code random_bytes(void * buffer, std::uint64_t size) noexcept;

// A number of 64 random bits from the cryptography library's generator,
// which the system seeds: it never fails (the process stops when the
// generator cannot be seeded, see ensure_sodium_initialized).
std::uint64_t random_number() noexcept;

// `length` lowercase hexadecimal digits; "" for 0. Throws std::length_error
// from 2^63 on and std::bad_alloc when the text cannot be made.
std::string random_string(std::uint64_t length);

} // namespace yvo::crypto
