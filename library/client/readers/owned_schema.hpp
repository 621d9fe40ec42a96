#pragma once

#include "client/readers/schema_strings.hpp"
#include "records/tables/ts_root.hpp"

namespace yvo::client {

// A table schema that owns every name its byte ranges point at: it shares
// nothing with the record or cache entry it was copied from, and stays
// readable however long the caller keeps it. Copies copy the names again.
class owned_schema
{
  public:
    owned_schema() = default;
    explicit owned_schema(const kernel::ts_root & source);

    owned_schema(const owned_schema & other) : owned_schema{other.root_} {}
    owned_schema(owned_schema &&) = default;
    owned_schema & operator=(const owned_schema & other);
    owned_schema & operator=(owned_schema &&) = default;

    const kernel::ts_root & root() const noexcept { return root_; }
    const kernel::ts_root * operator->() const noexcept { return &root_; }

  private:
    kernel::ts_root root_;
    schema_strings strings_;
};

} // namespace yvo::client
