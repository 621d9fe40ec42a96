#pragma once

// A read is sent as several requests, to several nodes, answered at several
// times; a definition change (a column dropped, whose values are then erased
// node by node, outside any transaction) may land between its first reply
// and its last. Such a read would hand out rows of two definitions: the
// column's values in the rows read before, nothing in those read after. The
// readers compare the definition the read began with to the table's
// definition once replies are in, and answer a change as a conflict (which
// the retrying calls read again, by the definition as it is now).

#include "errors/api_exception.hpp"
#include "records/tables/column_type.hpp"
#include "records/tables/ts_root.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::client {

// A column as a read reads it: by its index, as the definition numbered it.
struct read_column
{
    std::string_view name;
    std::uint64_t index = 0;
    kernel::column_type type = kernel::column_type::double_;
};

// The columns of a schema record (its plain columns).
std::vector<read_column> read_columns_of(const kernel::ts_root & schema);

// What happened to the first column of `read` that `now` does not list with
// its index and type ("column 'w' was dropped"); nothing when every one is
// listed so. A column renamed keeps its index and values: no change to a
// read.
std::optional<std::string> changed_read_column(std::span<const read_column> read,
                                               std::span<const read_column> now);

// What happened to the first column of `began` (the definition a read
// began with) that `now` lists otherwise, or to one `now` adds: "column 'x'
// was added", "column 'y' was renamed 'z'", "column 'w' was dropped";
// nothing when the two list the same columns. For a read the nodes refused
// beside a change that left the columns it reads as they were: the refusal
// then names the change.
std::optional<std::string> changed_column(std::span<const read_column> began,
                                          std::span<const read_column> now);

// The conflict's message for a read of `table` that met `change`.
std::string definition_changed_message(std::string_view table, std::string_view change);

// Thrown by a reader that met a definition change: a conflict with its
// message. A call that retries conflicts catches it and retries it as one.
class definition_changed : public api_exception
{
  public:
    definition_changed(std::string_view table, std::string_view change)
        : api_exception{yvo_e_conflict, log::level::error, "{}", definition_changed_message(table, change)}
    {
    }
};

} // namespace yvo::client
