#include "fuzz/decode_guard.hpp"
#include "serialization/auth/acl_codec.hpp"

// Input: an access-control list as a package or reply carries it.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::auth::acl list;
        yvo::serialization::read_view input{data, size};
        (void)yvo::serialization::codec<yvo::auth::acl>::decode(input, list);
    });
    return 0;
}
