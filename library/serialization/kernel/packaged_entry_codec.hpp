#pragma once

// A stored package on the wire: the identifier's 32 bytes, the content as a
// byte string, the version list (a LEB128 count, refused beyond what the
// bytes left can hold, then the records), the trailing number (LEB128), the
// access-control list, then the sixteen maps in declaration order, each a
// generic map of data keys and values. The first section that fails ends the
// decoding; bytes after the last map are left unread.

#include "serialization/auth/acl_codec.hpp"
#include "serialization/buffer_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/id_codec.hpp"
#include "serialization/kernel/column_codec.hpp"
#include "serialization/kernel/column_index_codec.hpp"
#include "serialization/kernel/entries_directory_codec.hpp"
#include "serialization/kernel/entry_metadata_codec.hpp"
#include "serialization/kernel/keyed_value_maps_codec.hpp"
#include "serialization/kernel/packaged_entry.hpp"
#include "serialization/record_codec.hpp"

namespace yvo::serialization {

// Decodes a whole package and, when every section decoded, gives `result` its
// entry part; the access-control list and the maps are checked and dropped
// with the package. `result` is untouched on failure.
boost::system::error_code decode_package_entry(read_view input, kernel::entry & result);

} // namespace yvo::serialization
