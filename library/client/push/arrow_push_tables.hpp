#pragma once

// The tables of an Arrow push: every record's stream taken over, read to its
// end, checked against the Arrow C data interface and turned into push
// tables that point at the converted columns. Reading happens once; the
// tables can then be pushed as often as a retry needs.

#include <yvo/batch_push.h>

#include <memory>
#include <span>
#include <string>

namespace yvo::client {

class arrow_push_tables
{
  public:
    // Moves every record's stream out (its release is NULL afterwards); the
    // streams are released with this object.
    explicit arrow_push_tables(std::span<const yvo_exp_batch_push_arrow_t> records);
    ~arrow_push_tables();
    arrow_push_tables(const arrow_push_tables &) = delete;
    arrow_push_tables & operator=(const arrow_push_tables &) = delete;

    // Reads and converts every stream (once; later calls do nothing). Throws
    // api_exception for a malformed stream.
    void read();

    // One table per record, in record order; valid after read().
    std::span<const yvo_exp_batch_push_table_t> tables() const noexcept;
    // No record was given.
    bool empty() const noexcept;
    // One text per pushed column of table `table` (valid after read()): empty
    // for a converted column, else the name of the Arrow kind it has, which
    // no table column takes; such a column is pushed with no data.
    std::span<const std::string> foreign_kinds(std::size_t table) const noexcept;
    bool has_foreign_kinds() const noexcept;

  private:
    struct state;
    std::unique_ptr<state> state_;
};

} // namespace yvo::client
