#pragma once

// A read is sent as several requests, to several nodes, answered at several
// times; a definition change (a column dropped, whose values are then erased
// node by node, outside any transaction) may land between its first reply
// and its last. Such a read would hand out rows of two definitions: the
// column's values in the rows read before, nothing in those read after. The
// readers compare the definition the read began with to the table's
// definition once replies are in, and answer a change as a conflict (which
// the retrying calls read again, by the definition as it is now).
//
// The nodes know a column by its number, a reader by its name. A DROP
// COLUMN numbers the columns after the dropped one anew, and a DROP TABLE
// then CREATE TABLE of the name gives the numbers to other columns: a
// number read as it was bound would then hand out another column's cells
// under the name. So a column is judged by name first: listed under its
// name at its number, with its type and symbol table, it is as it was;
// listed under its name otherwise, it moved; not listed under its name, it
// was renamed only when its number still holds a column of its type and
// symbol table under a name the bound definition did not have, and no
// column before it was numbered anew; else it was dropped.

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
    // Its symbol table's name; empty for a column without one.
    std::string_view symtable;
};

// The columns of a schema record (its plain columns).
std::vector<read_column> read_columns_of(const kernel::ts_root & schema);

// What a definition makes of a column bound by an earlier one.
struct column_fate
{
    enum class kind : std::uint8_t
    {
        // Listed as it was bound, maybe under another name (a RENAME keeps
        // a column's number and values).
        kept,
        // Its name lists another number or symbol table: a column before it
        // was dropped, or the table was made again. Read by name, it is
        // `now`.
        moved,
        dropped,
        retyped,
    };

    kind what = kind::kept;
    // For kept and moved: the column as the definition lists it now (its
    // texts view what `now`'s do).
    read_column now;
};

// The fate in `now` of each column of `read`, which are columns of `began`,
// the definition they were bound by.
std::vector<column_fate> fates_in(std::span<const read_column> read, std::span<const read_column> began,
                                  std::span<const read_column> now);

// The change a fate names ("column 'w' was dropped", "column 'k' changed
// its type", "column 'k' moved: ..."); nothing for a column kept.
std::optional<std::string> fate_text(const read_column & column, const column_fate & fate);

// What happened to the first column of `read` (columns of `began`) that
// `now` does not keep as it was bound; nothing when every one is kept. A
// column renamed keeps its index and values: no change to a read.
std::optional<std::string> changed_read_column(std::span<const read_column> read,
                                               std::span<const read_column> began,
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

// The same for a reader of `table` kept from one read to the next (the
// local and the random reader), whose columns `change` left unreadable by
// the names it was made with.
std::string reader_definition_changed_message(std::string_view table, std::string_view change);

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

// Thrown by a kept reader whose columns a definition change left unreadable
// by their names: nothing retries it, the reader must be made again.
class reader_definition_changed : public api_exception
{
  public:
    reader_definition_changed(std::string_view table, std::string_view change)
        : api_exception{yvo_e_conflict, log::level::error, "{}",
                        reader_definition_changed_message(table, change)}
    {
    }
};

} // namespace yvo::client
