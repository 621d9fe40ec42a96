#include "fuzz/checks.hpp"
#include "fuzz/decode_guard.hpp"
#include "serialization/auth/acl_codec.hpp"

// Input: an access-control list as a package or reply carries it, read as a
// list that grants and as a list of privileges to take away. The two differ
// only in normalisation: each set that grants is the normalised form of the
// union the other keeps.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::fuzz::guarded([&] {
        yvo::auth::acl list;
        yvo::serialization::read_view input{data, size};
        (void)yvo::serialization::codec<yvo::auth::acl>::decode(input, list);

        yvo::auth::acl_withdrawal withdrawn;
        yvo::serialization::read_view again{data, size};
        (void)yvo::serialization::codec<yvo::auth::acl_withdrawal>::decode(again, withdrawn);
        if (withdrawn.size() != list.size()) yvo::fuzz::fault("the two readings hold other users");
        for (const auto & [user, held] : withdrawn.entries()) {
            const auto found = list.entries().find(user);
            if (found == list.entries().end()) yvo::fuzz::fault("a user only one reading holds");
            const auto & granted = found->second;
            if (granted.specific != yvo::auth::normalise_privileges(held.specific) ||
                granted.parent != yvo::auth::normalise_privileges(held.parent))
                yvo::fuzz::fault("a granting set is not the normalised union");
        }
    });
    return 0;
}
