#include "query/executors/show_users.hpp"

#include "client/admin/user_list.hpp"
#include "client/entries/ring_requests.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "query/executors/result_table.hpp"
#include "records/entries/privilege_names.hpp"
#include "serialization/protocol/control/users_info.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace yvo::query {

namespace {

std::string_view flag_text(bool value) noexcept
{
    return value ? "true" : "false";
}

} // namespace

std::string get_privileges_string(auth::privilege privileges)
{
    return auth::privilege_names(auth::bits(privileges), ",");
}

boost::system::error_code
show_users_policy::on_success(const client::aliased_batch & batch,
                              const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const protocol::result & result = replies[i].result;
        if (tracker != nullptr) client::record_profile(*tracker, result);
        if (result.error.failed()) return result.error;
        // A reply without its request is a reply the batch did not ask for.
        if (i >= batch.requests.size()) return make_error_code(serialization::error::inconsistent_result);
        serialization::read_view content{result.content.data(), result.content.size()};
        node_user_list answer{batch.requests[i].target, {}};
        if (auto error = client::decode_user_list(content, answer.second.users)) return error;
        answers.push_back(std::move(answer));
    }
    return {};
}

const tbb::concurrent_vector<node_user_list> & show_users_policy::results()
{
    if (!sorted) {
        std::stable_sort(
            answers.begin(), answers.end(),
            [](const node_user_list & a, const node_user_list & b) { return a.first < b.first; });
        for (node_user_list & answer : answers)
            std::stable_sort(answer.second.users.begin(), answer.second.users.end(), client::user_name_less);
        sorted = true;
    }
    return answers;
}

bool execute_show_users::check_result(const tbb::concurrent_vector<node_user_list> & answers)
{
    if (answers.size() <= 1) return true;
    const auto & first = answers.front().second.users;
    return std::all_of(answers.begin(), answers.end(),
                       [&](const node_user_list & answer) { return answer.second.users == first; });
}

void execute_show_users::add_result(const std::string & node, const auth::json_user_list & list)
{
    if (list.users.empty()) return;
    const yvo::alias<> table = make_alias(node);
    const std::size_t rows = list.users.size();
    auto & columns = results.native_columns;
    timestamped_column & names =
        get_or_add_column(columns, table, "user name", yvo_query_result_string, rows);
    timestamped_column & uids = get_or_add_column(columns, table, "uid", yvo_query_result_int64, rows);
    timestamped_column & privileges =
        get_or_add_column(columns, table, "privileges", yvo_query_result_string, rows);
    timestamped_column & super_users =
        get_or_add_column(columns, table, "super user", yvo_query_result_string, rows);
    timestamped_column & disabled =
        get_or_add_column(columns, table, "disabled", yvo_query_result_string, rows);
    for (const auth::json_user_public_info & user : list.users) {
        append_string_row(names, user.username);
        append_int64_row(uids, static_cast<std::int64_t>(user.uid));
        append_string_row(privileges, get_privileges_string(user.default_privileges));
        append_string_row(super_users, flag_text(user.superuser));
        append_string_row(disabled, flag_text(user.disabled));
    }
}

yvo_error_t execute_show_users::execute()
{
    show_users_policy policy{&client.perf(), {}, false};
    client::transaction_token token;
    if (const yvo_error_t code = token.initialize(client, yvo::id{}, client::ring_mapping::cached,
                                                  client::uuid_generation::generate);
        client::is_failure(code))
        return code;

    protocol::control::get_users_info message;
    message.user_names = request.names;
    std::ranges::sort(message.user_names);
    message.user_names.erase(std::unique(message.user_names.begin(), message.user_names.end()),
                             message.user_names.end());
    auto [serialized, payload, owner] = protocol::serialize_as_payload(message);
    if (serialized) return client::map_error(serialized, yvo_e_origin_system_local);

    client::batch_token batch{std::move(token)};
    batch.buffers.push_back(std::move(owner));
    if (const yvo_error_t queued =
            client::queue_on_every_node(batch, {&payload, 1}, client::request_numbering::by_node);
        queued != yvo_e_ok)
        return client::is_failure(queued) ? queued : yvo_e_ok;
    if (const yvo_error_t ran = client::run_on_every_node(client, batch, policy); client::is_failure(ran))
        return ran;

    const auto & answers = policy.results();
    if (answers.empty()) return yvo_e_ok;
    if (check_result(answers)) {
        add_result(to_string(answers.front().first), answers.front().second);
        return yvo_e_ok;
    }
    for (const node_user_list & answer : answers)
        add_result(to_string(answer.first), answer.second);
    return yvo_e_ok;
}

} // namespace yvo::query
