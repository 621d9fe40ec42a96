#pragma once

// How a call of the flat interface stands to the asynchronous client pushes
// its handle has in flight (yvo_exp_batch_push_flag_asynchronous_client_push
// returns before its nodes answer).

namespace yvo::client {
class node_client_base;
}

namespace yvo::api {

enum class push_order : unsigned char
{
    // Runs once every node has answered them: a DELETE, a read or an
    // ordinary push sees their rows.
    after,
    // Runs while they are in flight: another asynchronous client push.
    beside,
    // The body settles them itself, once it holds what it must release
    // whatever the outcome (the streams of an Arrow push).
    by_body,
};

// Before a call's body: waits for the handle's pushes (`after`), then, when
// one of them failed, throws that failure, which the call reports in place
// of running. A wait past twice the handle's time-out throws yvo_e_timeout
// and the call is not run either. `by_body` does nothing.
void settle_async_pushes(client::node_client_base & handle, push_order order);

} // namespace yvo::api
