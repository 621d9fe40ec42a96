// Writes a seed corpus for every fuzz target into <dir>/<target>/: encodings
// of the columns the codec tests use, so that fuzzing starts from blocks of
// every layout rather than from nothing.

#include "compression/codec_cases.hpp"
#include "compression/columns.hpp"
#include "compression/compressor.hpp"
#include "compression/delta4c_rle_tokenizer.hpp"
#include "compression/rle.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <utility>

namespace yvo::fuzz {
void save_parquet_seeds(const std::filesystem::path & dir);
}

namespace {

using namespace yvo::compression;
using testing::bytes;

void save(const std::filesystem::path & dir, const std::string & target, std::size_t index, std::size_t count,
          const bytes & payload)
{
    const std::filesystem::path folder = dir / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / ("seed_" + std::to_string(index)), std::ios::binary);
    const char prefix[2] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    file.write(prefix, 2);
    file.write(reinterpret_cast<const char *>(payload.data()), static_cast<std::streamsize>(payload.size()));
}

// A seed of a structured target: the record's bytes alone, no value count.
void save_record(const std::filesystem::path & dir, const std::string & target, const std::string & name,
                 const bytes & record)
{
    const std::filesystem::path folder = dir / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / ("seed_" + name), std::ios::binary);
    file.write(reinterpret_cast<const char *>(record.data()), static_cast<std::streamsize>(record.size()));
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes & part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A little-endian 64-bit word.
bytes word(std::uint64_t value)
{
    bytes out;
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return out;
}

// A stamp: two LEB128 words, 32 bytes, a LEB128 word.
bytes stamp(std::uint8_t time)
{
    return join({{time, 2}, bytes(32, 0x5A), {3}});
}

// Valid encodings of the records the structured targets read, written out
// byte by byte: the fuzzer starts from every kind rather than from nothing.
void save_records(const std::filesystem::path & dir)
{
    // ACLs: two users, one repeated; users out of order with multi-byte numbers.
    save_record(dir, "fuzz_acl", "merge", {3, 7, 1, 8, 9, 2, 0, 7, 4, 16});
    save_record(dir, "fuzz_acl", "unordered",
                {3, 0x90, 0x4E, 0x81, 0x01, 0, 5, 1, 1, 0xFF, 0xFF, 0x03, 2, 2});
    // Entries directories: records out of order with a repeat, then two pairs;
    // a bucket-shaped directory name.
    const bytes record_b = join({{1, 'b', 7, 1}, {2, 0, 0, 0, 0, 0, 0, 0}, {3}});
    const bytes record_a = join({{2, 'a', 0, 4}, {0, 0, 0, 0, 0, 0, 0, 0}, {0}});
    save_record(
        dir, "fuzz_entries_directory", "records",
        join({{3, 2, 'd', 0}, record_b, record_a, record_b, {2, 1, 'k', 3, 'o', 'n', 'e', 1, 'j', 0}}));
    save_record(dir, "fuzz_entries_directory", "bucket",
                join({{1, 16},
                      {'.', '.', 't', 's', '.', 't', '.', 'b', 'k', 't', '.', '0', '0', '0', '0', 0},
                      record_a,
                      {0}}));
    // Entry records: selector 0 metadata, 1 one version, 2 a version list.
    const bytes version = join({{40, 1}, stamp(1), stamp(2), {4, 0x80, 0x01}});
    save_record(dir, "fuzz_entry_records", "metadata", join({{0, 3, 'e', '1', 0}, version}));
    save_record(dir, "fuzz_entry_records", "version", join({{1}, version}));
    save_record(dir, "fuzz_entry_records", "versions", join({{2, 2}, version, version}));
}

// An unsigned LEB128 number.
bytes leb(std::uint64_t value)
{
    bytes out;
    do {
        const auto byte = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        out.push_back(value != 0 ? byte | 0x80 : byte);
    } while (value != 0);
    return out;
}

// A little-endian number of `width` bytes.
bytes little(std::uint64_t value, std::size_t width)
{
    bytes out;
    for (std::size_t k = 0; k < width; ++k)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return out;
}

bytes text_bytes(std::string_view text)
{
    return bytes(text.begin(), text.end());
}

// A byte string: LEB128 length, then the bytes.
bytes byte_string(const bytes & content)
{
    return join({leb(content.size()), content});
}

// A short text: 16-bit length, then the bytes.
bytes short_text(std::string_view text)
{
    return join({little(text.size(), 2), text_bytes(text)});
}

// A node: 32-byte id, IPv4 tag and address (127.0.0.1 as its little-endian
// value), port 24103; or the IPv6 loopback.
bytes node(std::uint8_t id, bool v6 = false)
{
    bytes address = v6 ? join({{0x04}, bytes(15, 0), {1}}) : bytes{0x80, 1, 0, 0, 0x7F};
    return join({{id}, bytes(31, 0), address, little(24103, 2)});
}

// A protocol result: status, category, content, value, uuid, profile name,
// measurements.
bytes result(std::uint32_t status, const bytes & content, bool measured)
{
    return join({leb(status),
                 {0},
                 byte_string(content),
                 little(7, 8),
                 stamp(4),
                 short_text(measured ? "prof" : ""),
                 measured ? join({{2}, {1, 0x90, 0x4E}, {2, 5}}) : bytes{0}});
}

// A carrier request: node, target, request id, uuid, carrier type, marker,
// payload kind and bytes, and with type bit 0x40 the properties block.
bytes carrier_request(bool properties)
{
    const bytes payload{0x10, 0x20, 0x30};
    bytes request = join({node(1),
                          bytes(32, 0x11),
                          leb(300),
                          stamp(5),
                          little(properties ? 0x40 | 0x10 : 0x10, 2),
                          {0},
                          leb(12),
                          byte_string(payload)});
    if (properties)
        request = join({request, little(1, 2), little(2, 2), short_text("app"), short_text("demo"),
                        short_text("team"), short_text("")});
    return request;
}

bytes carrier_reply(std::uint32_t status)
{
    return join({node(2), stamp(6), leb(300), result(status, {1, 2, 3}, status == 0)});
}

// A frame of version 48 around `body`.
bytes plain_frame(const bytes & body)
{
    return join({{0x27, 0x5E, 48, 0}, little(body.size(), 8), body});
}

// A compression header and the data as stored (codec 4), or as LZ4 keeps
// bodies under 1024 bytes (codec 2, unchanged).
bytes compressed_body(const bytes & body, std::uint8_t codec = 4)
{
    return join({{1, codec}, leb(body.size()), leb(body.size()), body});
}

// A zstd frame holding `body` (under 256 bytes) in one raw block, declaring
// its size in one byte.
bytes zstd_body(const bytes & body)
{
    const bytes frame = join({{0x28, 0xB5, 0x2F, 0xFD, 0x20, static_cast<std::uint8_t>(body.size())},
                              little((body.size() << 3) | 1, 3),
                              body});
    return join({{1, 3}, leb(frame.size()), leb(body.size()), frame});
}

bytes compressed_frame(const bytes & compressed)
{
    return join({{0x27, 0x5E, 49, 0}, compressed});
}

// An enciphered frame: a version-48 frame whose body is a byte string holding
// the nonce, the plaintext as its own ciphertext (the fuzz cipher's), and a
// tag.
bytes enciphered_frame(std::uint8_t nonce, const bytes & plaintext)
{
    return plain_frame(byte_string(join({{nonce}, bytes(31, 0), plaintext, bytes(32, 0xA5)})));
}

// The reads of one reply: per read its length less one, then its bytes.
bytes in_reads(const bytes & reply, std::size_t read)
{
    bytes out;
    for (std::size_t at = 0; at < reply.size(); at += read) {
        const std::size_t count = std::min(read, reply.size() - at);
        out.push_back(static_cast<std::uint8_t>(count - 1));
        out.insert(out.end(), reply.begin() + static_cast<std::ptrdiff_t>(at),
                   reply.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    return out;
}

// A schema record of `version` (0 without the header) with three columns, a
// symbol table from version 1, the definition presence from version 2 and
// the flags in version 3.
bytes schema_record(std::uint16_t version)
{
    bytes record = version == 0 ? bytes{} : join({leb(0xFFFFFFFFFFFFFE27ULL), little(version, 2)});
    record = join({record, leb(9), leb(86400000)});
    if (version >= 2) record = join({record, leb(3600)});
    record = join({record, {3}});
    const std::pair<std::string_view, std::uint8_t> columns[] = {
        {"open", 0}, {"name", version == 0 ? 4 : 5}, {"n", 2}};
    std::uint64_t index = 0;
    for (const auto & [name, type] : columns) {
        record = join({record, byte_string(text_bytes(name)), {type}, leb(index++)});
        if (version >= 1) record = join({record, byte_string(type == 5 ? text_bytes("syms") : bytes{})});
    }
    if (version >= 2) record = join({record, {0x04}});
    if (version >= 3) record = join({record, leb(5)});
    return record;
}

// Valid encodings of every message kind the wire targets read.
void save_wire_records(const std::filesystem::path & dir)
{
    // Chord messages: every alternative by its index.
    const bytes id(32, 0x42);
    const std::pair<std::string, bytes> messages[] = {
        {"ping", {0}},
        {"timestamp", {1}},
        {"config", {2}},
        {"predecessor_changed", join({{3}, node(1)})},
        {"successor_of", join({{4}, id})},
        {"new_range", join({{5}, node(1), node(2, true), node(3), stamp(1)})},
        {"node_stop", join({{6}, byte_string(text_bytes("bye"))})},
        {"preceding_finger", join({{7}, id})},
        {"carrier_request", join({{8}, carrier_request(false)})},
        {"carrier_request_properties", join({{8}, carrier_request(true)})},
        {"carrier_requests", join({{9, 2}, carrier_request(false), carrier_request(true)})},
        {"carrier_reply", join({{10}, carrier_reply(0)})},
        {"carrier_replies", join({{11, 2}, carrier_reply(0), carrier_reply(5)})},
        {"uuid", join({{12}, stamp(2)})},
        {"arc", join({{13}, node(1), node(2), node(3, true)})},
        {"node_info", join({{14}, node(7, true)})},
        {"config_directory", {15}},
        {"result", join({{16}, result(0, {9, 8, 7}, true)})},
    };
    for (const auto & [name, message] : messages)
        save_record(dir, "fuzz_chord_messages", name, message);

    // Whole frames: selector (low bit: chord message; then the codec to
    // frame again with), then the frame.
    const bytes string_body = byte_string(text_bytes("a reply body"));
    const bytes reply_body = join({{10}, carrier_reply(0)});
    save_record(dir, "fuzz_frame_prefix", "plain_string", join({{0}, plain_frame(string_body)}));
    save_record(dir, "fuzz_frame_prefix", "plain_chord", join({{1}, plain_frame(reply_body)}));
    save_record(dir, "fuzz_frame_prefix", "stored_string",
                join({{2}, compressed_frame(compressed_body(string_body))}));
    save_record(dir, "fuzz_frame_prefix", "lz4_short_chord",
                join({{1}, compressed_frame(compressed_body(reply_body, 2))}));
    save_record(dir, "fuzz_frame_prefix", "zstd_string",
                join({{4}, compressed_frame(zstd_body(string_body))}));
    save_record(dir, "fuzz_frame_prefix", "zstd_chord", join({{1}, compressed_frame(zstd_body(reply_body))}));

    // Packet decipherer: selector (low bit: a packet was received before),
    // then frames; enciphered ones with growing nonces, and a plain one.
    const bytes sealed = compressed_body(string_body);
    save_record(dir, "fuzz_packet_decipher", "enciphered", join({{0}, enciphered_frame(1, sealed)}));
    save_record(dir, "fuzz_packet_decipher", "two_enciphered",
                join({{1}, enciphered_frame(2, sealed), enciphered_frame(3, zstd_body(string_body))}));
    save_record(dir, "fuzz_packet_decipher", "compressed",
                join({{0}, compressed_frame(compressed_body(string_body))}));

    // Receive tracker: the largest reply (a selector of 5 is 256 MiB), then
    // the reads of a reply.
    const bytes long_body = byte_string(bytes(600, 0x33));
    save_record(dir, "fuzz_receive_tracker", "plain_one_read",
                join({{5}, in_reads(plain_frame(string_body), 256)}));
    save_record(dir, "fuzz_receive_tracker", "plain_small_reads",
                join({{5}, in_reads(plain_frame(long_body), 7)}));
    save_record(dir, "fuzz_receive_tracker", "compressed_reads",
                join({{5}, in_reads(compressed_frame(compressed_body(long_body)), 100)}));
    save_record(dir, "fuzz_receive_tracker", "over_the_limit",
                join({{2}, in_reads(plain_frame(long_body), 200)}));

    // Schema records: read behind the header (selector 0) and each version's
    // body directly (selector 1 + version).
    for (std::uint16_t version = 0; version <= 3; ++version) {
        const bytes record = schema_record(version);
        save_record(dir, "fuzz_schema_record", "v" + std::to_string(version), join({{0}, record}));
        const std::size_t header = version == 0 ? 0 : leb(0xFFFFFFFFFFFFFE27ULL).size() + 2;
        save_record(dir, "fuzz_schema_record", "body_v" + std::to_string(version),
                    join({{static_cast<std::uint8_t>(1 + version)},
                          bytes(record.begin() + static_cast<std::ptrdiff_t>(header), record.end())}));
    }

    // Entry values (even selector) of every kind, and removal records (odd).
    save_record(dir, "fuzz_entry_values", "none", {0, 0});
    save_record(dir, "fuzz_entry_values", "integer", join({{0, 1}, little(42, 8)}));
    save_record(dir, "fuzz_entry_values", "bytes", join({{0, 2, 0x04}, byte_string(text_bytes("blob"))}));
    save_record(dir, "fuzz_entry_values", "no_bytes", {0, 2, 0x80});
    save_record(dir, "fuzz_entry_values", "double", join({{0, 3}, little(0x400921FB54442D18ULL, 8)}));
    save_record(dir, "fuzz_entry_values", "timestamp", join({{0, 4}, leb(1700000000), leb(999999999)}));
    save_record(dir, "fuzz_entry_values", "removal", join({{1, 3, 0x04}, byte_string(text_bytes("gone"))}));
    save_record(dir, "fuzz_entry_values", "removal_empty", {1, 3, 0x80});

    // Bucket names of every shape the readers know.
    for (const std::string_view name :
         {"..ts.table.bkt.000000000001700000",
          "..ts.table.bkt.000000000001700000.shrd.000000000086400000.ttl.000000000000003600",
          "..ts.table.bkt.000000000001700000.shrd.000000000086400000.ttl.000000000000003600.{x}",
          "..ts.table.col.price.bkt.000000000001700000", "..ts.a.bkt.b.bkt.000000000000000000"})
        save_record(dir, "fuzz_bucket_names", "name_" + std::to_string(name.size()), text_bytes(name));

    // The user security file and the user configuration file.
    save_record(
        dir, "fuzz_credentials", "user",
        text_bytes(
            R"({"username": "alice", "secret_key": "SAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="})"));
    save_record(dir, "fuzz_credentials", "name_only", text_bytes(R"({"username": "bob"})"));
    save_record(dir, "fuzz_user_list", "users", text_bytes(R"({"users": [
    {"uid": 1, "username": "alice", "superuser": true, "disabled": false, "default_privileges": 6,
     "public_key": "PAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE="},
    {"uid": 2.0, "username": "bob", "disabled": true, "default_privileges": 1,
     "public_key": "PAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgI="}
]})"));
    // A node's user list: two users (uid, name, super-user and disabled
    // flags, privileges, public key).
    save_record(dir, "fuzz_users_info", "two_users",
                text_bytes(std::string_view{"\x02\x01\x05"
                                            "alice\x80\x04\x06\x01k\x02\x03"
                                            "bob\x04\x80\xFE\xFF\x01\x00",
                                            24}));

    // Bulk replies: a bucket of two rows with an int64 and a string column;
    // a bucket of one row with a string ending in a zero, a double and a
    // timestamp column.
    save_record(dir, "fuzz_bulk_reader_reply", "two_rows",
                join({{0x01, 0xE8, 0x07, 0x02},
                      word(1),
                      word(2),
                      {0x02, 0x05, 0x02, 0x02},
                      word(42),
                      word(0),
                      {0x06, 0x00, 0x02, 0x02, 'h', 'i', 0x00}}));
    save_record(dir, "fuzz_bulk_reader_reply", "kinds",
                join({{0x01, 0x00, 0x01},
                      word(7),
                      {0x03, 0x04, 0x00, 0x01, 0x03, 'a', 'b', 0x00, 0x02, 0x01, 0x01},
                      word(0x3FF0000000000000),
                      {0x08, 0x03, 0x01},
                      word(5),
                      word(6)}));
}

// Statements of the query language, one or more of each kind with most of its
// clauses, so that mutations start inside the clauses rather than at the
// first word. The overlong shard size reaches the parse entry's check.
void save_statements(const std::filesystem::path & dir)
{
    const std::pair<std::string_view, std::string_view> statements[] = {
        {"put", "PUT BLOB b 'content'"},
        {"nuke", "NUKE BUCKET WITH ID 'b'"},
        {"insert", "INSERT INTO t (a, b, c) VALUES (1, 'x', 2021-01-01), (2 + 3, 'y', NULL)"},
        {"insert_select", "INSERT INTO t SELECT a, b FROM u WHERE a > 1"},
        {"update", "UPDATE t SET d = 2.5 * 2, i = 1 + i, s = NULL IN RANGE(2021-01-01, +1d) WHERE x > 0"},
        {"delete", "DELETE FROM t, u IN RANGE(2021-01-01, +1d) WHERE DUPLICATE ($timestamp, v) WHERE v > 1"},
        {"grant", "GRANT SELECT, INSERT ON t, FIND(TAG='a') TO u, v"},
        {"revoke", "REVOKE ALL ON t FROM u"},
        {"create_table", "CREATE TABLE IF NOT EXISTS t (a DOUBLE, s SYMBOL(st)) SHARD_SIZE = 1h "
                         "WITH TAGS = ['x', 'y'] TTL 300y"},
        {"create_table_select", "CREATE TABLE t SHARD_SIZE INFINITE AS SELECT a FROM u"},
        {"create_table_long_shard", "CREATE TABLE t (a INT64) SHARD_SIZE 3000000h"},
        {"create_aggregated_table", "CREATE AGGREGATED TABLE IF NOT EXISTS t (a DOUBLE, b INT64) "
                                    "SAMPLE_SIZE = 0 WATERMARK 1min WITH TAGS = ['x'] TTL 1mon "
                                    "HOPPINGWINDOW(1h, 10min) AS SELECT count(a) OVER $window AS c, "
                                    "sum(b) OVER $window AS s"},
        {"copy", "COPY (SELECT a FROM t) INTO 'p' FORMAT [DELIMITER = ';', ESCAPE = '|'] OVERWRITE"},
        {"analyze", "ANALYZE a, b FROM t IN RANGE(2021-01-01, +1d)"},
        // The statement ends after the range's begin: the range hint once
        // read the text at its length there.
        {"analyze_open_range", "ANALYZE a, b FROM t IN RANGE(2021-01-01"},
        {"alter_table", "ALTER TABLE t SET TTL = 1d"},
        {"alter_table_rename", "ALTER TABLE t RENAME COLUMN a TO b"},
        {"import", "IMPORT INTO t FILES (FORMAT = [DELIMITER = ';', FIRST_ROW_IS_HEADER = FALSE], "
                   "URIS = ['a.csv', 'b.csv'], DEDUPLICATE = UPSERT, PUSH_MODE = ASYNC, MAX_ERRORS = 10)"},
        {"orderbook", "ORDERBOOK((SELECT * FROM t), (2021-01-01, 2021-01-02, 1h), OFFSETS = (1s, -5ms), "
                      "ENGINE=COINBASE, PRODUCT='BTC-USD', MODE=FULL, MAX_LEVEL = 10, LEVEL_ABS_DELTA = 0.5, "
                      "LEVEL_REL_DELTA = 1e-3)"},
        {"orderbook_select", "OrderBook((SELECT * FROM t), SELECT $timestamp FROM u LIMIT 10, ENGINE=NASDAQ, "
                             "PRODUCT='p', MODE=TOP)"},
        {"slippage", "SLIPPAGE((ORDERBOOK((SELECT * FROM t), (2021-01-01, 2021-01-02), ENGINE=COINBASE, "
                     "PRODUCT='p', MODE=COLLAPSED)), SELL, 1e3)"},
        {"user_property", "SET USER_PROPERTY k = 'v'"},
        {"show_user_property", "SHOW USER_PROPERTY k, l"},
        {"drop_user_property", "DROP USER_PROPERTY k"},
        {"create_user",
         "CREATE USER 'a' USER_SECURITY_FILE 'f' PRIVILEGES = SELECT, INSERT SUPERUSER DISABLED"},
        {"alter_user", "ALTER USER 'a', 'b' ADD PRIVILEGES SELECT SUPERUSER = TRUE DISABLED = FALSE"},
        {"show_users", "SHOW USERS"},
        {"show_user", "SHOW USER 'a', 'b'"},
        {"drop_user", "DROP USER 'a'"},
        {"reload_user_config", "RELOAD USER CONFIG FROM FILE 'users.json'"},
        {"attach_tags", "ATTACH TAGS 'a', 'b\\'c' TO t, u"},
        {"detach_tags", "DETACH TAGS 'a' FROM t"},
        {"get_tags", "GET TAGS FROM t1, t2 AS x, FIND(TAG='a')"},
        {"show_disk_usage", "SHOW DISK_USAGE ON t"},
        {"show_grants", "SHOW GRANTS ON t"},
        {"show_table", "SHOW TABLE t"},
        {"show_tables", "SHOW TABLES LIMIT 18446744073709551615"},
    };
    for (const auto & [name, text] : statements)
        save_record(dir, "fuzz_parse_query", "statement_" + std::string{name}, text_bytes(text));
}

// Order book states: the last sequence, a map a side (tag, version, count,
// each order: 16-byte id, sequence, price, size) and a history a side
// (count, each entry: seconds, nanoseconds, price, size).
void save_order_book_states(const std::filesystem::path & dir)
{
    const bytes map_header{0x01, 0x0C, 0x04, 0x00};
    const auto f64 = [](double value) { return little(std::bit_cast<std::uint64_t>(value), 8); };
    const auto order = [&](std::uint8_t id, std::uint64_t sequence, double price, double size) {
        return join({bytes(16, id), leb(sequence), f64(price), f64(size)});
    };
    const bytes empty_history{0x00};
    save_record(dir, "fuzz_order_book_state", "empty",
                join({{0x00}, map_header, {0x00}, map_header, {0x00}, empty_history, empty_history}));
    save_record(dir, "fuzz_order_book_state", "book",
                join({leb(300),
                      map_header,
                      {0x02},
                      order(1, 200, 101.0, 1.5),
                      order(2, 150, 99.0, 2.0),
                      map_header,
                      {0x01},
                      order(3, 290, 102.0, 0.25),
                      {0x01},
                      leb(7),
                      leb(500),
                      f64(101.0),
                      f64(1.5),
                      {0x01},
                      leb(9),
                      leb(0),
                      f64(102.0),
                      f64(0.25)}));
    // Orders of the widest sequences (ten bytes) and no history: the last
    // ask ends two bytes before the blob, where a cut leaves it a byte short.
    constexpr std::uint64_t widest = std::uint64_t{1} << 63;
    save_record(dir, "fuzz_order_book_state", "widest_orders",
                join({leb(widest + 3),
                      map_header,
                      {0x01},
                      order(1, widest + 1, 99.0, 1.0),
                      map_header,
                      {0x02},
                      order(2, widest + 2, 101.0, 2.0),
                      order(3, widest + 3, 102.0, 0.5),
                      empty_history,
                      empty_history}));
}

std::string target_name(std::string codec)
{
    std::replace(codec.begin(), codec.end(), ' ', '_');
    return "fuzz_" + codec;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <corpus folder>\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    save_records(dir);
    save_wire_records(dir);
    save_statements(dir);
    save_order_book_states(dir);
    yvo::fuzz::save_parquet_seeds(dir);
    std::size_t index = 0;
    for (const std::string & shape : testing::shapes())
        for (const std::size_t n : {1u, 2u, 9u, 100u, 300u, 10001u}) {
            const testing::column values = testing::make_column(shape, n);
            for (const testing::codec_case & codec : testing::codecs()) {
                bytes encoded;
                if (codec.encode(values.data(), n, encoded))
                    save(dir, target_name(codec.name), index, n, encoded);
            }
            bytes stream(multi_delta_rle_compress_max_size(8 * n) + 1);
            std::uint8_t * end = stream.data() + 1;
            stream.resize(1 + multi_delta_rle_compress(values.data(), n, 64, end, stream.size() - 1));
            if (stream.size() > 1) save(dir, "fuzz_multi_delta_rle", index, n, stream);

            std::vector<std::uint32_t> words(values.begin(), values.end());
            if (const auto pairs = rle_compress(words.data(), n, 0)) {
                bytes container(16 + 5 * pairs->size());
                end = container.data();
                container.resize(rle_container_encode(*pairs, end));
                save(dir, "fuzz_rle_container", index, n, container);
            }

            bytes text(8 * n);
            std::memcpy(text.data(), values.data(), text.size());
            obsolete::data_compressor blob{yvo::slice{text.data(), text.size()}, {}, 1, {}};
            blob.compress();
            save(dir, "fuzz_legacy_blob", index, 0, bytes(blob.output.begin(), blob.output.end()));
            ++index;
        }
    return 0;
}
