#pragma once

#include "network/framing.hpp"
#include "node/faults.hpp"
#include "node/stores/stores.hpp"
#include "serialization/chord/node_info.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace yvo::test_node {

// One carried request of a message, single or in a list: the bits of its
// carrier type (0x40: it carries user properties), those properties, and
// the id it came with.
struct carried_item
{
    std::uint16_t message = 0;
    std::uint16_t carrier_type = 0;
    std::map<std::string, std::string> properties;
    std::uint64_t request_id = 0;
};

struct logged_request
{
    std::size_t node = 0;
    // Index of the chord message alternative; npos when it did not decode.
    std::size_t kind = 0;
    protocol::compression_codec codec = protocol::compression_codec::none;
    // Number of the protocol message a carried request holds; 0 for others.
    std::uint16_t message = 0;
    // Of a single carried request: its carrier type and its payload bytes.
    std::uint16_t carrier_type = 0;
    std::string payload;
    // Of a single carried request: the id it came with and its transaction
    // identity.
    std::uint64_t request_id = 0;
    yvo::uuid uuid;
    // Every carried request of the message, in order.
    std::vector<carried_item> carried;
    // A plain request to a node that requires encryption: refused unread,
    // never carried out.
    bool refused_plain = false;
};

struct cluster_options
{
    std::size_t nodes = 1;
    // Port of the first node, the others following it; 0 for ephemeral ports.
    std::uint16_t first_port = 0;
};

// One or several cluster nodes in this process, listening on 127.0.0.1 and
// sharing one ring: node i has the i-th of N evenly spaced ids. Nodes speak
// the cluster framing (version 48, and 49 with codecs 2 to 4) and answer the
// chord requests the transport sends. Listening starts in the constructor.
class cluster
{
  public:
    explicit cluster(const cluster_options & options = {});
    ~cluster();

    cluster(const cluster &) = delete;
    cluster & operator=(const cluster &) = delete;

    std::size_t size() const noexcept;
    boost::asio::ip::tcp::endpoint endpoint(std::size_t node) const;
    chord::node_info node(std::size_t index) const;
    chord::arc arc_of(std::size_t index) const;
    // "yvo://127.0.0.1:P1,127.0.0.1:P2,..."
    std::string uri() const;

    // The single-entry store and transaction record of one node.
    entry_store & entries(std::size_t node);
    // The rows one node stores from batch pushes.
    push_store & pushes(std::size_t node);
    // The backup one node runs to a folder on its machine: its progress,
    // and the pace a test gives it (backup_store::set_pace) to see it in
    // flight.
    backup_store & backups(std::size_t node);

    // Changes any fault switch (node/faults.hpp) under the nodes' lock.
    void change_faults(const std::function<void(fault_switches &)> & change);
    // Waits, at most `bound`, until every request a late_request fault held
    // on its way was carried out (or its connection closed): lifting the
    // fault does not shorten their wait, and a request still on its way when
    // a caller reads the state back may change it after. False when some are
    // still held.
    bool wait_for_requests_on_their_way(std::chrono::milliseconds bound);
    // The next `times` replies of `node` meet the fault.
    void set_fault(std::size_t node, fault kind, std::uint32_t times,
                   std::chrono::milliseconds delay = std::chrono::milliseconds{0});
    // For tests: `pause(node, message, carried)` runs on the thread of the
    // connection a request came on, before the node carries it out
    // (`carried` false: it may wait there, and the nodes answer their other
    // connections meanwhile) and once it did (true, answered or not), for
    // every request a node with no fault switch set carries out; `message`
    // is the request's protocol message (of a list, its first one). None: no
    // pause.
    void set_request_pause(std::function<void(std::size_t node, std::uint16_t message, bool carried)> pause);
    // Every node answers carried requests of `message` with `contents`
    // prepared here (the `replayed` switch of faults.hpp); none: answered again.
    void set_replay(std::uint16_t message, std::vector<std::string> contents);
    // Every node answers the carried requests of `message` whose payload is a
    // key of `replies` with its value (the `replayed_by_payload` switch of
    // faults.hpp); none: answered again.
    void set_replay_by_payload(std::uint16_t message, std::map<std::string, std::string> replies);
    // Every node answers them with the replies it recorded (record_replies),
    // in the order it gave them; the recording stops. The count of them.
    std::size_t replay_recorded(std::uint16_t message);
    // From now on every node keeps the contents of its replies to carried
    // requests of `message` (the `recorded` switch of faults.hpp), until
    // take_recorded_replies hands them over, node by node and in the order
    // each node gave them, and stops the recording.
    void record_replies(std::uint16_t message);
    std::vector<std::string> take_recorded_replies(std::uint16_t message);
    // Closes every connection the nodes accepted, as a node restart would.
    void close_connections();
    // The same for node `node` alone.
    void close_connections(std::size_t node);

    // The tables the nodes store (one store for the whole cluster: any node
    // answers for any table).
    table_store & tables() noexcept;
    // Runs `change` on every store under the nodes' lock (no request is
    // answered meanwhile): for stores that have no accessor of their own.
    void change_stores(const std::function<void(stores &)> & change);
    // Takes a node away (it closes every connection without answering and
    // the others answer as if it had left the ring), or brings it back.
    void set_away(std::size_t node, bool away);
    // While set, a node refuses every connection (it stops listening and
    // closes those it accepted, as a stopped process would); unset, it
    // listens again on its port.
    void set_refusing(std::size_t node, bool refusing);
    // Suspends a node as SIGSTOP suspends a process: its threads run nothing
    // (no request, ping or handshake is answered, and no fault or store call
    // that waits on its thread may be made) while the system still accepts
    // its connections and takes their bytes; resume() carries on with what
    // arrived meanwhile. The cluster resumes it on stopping.
    void suspend(std::size_t node);
    void resume(std::size_t node);
    // While set, successor lookups and carried requests get "ring unstable".
    void set_unstable(bool unstable);
    // What the nodes answer to system-information requests.
    void set_system_values(const system_values & values);
    // The configuration document the nodes return; the seed list is at
    // "local.chord.bootstrapping_peers".
    void set_config(std::string text);

    std::vector<logged_request> requests() const;
    // Whether the log keeps each carried request's payload bytes (it does
    // unless told otherwise): a benchmark that pushes tens of megabytes
    // turns it off, so that the nodes do not copy every push once more.
    void keep_request_payloads(bool keep);
    // Whether the nodes log the requests they read at all (they do unless
    // told otherwise): the log keeps every carried request's properties, a
    // few hundred bytes each, so that a benchmark of many requests turns it
    // off to measure the client's memory rather than the nodes' log. Off,
    // the stores keep no requests either (the selects, pushes, range,
    // aggregation and maintenance requests they list for tests): a node
    // that serves for days (yvo-test-node) then grows only with what it
    // stores.
    void keep_request_log(bool keep);
    std::size_t accepted_connections(std::size_t node) const;

    // The node side of the session handshake. Once enabled (before any
    // connection is made), every new connection must open with it; requests
    // that arrive enciphered are answered enciphered. The cluster's key pair
    // comes from its secret key text, or is made afresh when none is given;
    // returns the public key's text. Throws std::invalid_argument for a text
    // that is not a secret key.
    std::string enable_security(const std::string & cluster_secret_key = {});
    // A user the nodes know, with the text of its public key: a superuser,
    // who may make every request.
    void add_user(const std::string & name, const std::string & public_key_text);
    // The same with the rights given: its uid (which access-control lists
    // name), superuser flag and own privileges (`public_key` unused).
    void add_user(const std::string & name, const std::string & public_key_text,
                  const admin_store::user & rights);
    // What the nodes write into their handshake replies (the built-in user's
    // name unless changed), and how many bytes they send (248 unless changed:
    // cut short or padded with zeros).
    void set_acknowledgement(const std::string & text);
    void set_handshake_reply_size(std::size_t size);
    // Once a connection's handshake is done, require encryption, as a node
    // that requires it does: every reply is enciphered, and a plain request
    // is refused without being carried out (answered enciphered, so that
    // the client sends it again enciphered).
    void set_always_encipher(bool always);
    std::size_t completed_handshakes(std::size_t node) const;
    // How many times, on every node, a replayed reply (the previous_reply
    // and recorded_reply faults) was an earlier bare result sent in answer to
    // a request that carried requests: on a plain link nothing tells it from
    // the node's own refusal, so the answer the call gave says nothing sure.
    std::size_t bare_results_played_back() const;

    void stop();

  private:
    struct state;
    // Under the nodes' lock.
    void replay_on(node_faults & node, std::uint16_t message,
                   std::shared_ptr<const std::vector<std::string>> contents);

    std::unique_ptr<state> state_;
};

} // namespace yvo::test_node
