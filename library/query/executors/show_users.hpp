#pragma once

// SHOW USERS: every node is asked for its own user list. Lists that agree
// (users compared in name order) give one table, named by the lowest node
// id; lists that differ give one table per node, so that the disagreement
// shows. Each user is one row: "user name", "uid", "privileges",
// "super user", "disabled".

#include "auth/user_records.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/handle/perf_tracker.hpp"
#include "client/requests/batch_token.hpp"
#include "query/statement/admin_requests.hpp"
#include "query/statement/intermediate_results.hpp"
#include "records/entries/id.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/error.h>

#include <tbb/concurrent_vector.h>

#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

// "NONE", "ALL" (exactly 0x7FFE), else the names of the set bits from 0x1 up
// to 0x10000 joined by ","; bits without a name (0x8000, 0x10000) are left
// out.
std::string get_privileges_string(auth::privilege privileges);

using node_user_list = std::pair<yvo::id, auth::json_user_list>;

// Collects each node's decoded list; runs on the network threads for
// different nodes at once, appending without a lock.
struct show_users_policy
{
    client::perf_tracker * tracker = nullptr;
    tbb::concurrent_vector<node_user_list> answers;
    bool sorted = false;

    boost::system::error_code on_success(const client::aliased_batch & batch,
                                         const std::vector<chord::chord_carrier_reply> & replies,
                                         const shared_buffer &);
    // By node id, each list by user name (stable sorts), once.
    const tbb::concurrent_vector<node_user_list> & results();
};

struct execute_show_users
{
    client::node_client_base & client;
    const show_users_request & request;
    intermediate_results & results;

    yvo_error_t execute();
    // Whether every list equals the first.
    static bool check_result(const tbb::concurrent_vector<node_user_list> & answers);
    void add_result(const std::string & node, const auth::json_user_list & list);
};

} // namespace yvo::query
