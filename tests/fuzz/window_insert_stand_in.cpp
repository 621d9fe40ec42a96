// The fuzz targets decode window objects but never insert rows into them, so
// the insertion kernels (and the aggregators behind them) stay out of the
// fuzz tree; these stand-ins give the window classes their virtual tables.
#include "kernel/error.hpp"
#include "kernel/objects/window_object.hpp"

namespace yvo::kernel {

namespace {

boost::system::error_code no_insertion() noexcept
{
    return make_error_code(error::not_implemented);
}

} // namespace

boost::system::error_code row_window_object::do_table_insert(inserted_columns &&, std::uint64_t, std::uint64_t,
                                                             const yvo::timespec &, const row_keys &,
                                                             updated_buckets &)
{
    return no_insertion();
}

boost::system::error_code time_window_object::do_table_insert(inserted_columns &&, std::uint64_t, std::uint64_t,
                                                              const yvo::timespec &, const row_keys &,
                                                              updated_buckets &)
{
    return no_insertion();
}

boost::system::error_code infinite_window_object::do_table_insert(inserted_columns &&, std::uint64_t,
                                                                  std::uint64_t, const yvo::timespec &,
                                                                  const row_keys &, updated_buckets &)
{
    return no_insertion();
}

} // namespace yvo::kernel
