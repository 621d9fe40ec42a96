#pragma once

// The passes that turn the table sources a statement names (names, FIND and
// AS_TABLES sources) into the entries of the prerequest's `tables` map:
// set_tables for the statements on tables, which keep only the tables FIND
// found; set_entries for those on entries of any type.

#include "language/parse/client_function.hpp"
#include "language/parse/parsed_select.hpp"
#include "language/parse/table_sources.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include <tl/expected.hpp>

namespace yvo::query {

// Which found entries a table list contributes.
enum class found_entry_filter : std::uint8_t
{
    tables_only,
    every_entry,
};

// The named tables of one list, merged with `bit`: their count, or
// yvo_e_invalid_query (with its message) at the first qualified name.
tl::expected<std::size_t, yvo_error_t> add_identifiers(error_trace & errors, table_map & tables,
                                                       table_origin bit, const table_source_list & list);

// One table list: its names, the entries its FIND sources found and its
// AS_TABLES sources. A list that yields no table fails with
// yvo_e_alias_not_found (no message: the pass words it).
yvo_error_t merge_entries_to_tables(prerequest & prepared, found_entry_filter filter, table_origin bit,
                                    const table_source_list & list,
                                    std::span<const kernel::search_result> found,
                                    const as_tables_results & as_tables);

// The tables that the sub-selects of the select list read, each entered with
// the origin `lookup` unless the statement already names it.
void merge_lookup_to_tables(prerequest & prepared, const std::list<client_function> & select_list);

class set_tables
{
  public:
    set_tables(const table_source_list & from, const table_source_list & join,
               const std::list<client_function> * client_functions, bool ignore_missing,
               prerequest & prepared)
        : from_{from}, join_{join}, client_functions_{client_functions},
          ignore_missing_{ignore_missing}, prepared_{prepared}
    {
    }
    // A SELECT gives itself: its select list is searched for sub-selects.
    set_tables(const table_source_list & from, const table_source_list & join,
               const ast::parsed_select * select, bool ignore_missing, prerequest & prepared)
        : set_tables{from, join, select == nullptr ? nullptr : &select->select_list, ignore_missing, prepared}
    {
    }
    set_tables(const table_source_list & from, const table_source_list & join, std::nullptr_t,
               bool ignore_missing, prerequest & prepared)
        : set_tables{from, join, static_cast<const std::list<client_function> *>(nullptr), ignore_missing,
                     prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const table_source_list & from_;
    const table_source_list & join_;
    const std::list<client_function> * client_functions_;
    bool ignore_missing_;
    prerequest & prepared_;
};

class set_entries
{
  public:
    set_entries(const table_source_list & from, const table_source_list & join, prerequest & prepared)
        : from_{from}, join_{join}, prepared_{prepared}
    {
    }

    yvo_error_t execute() const;

  private:
    const table_source_list & from_;
    const table_source_list & join_;
    prerequest & prepared_;
};

} // namespace yvo::query
