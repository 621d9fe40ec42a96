#pragma once

// The tags of found entries: every node is asked, in one grouped batch, for
// the link entries that end with each entry's link suffix, and the replies
// are folded into a map from entry to its tags.

#include "client/handle/node_client_base.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "query/statement/prerequest.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/kernel/entry_metadata.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <boost/system/error_code.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <tl/expected.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace yvo::query {

// By entry alias (without its trailing zero), its tags in reply order; an
// entry without link has no key.
using tag_link_map = boost::unordered_flat_map<std::string, std::vector<std::string>, tools::string_hasher,
                                               tools::string_equal_to>;

struct get_tag_links_batch_policy
{
    client::perf_tracker * tracker = nullptr;
    std::mutex lock;
    tag_link_map links;

    // Any failing status ends the fold; a reply without links adds none.
    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer & payload);
};

tl::expected<tag_link_map, yvo_error_t> get_tag_links(const client::transaction_token & token,
                                                      const std::vector<kernel::search_result> & entries,
                                                      client::node_client_base & client,
                                                      prerequest & prepared);

} // namespace yvo::query
