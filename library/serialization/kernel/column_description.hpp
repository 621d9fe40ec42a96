#pragma once

#include "records/tables/column_type.hpp"

#include <boost/asio/buffer.hpp>

#include <type_traits>

namespace yvo::kernel {

// A column as a table definition sends it: views of the caller's texts, which
// must outlive every message built from it. The reserved "$timestamp" column
// is never among them.
struct column_description
{
    // The name and its terminating zero.
    boost::asio::const_buffer name;
    column_type type = column_type::double_;
    // Without terminating zero; empty for a column without a symbol table.
    boost::asio::const_buffer symtable;
};

static_assert(std::is_trivially_copyable_v<column_description>);

} // namespace yvo::kernel
