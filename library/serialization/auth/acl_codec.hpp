#pragma once

// An access-control list on the wire: a LEB128 count, then per entry the
// user (LEB128 of at most 5 bytes) and two privilege sets (LEB128 each:
// specific, then parent). Decoding merges into the list it is given, as the
// list's own merge does (repeats or-ed, every set normalised): collected,
// then sorted and merged in one pass. Entries read before a failure stay.
// A list of privileges to take away decodes the same bytes as plain unions.

#include "records/entries/acl.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <algorithm>

namespace yvo::serialization {

template <> struct codec<auth::acl>
{
    static constexpr std::size_t min_wire_size = 1;
    static constexpr std::size_t entry_wire_size = 3;
    // The most bytes one entry takes: 5 for the user, 10 for each set.
    static constexpr std::size_t max_entry_wire_size = 25;

    static boost::system::error_code decode(read_view & input, auth::acl & list,
                                            auth::privilege_merge rule = auth::privilege_merge::granted)
    {
        std::uint64_t count = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
        std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> read;
        // A damaged count reserves no more than the bytes left can hold; it
        // then fails where the bytes run out.
        read.reserve(
            static_cast<std::size_t>(std::min<std::uint64_t>(count, input.size() / entry_wire_size)));
        const auto ec = decode_entries(input, count, read);
        list.merge_all(std::move(read), rule);
        return ec;
    }

    template <typename List> static void encode(List & list, scratch_view & scratch, const auth::acl & value)
    {
        codec<std::uint64_t>::encode(list, scratch, value.size());
        for (const auto & [user, privileges] : value.entries()) {
            codec<std::uint32_t>::encode(list, scratch, user);
            codec<std::uint64_t>::encode(list, scratch, privileges.specific);
            codec<std::uint64_t>::encode(list, scratch, privileges.parent);
        }
    }

  private:
    static boost::system::error_code
    decode_entries(read_view & input, std::uint64_t count,
                   std::vector<std::pair<auth::uid_t, auth::acl::entry_privileges>> & read)
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            auth::uid_t user = 0;
            auth::acl::entry_privileges privileges;
            if (auto ec = codec<std::uint32_t>::decode(input, user)) return ec;
            if (auto ec = codec<std::uint64_t>::decode(input, privileges.specific)) return ec;
            // A user whose parent set is cut off still had its specific set
            // merged.
            if (auto ec = codec<std::uint64_t>::decode(input, privileges.parent)) {
                read.emplace_back(
                    user, auth::acl::entry_privileges{privileges.specific, auth::no_privilege_change});
                return ec;
            }
            read.emplace_back(user, privileges);
        }
        return {};
    }
};

// A list of privileges to take away: the same bytes, merged as plain unions.
template <> struct codec<auth::acl_withdrawal> : codec<auth::acl>
{
    static boost::system::error_code decode(read_view & input, auth::acl_withdrawal & list)
    {
        return codec<auth::acl>::decode(input, list, auth::privilege_merge::withdrawn);
    }
};

} // namespace yvo::serialization
