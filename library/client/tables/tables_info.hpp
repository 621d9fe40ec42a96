#pragma once

// The schemas of several tables in one grouped run: one schema request per
// table, one batched message per owning node.

#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/kernel/table_info.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>
#include <tl/expected.hpp>

#include <mutex>
#include <span>
#include <vector>

namespace yvo::client {

class node_client_base;

using table_infos = std::vector<kernel::table_info, tbb::scalable_allocator<kernel::table_info>>;

// A schema as the table info of the caller's lists: names without a final
// zero, the first of two equal names kept, symbol tables only when named.
kernel::table_info make_table_info(const kernel::ts_root & schema);

// Stores each reply's schema at the place its position field names.
struct get_tables_info_policy
{
    std::span<const yvo::alias<>> tables;
    table_infos results;
    std::mutex mutex;

    explicit get_tables_info_policy(std::span<const yvo::alias<>> requested)
        : tables{requested}, results(requested.size())
    {
    }

    boost::system::error_code on_success(const aliased_batch &,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
};

// Element i describes table i. Every failure comes back as a code; only
// memory exhaustion throws.
tl::expected<table_infos, yvo_error_t> ts_get_tables_info(node_client_base & handle,
                                                          const transaction_token & token,
                                                          std::span<const yvo::alias<>> tables);

} // namespace yvo::client
