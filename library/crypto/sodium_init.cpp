#include "crypto/sodium_init.hpp"

#include <sodium.h>

#include <cstdlib>

namespace yvo::crypto {

void ensure_sodium_initialized() noexcept
{
    static const bool started = [] {
        if (sodium_init() < 0) std::abort();
        return true;
    }();
    (void)started;
}

} // namespace yvo::crypto
