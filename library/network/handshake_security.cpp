#include "network/handshake_security.hpp"

#include "crypto/aegis256.hpp"
#include "log/emit.hpp"
#include "log/emit_caught.hpp"
#include "network/client.hpp"

#include <mutex>

namespace yvo::network {

namespace {

// Said once per process: without AES instructions every enciphered packet
// takes the constant-time software round, many times slower.
void note_cipher_implementation() noexcept
{
    static std::once_flag once;
    try {
        std::call_once(once, [] {
            if (crypto::active_aegis256_implementation() != crypto::aegis256_implementation::portable) return;
            log::emit(
                log::level::warning,
                "this processor has no AES instructions: sessions are enciphered with the constant-time "
                "software AEGIS-256, much slower");
        });
    } catch (...) {
        log::emit_caught(log::level::warning, "the note of the cipher implementation");
    }
}

shared_buffer request_buffer(const auth::handshake_message & request)
{
    return make_shared_buffer(slice{request.data(), request.size()});
}

} // namespace

boost::system::error_code handshake_security::secure_connection(client::client & connection)
{
    // This connection's own pair, wiped when the handshake is over.
    const auth::connection_exchange_keys exchange_keys;
    auth::handshake_message request;
    if (auto error = exchange_.make_request(server_, exchange_keys, request)) {
        connection.close();
        return error;
    }
    const boost::asio::const_buffer request_bytes{request.data(), request.size()};
    boost::asio::const_buffer reply;
    const operation_result received =
        connection.send_and_receive_request(request_bytes, reply, client::auto_detect_encryption::off);
    if (received.error) {
        connection.close();
        return received.error;
    }
    // `received.data` keeps the reply's bytes alive while they are checked.
    const auto [error, text] =
        exchange_.generate_session_key(connection.session_key(), exchange_keys, server_, reply);
    if (error)
        connection.close();
    else
        note_cipher_implementation();
    return error;
}

boost::system::error_code handshake_security::async_secure_connection(std::shared_ptr<client::client> self,
                                                                      const completion_routine & routine,
                                                                      completion_routine & after_connect)
{
    // This connection's own pair, held by the last step and wiped there.
    auto exchange_keys = std::make_shared<auth::connection_exchange_keys>();
    auth::handshake_message request;
    if (auto error = exchange_.make_request(server_, *exchange_keys, request)) return error;

    auto query = std::make_shared<async_query<boost::asio::const_buffer>>();
    const shared_buffer kept = request_buffer(request);
    query->request = boost::asio::const_buffer{kept->data(), kept->size()};
    query->payload_buffers.push_back(kept);
    query->reply = std::make_shared<boost::asio::const_buffer>();

    // The reply object, not the query, is captured: the query owns this step.
    query->completion = make_completion_routine([this, self, routine, reply = query->reply, exchange_keys](
                                                    operation_result result) -> boost::system::error_code {
        if (result.error) {
            exchange_keys->wipe();
            self->close();
            notify_error(routine, result.error);
            return {};
        }
        const auto [error, text] =
            exchange_.generate_session_key(self->session_key(), *exchange_keys, server_, *reply);
        exchange_keys->wipe();
        if (error) {
            self->close();
            notify_error(routine, error);
            return {};
        }
        note_cipher_implementation();
        return invoke(routine, {});
    });

    after_connect = make_completion_routine(
        [self, routine, query](operation_result connected) -> boost::system::error_code {
            if (connected.error) {
                notify_error(routine, connected.error);
                return {};
            }
            self->set_connected();
            if (auto error = self->async_send_and_receive_result(self, self->timeout(), query,
                                                                 client::auto_detect_encryption::off)) {
                // Nothing went out; whoever runs this step does not read what it
                // returns, so the routine is told here.
                notify_error(routine, error);
                return error;
            }
            return {};
        });
    return {};
}

} // namespace yvo::network
