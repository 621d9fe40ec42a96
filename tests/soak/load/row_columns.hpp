#pragma once

// The columns of one call's rows, laid out for yvo_exp_batch_push.

#include "rows.hpp"

#include <yvo/yvo.h>

#include <array>
#include <string>
#include <vector>

namespace soak_load {

class row_columns
{
  public:
    row_columns(std::int64_t w, std::int64_t first, std::int64_t count, std::int64_t op);
    // The push of these rows into `table`, valid while this object lives.
    yvo_exp_batch_push_table_t table(const char * name) const;

  private:
    std::vector<yvo_timespec_t> times_;
    std::vector<std::int64_t> writers_;
    std::vector<std::int64_t> numbers_;
    std::vector<std::int64_t> calls_;
    std::vector<double> values_;
    std::vector<std::string> texts_;
    std::vector<yvo_string_t> text_cells_;
    std::array<yvo_exp_batch_push_column_t, 5> columns_{};
};

} // namespace soak_load
