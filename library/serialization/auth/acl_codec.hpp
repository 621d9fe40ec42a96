#pragma once

// An access-control list on the wire: a LEB128 count (refused beyond what the
// bytes left can hold), then per entry the user (LEB128 of at most 5 bytes)
// and two privilege sets (LEB128 each: own, then inherited), merged into the
// list under that user: collected, then sorted and merged in one pass. Entries
// read before a failure stay.

#include "auth/acl.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/wire_size.hpp"

namespace yvo::serialization {

template <> struct codec<auth::acl>
{
    static constexpr std::size_t min_wire_size = 1;
    static constexpr std::size_t entry_wire_size = 3;

    static boost::system::error_code decode(read_view & input, auth::acl & list)
    {
        std::uint64_t count = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
        if (count_exceeds(count, entry_wire_size, input.size())) return truncated();
        std::vector<std::pair<auth::uid_t, auth::privilege_sets>> read;
        read.reserve(static_cast<std::size_t>(count));
        const auto ec = decode_entries(input, count, read);
        list.merge_all(std::move(read));
        return ec;
    }

  private:
    static boost::system::error_code decode_entries(read_view & input, std::uint64_t count,
                                                    std::vector<std::pair<auth::uid_t, auth::privilege_sets>> & read)
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            auth::uid_t user = 0;
            auth::privilege_sets privileges;
            if (auto ec = codec<std::uint32_t>::decode(input, user)) return ec;
            if (auto ec = codec<std::uint64_t>::decode(input, privileges.own)) return ec;
            if (auto ec = codec<std::uint64_t>::decode(input, privileges.inherited)) return ec;
            read.emplace_back(user, privileges);
        }
        return {};
    }
};

} // namespace yvo::serialization
