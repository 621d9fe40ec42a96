#pragma once

// The bulk reader's blocks, plain and as Arrow streams, taken one after the
// other until none is left, and the int64 columns the soaks read of them.

#include <yvo/arrow_c_interface.h>
#include <yvo/yvo.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace yvo::soak {

// The values of column `name` of a block, or of child `name` of an Arrow
// batch; none when it lacks it.
const std::int64_t * block_int64_values(const yvo_exp_batch_push_table_data_t & block, std::string_view name);
const std::int64_t * arrow_int64_values(const ArrowSchema & schema, const ArrowArray & batch,
                                        std::string_view name);

// Gives each block of `reader` to `take`, releasing it after; yvo_e_ok once
// none is left, else the failure that ended the read.
yvo_error_t read_blocks(yvo_handle_t handle, yvo_bulk_reader_t reader,
                        const std::function<void(const yvo_exp_batch_push_table_data_t &)> & take);
yvo_error_t read_arrow_batches(yvo_handle_t handle, yvo_bulk_reader_t reader,
                               const std::function<void(const ArrowSchema &, const ArrowArray &)> & take);

} // namespace yvo::soak
