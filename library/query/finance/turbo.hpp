#pragma once

// Whether an ORDERBOOK sub-query is a plain projection of named tables
// (optionally filtered by WHERE) that the fetchers may read directly, and
// which table column stands behind each name it shows.

#include "language/parse/parsed_select.hpp"
#include "records/entries/alias.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::finance {

class turbo
{
  public:
    struct column_info
    {
        std::string name;
        std::uint64_t position = 0;
    };

    using alias_map = boost::unordered_flat_map<std::string, std::string>;
    using position_map = boost::unordered_flat_map<std::string, std::uint64_t>;

    bool analyze_query(const query::ast::parsed_select & select);

    // The venue's columns under the names of the table columns behind them;
    // names the sub-query does not show are left out.
    std::vector<column_info> map_columns(const std::vector<column_info> & columns) const;
    void remap_with_aliases(const position_map & in, position_map & out) const;

    bool is_star() const noexcept;
    const alias_map & aliases() const noexcept { return aliases_; }
    const std::vector<yvo::alias<>> & tables() const noexcept { return tables_; }
    const query::ast::parsed_select & statement() const noexcept { return statement_; }

  private:
    query::ast::parsed_select statement_;
    alias_map aliases_;
    std::vector<yvo::alias<>> tables_;
};

turbo::alias_map make_aliases_map(const std::list<query::client_function> & select_list);

} // namespace yvo::finance
