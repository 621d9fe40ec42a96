#include "auth/credentials.hpp"
#include "fuzz/decode_guard.hpp"

#include <string_view>

// Input: the text of a user security file ({"username": ..., "secret_key":
// ...}), read as the handle reads it when security is configured.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        const auto credentials =
            yvo::auth::read_user_credentials(std::string_view{reinterpret_cast<const char *>(data), size});
        (void)credentials.error.message();
    });
    return 0;
}
