#pragma once

// The cells of what the readers hand out: a column of the flat record a
// batch push takes (bulk and random readers), a result cell of yvo_query,
// and an Arrow array (the bulk reader's Arrow form, yvo_query_to_arrow).

#include "readgen/drawn_tables.hpp"

#include <yvo/arrow_c_interface.h>
#include <yvo/batch_push.h>
#include <yvo/query_result.h>

#include <cstddef>
#include <string>
#include <vector>

namespace yvo::readgen {

// Row r of a flat column: its type's null marker reads as NULL.
cell flat_cell(const yvo_exp_batch_push_column_t & column, std::size_t row);

cell result_cell(const yvo_point_result_t & value);

// Every slot of `array` (format from `schema`); an unknown format or a
// damaged array appends nothing and says why in `failure`.
void append_arrow_cells(const ArrowSchema & schema, const ArrowArray & array, std::vector<cell> & into,
                        std::string & failure);

} // namespace yvo::readgen
