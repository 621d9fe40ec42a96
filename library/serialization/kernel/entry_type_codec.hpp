#pragma once

#include "records/entries/entry_type.hpp"
#include "serialization/static_int_codec.hpp"

namespace yvo::serialization {

// One raw byte; every value is kept as received, named or not.
template <> struct codec<kernel::entry_type> : detail::byte_enum_codec<kernel::entry_type>
{
};

} // namespace yvo::serialization
