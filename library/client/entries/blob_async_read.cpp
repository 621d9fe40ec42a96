#include "client/entries/blob_async_read.hpp"

#include "client/entries/entry_treatments.hpp"
#include "client/entries/metadata.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_analysis.hpp"
#include "client/requests/reply_translator.hpp"
#include "errors/chord_error.hpp"
#include "errors/client_error.hpp"
#include "errors/map_error.hpp"
#include "errors/network_error.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/blob_messages.hpp"

#include <boost/asio/error.hpp>

#include <atomic>
#include <mutex>

namespace yvo::client {

namespace detail {

// One read in flight, shared by every copy of its exchange's routine. It
// tells the caller once: the first outcome wins, and a read whose routine is
// dropped without ever running (its event loop went away) is told "operation
// aborted" when the last copy goes.
struct blob_async_read
{
    blob_async_read(node_client_base & handle, const chord::node_info & asked, const yvo::id & entry,
                    async_get_no_alloc_callback & record, async_connection_ptr lent)
        : client{handle}, node{asked}, key{entry}, callback{record}, connection{std::move(lent)}
    {
    }

    blob_async_read(const blob_async_read &) = delete;
    blob_async_read & operator=(const blob_async_read &) = delete;

    ~blob_async_read()
    {
        const boost::system::error_code aborted = boost::asio::error::operation_aborted;
        settle(aborted, map_error(aborted, yvo_e_origin_system_local));
    }

    // The exchange's outcome, on a network thread; what it returns tells the
    // transport whether the connection may be lent again.
    boost::system::error_code complete(operation_result outcome)
    {
        forget_connection();
        if (outcome.error.failed()) {
            settle(outcome.error, map_error(outcome.error, yvo_e_origin_system_local));
            return outcome.error;
        }
        reply_translator translator{client.perf(), client.ring(), node, key};
        auto translated = translator(*reply, std::move(outcome.data));
        if (translated.error.failed()) {
            settle(translated.error, map_error(translated.error, yvo_e_origin_system_local));
            return translated.error;
        }
        if (const auto * carried = std::get_if<chord::chord_carrier_reply>(reply.get())) {
            record_profile(callback.perf != nullptr ? *callback.perf : client.perf(), carried->result);
            callback.entry_information = carried->result.uuid;
            const yvo_error_t code = copy_content{callback.destination, callback.size}(carried->result);
            settle(condition_of(carried->result, code), code);
            return {};
        }
        // Accepted, yet not a carrier reply (a bare successful result): the
        // read still ends, and the caller must hear of it.
        const auto detail = analyze_unexpected_chord_reply(*reply);
        settle(detail.code.failed() ? detail.code : make_error_code(chord::error::unexpected_reply),
               yvo_e_invalid_reply);
        return make_error_code(boost::system::errc::invalid_argument);
    }

    // The request never left: nobody is told. False when an outcome was
    // delivered already (the request did leave, and the caller knows).
    bool abandon() noexcept
    {
        forget_connection();
        return !settled.exchange(true);
    }

    void cancel() noexcept
    {
        const std::lock_guard lock{mutex};
        if (connection) connection->cancel();
    }

    node_client_base & client;
    const chord::node_info node;
    const yvo::id key;
    async_get_no_alloc_callback & callback;
    std::shared_ptr<chord::chord_message> reply = std::make_shared<chord::chord_message>();

  private:
    static boost::system::error_code condition_of(const protocol::result & answer, yvo_error_t code)
    {
        if (answer.error.failed()) return answer.error;
        if (code == yvo_e_ok) return {};
        if (code == yvo_e_buffer_too_small) return make_error_code(error::buffer_too_small);
        return make_error_code(boost::system::errc::invalid_argument);
    }

    void settle(const boost::system::error_code & condition, yvo_error_t code) noexcept
    {
        if (settled.exchange(true)) return;
        callback.result = code;
        if (callback.completion == nullptr || !*callback.completion) return;
        try {
            (void)(*callback.completion)(operation_result{condition, {}});
        } catch (...) {
            (void)error_of_current_exception("the completion of an asynchronous blob read");
        }
    }

    void forget_connection() noexcept
    {
        const std::lock_guard lock{mutex};
        connection.reset();
    }

    std::atomic<bool> settled{false};
    std::mutex mutex;
    async_connection_ptr connection;
};

} // namespace detail

namespace {

constexpr const char * async_read_context = "asynchronous blob read";

// Hands the request to `target` without waiting. An error means it did not
// leave and the completion will not run.
boost::system::error_code send_async_read(node_client_base & client, const chord::node_info & target,
                                          chord::chord_carrier_request request, shared_buffer payload,
                                          async_get_no_alloc_callback & callback)
{
    auto [error, connection] = client.async_client(target.endpoint, async_read_context);
    if (error.failed()) return error;
    auto read =
        std::make_shared<detail::blob_async_read>(client, target, request.target, callback, connection);
    auto query = std::make_shared<async_query<chord::chord_message>>();
    query->request = chord::chord_message{std::move(request)};
    query->payload_buffers.push_back(std::move(payload));
    query->reply = read->reply;
    query->completion = make_completion_routine(
        [read](operation_result outcome) { return read->complete(std::move(outcome)); });
    callback.pending = read;
    if (const auto start = client.async_request(connection, query); start.failed()) {
        if (read->abandon()) return start;
    }
    return {};
}

// At most three attempts to hand the request over, the later ones with a
// fresh look at the ring; nothing is retried once it has left.
boost::system::error_code async_get_result(node_client_base & client, const yvo::id & key,
                                           const protocol::common::get & message,
                                           async_get_no_alloc_callback & callback)
{
    constexpr int attempts = 3;
    const chord::request_properties properties = client.properties().snapshot();
    boost::system::error_code last;
    bool retrying = false;
    for (int attempt = 0; attempt < attempts; ++attempt, retrying = true) {
        chord::node_info target;
        if (auto error = client.find_successor(key, chord::carrier_type::none, target, retrying)) {
            last = error;
            continue;
        }
        auto [error, request, payload] =
            make_carrier_request(key, message, properties, 0, callback.uuid, chord::carrier_type::none);
        if (error) return error;
        if (auto sent = send_async_read(client, target, std::move(request), std::move(payload), callback)) {
            client.ring().invalidate_node(target.reference);
            last = sent;
            continue;
        }
        return {};
    }
    return last;
}

} // namespace

namespace {

// The read of `type` entries (blobs, strings): one request, its reply copied
// into the callback's destination on a network thread.
yvo_error_t async_get_no_alloc(node_client_base & client, const alias<const char *> & entry,
                               async_get_no_alloc_callback & callback, kernel::entry_type type)
{
    if (!client.valid()) return yvo_e_invalid_handle;
    const protocol::common::get request{
        {}, alias_bytes(entry), callback.offset, callback.length, static_cast<std::uint8_t>(type)};
    return map_error(async_get_result(client, entry.id, request, callback), yvo_e_origin_system_local);
}

} // namespace

yvo_error_t blob_async_get_no_alloc(node_client_base & client, const alias<const char *> & entry,
                                    async_get_no_alloc_callback & callback)
{
    return async_get_no_alloc(client, entry, callback, kernel::entry_type::blob);
}

yvo_error_t string_async_get_no_alloc(node_client_base & client, const alias<const char *> & entry,
                                      async_get_no_alloc_callback & callback)
{
    return async_get_no_alloc(client, entry, callback, kernel::entry_type::string);
}

void cancel_blob_async_read(async_get_no_alloc_callback & callback) noexcept
{
    if (const auto read = callback.pending.lock()) read->cancel();
}

} // namespace yvo::client
