#pragma once

// Reading the values of found entries in one grouped run: one batch
// operation per entry, one carrier request per owning node, over the
// statement's ring snapshot. The buffers the run hands out (blob and string
// contents) are released with the reads.

#include "client/handle/node_client_base.hpp"
#include "query/statement/prerequest.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/kernel/entry_metadata.hpp"

#include <yvo/error.h>
#include <yvo/operation.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query {

// The batch operation that reads an entry of the type: blob, integer,
// double, timestamp and string entries have one; no other type has.
std::optional<yvo_operation_type_t> read_operation_for(kernel::entry_type type) noexcept;

// The found entry's name without its terminating zero, when it has one.
std::string_view found_alias(const kernel::search_result & entry) noexcept;

class entry_value_reads
{
  public:
    explicit entry_value_reads(client::node_client_base & client) noexcept : client_{client} {}
    ~entry_value_reads();
    entry_value_reads(const entry_value_reads &) = delete;
    entry_value_reads & operator=(const entry_value_reads &) = delete;

    // One read of `kind` on the entry named `alias`, every other field zero.
    void add(yvo_operation_type_t kind, std::string_view alias);

    bool empty() const noexcept { return operations_.empty(); }
    std::span<const yvo_operation_t> operations() const noexcept { return operations_; }

    // Runs every read at once; each operation gets its own outcome and
    // result. Queuing or running failures are local codes.
    yvo_error_t run(const prerequest & prepared);

  private:
    client::node_client_base & client_;
    // The names the operations point at; filled before any operation is.
    std::vector<std::string> aliases_;
    std::vector<yvo_operation_t> operations_;
    bool ran_ = false;
};

} // namespace yvo::query
