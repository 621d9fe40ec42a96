#pragma once

#include "records/entries/entry_type.hpp"

#include <yvo/entry_type.h>

namespace yvo::client {

// The cluster's type of a flat-interface type; 255 (undefined) for a value
// that names none, negative values included.
kernel::entry_type map_entry_type(yvo_entry_type_t type) noexcept;

// The flat-interface type of a cluster type: internal leaves read as their
// container, and types without a public form as yvo_entry_uninitialized.
yvo_entry_type_t map_entry_type(kernel::entry_type type) noexcept;

} // namespace yvo::client
