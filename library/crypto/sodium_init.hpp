#pragma once

namespace yvo::crypto {

// Initialises the cryptography library once per process before its first use;
// safe to call from any thread, any number of times. Aborts the process when
// the library cannot start: no key or nonce may come from an unseeded source.
void ensure_sodium_initialized() noexcept;

} // namespace yvo::crypto
