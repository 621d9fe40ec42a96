// Our side of the DuckDB check of query results (query_check.mjs runs it).
// Usage: yvo-query-probe <dir> | --bare [--users NAME,...]
// Starts an in-process cluster of three nodes (YVO_PROBE_NODES sets another
// number, e.g. 1 to run a round on one node), creates the tables of
// query_tables.cpp with CREATE TABLE, pushes their rows in one transactional
// push each and writes the same rows into <dir> as CSV files, described by
// <dir>/tables.json. Then it reads statements from its standard input, one a
// line as "name<TAB>statement", runs each through yvo_query in the order
// given (a line "name<TAB>!parquet_compression N" sets the handle's Parquet
// codec option to N instead, "name<TAB>!timezone ZONE" the handle's time
// zone, "name<TAB>!beside S1<US>S2..." starts another thread that runs the
// statements S1, S2, ... (apart by the unit separator, 0x1F) on the same
// handle, one after the other and again, until "name<TAB>!beside_end", whose
// message says how many ran and the first that failed) and prints one JSON
// line per statement. With --users the nodes log
// users in and check their privileges: the statements run as the
// administrator (a configured superuser) until a line "name<TAB>!as NAME"
// runs the next ones as NAME (one of the users listed, made by CREATE USER
// with CREATE among its privileges, or admin). Every statement's line is:
//   {"name", "code": "0x........", "ms", "message", "columns": [...], "rows": [[cell, ...], ...]}
// A cell is null for NULL (none, a NaN double, INT64_MIN, the null time, an
// empty text), a number for a double, or a text whose first letters tell the
// kind: "i:" an integer (int64 or count), "t:" a time in nanoseconds since
// the epoch, "s:" a string, "b:" a blob in hex, "d:inf" or "d:-inf"; an
// array is a JSON array of such cells.

#include "auth/credentials.hpp"
#include "crypto/key_pair.hpp"
#include "node/test_node.hpp"
#include "probe_json.hpp"
#include "query_tables.hpp"
#include "statements_beside.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using namespace yvo::duckdb_probe;

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

double elapsed_ms(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

std::string time_cell(std::int64_t seconds, std::int64_t nanoseconds)
{
    if (seconds == int64_null && nanoseconds == int64_null) return "null";
    return fmt::format("\"t:{}\"", static_cast<__int128>(seconds) * 1'000'000'000 + nanoseconds);
}

std::string double_cell(double value)
{
    if (std::isinf(value)) return value > 0 ? "\"d:inf\"" : "\"d:-inf\"";
    return json_double(value);
}

std::string bytes_text(const void * data, std::size_t length)
{
    return {static_cast<const char *>(data), length};
}

std::string hex_text(const void * data, std::size_t length)
{
    std::string out;
    for (std::size_t b = 0; b < length; ++b)
        out += fmt::format("{:02x}", static_cast<const unsigned char *>(data)[b]);
    return out;
}

template <typename Element, typename Print>
std::string array_cell(const yvo_point_result_t & cell, Print print)
{
    const auto * items = reinterpret_cast<const Element *>(cell.payload[0]);
    std::string out = "[";
    for (std::uint64_t e = 0; e < cell.payload[1]; ++e)
        out += (e ? "," : "") + print(items[e]);
    return out + "]";
}

std::string text_cell(char kind, const void * data, std::size_t length)
{
    if (length == 0) return "null";
    return json_text(
        fmt::format("{}:{}", kind, kind == 'b' ? hex_text(data, length) : bytes_text(data, length)));
}

std::string cell_json(const yvo_point_result_t & cell)
{
    const auto int64_text = [](std::int64_t v) {
        return v == int64_null ? std::string{"null"} : fmt::format("\"i:{}\"", v);
    };
    double real = 0;
    switch (cell.type) {
    case yvo_query_result_double:
        std::memcpy(&real, &cell.payload[0], sizeof real);
        return double_cell(real);
    case yvo_query_result_int64:
        return int64_text(static_cast<std::int64_t>(cell.payload[0]));
    case yvo_query_result_count:
        return fmt::format("\"i:{}\"", cell.payload[0]);
    case yvo_query_result_timestamp:
        return time_cell(static_cast<std::int64_t>(cell.payload[0]),
                         static_cast<std::int64_t>(cell.payload[1]));
    case yvo_query_result_string:
        return text_cell('s', reinterpret_cast<const void *>(cell.payload[0]), cell.payload[1]);
    case yvo_query_result_blob:
        return text_cell('b', reinterpret_cast<const void *>(cell.payload[0]), cell.payload[1]);
    case yvo_query_result_array_double:
        return array_cell<double>(cell, double_cell);
    case yvo_query_result_array_int64:
        return array_cell<std::int64_t>(cell, int64_text);
    case yvo_query_result_array_timestamp:
        return array_cell<yvo_timespec_t>(
            cell, [](const yvo_timespec_t & t) { return time_cell(t.tv_sec, t.tv_nsec); });
    case yvo_query_result_array_string:
        return array_cell<yvo_string_t>(
            cell, [](const yvo_string_t & s) { return text_cell('s', s.data, s.length); });
    case yvo_query_result_array_blob:
        return array_cell<yvo_blob_t>(
            cell, [](const yvo_blob_t & b) { return text_cell('b', b.content, b.content_length); });
    default:
        return "null";
    }
}

// A handle that closes itself.
struct probe_handle
{
    yvo_handle_t handle = yvo_open_tcp();

    probe_handle()
    {
        if (handle == nullptr) throw std::runtime_error("cannot open a handle");
    }
    ~probe_handle() { yvo_close(handle); }
    probe_handle(const probe_handle &) = delete;
    probe_handle & operator=(const probe_handle &) = delete;
};

// Three nodes unless YVO_PROBE_NODES names another number (1 to 9): a round on
// one node meets the paths where no shard is another node's.
std::size_t probe_node_count()
{
    const char * given = std::getenv("YVO_PROBE_NODES");
    if (given == nullptr || *given == '\0') return 3;
    const std::string_view text{given};
    if (text.size() != 1 || text[0] < '1' || text[0] > '9')
        throw std::runtime_error(fmt::format("YVO_PROBE_NODES must be 1 to 9, not '{}'", text));
    return static_cast<std::size_t>(text[0] - '0');
}

struct probe_cluster
{
    yvo::test_node::cluster nodes{yvo::test_node::cluster_options{probe_node_count(), 0}};
    // The administrator's, then one a user; `handle` is the one statements
    // run on.
    std::map<std::string, std::unique_ptr<probe_handle>> handles;
    yvo_handle_t handle = nullptr;
    std::string cluster_key;
    std::filesystem::path key_folder;
    // The statements another thread runs beside, while it runs.
    std::unique_ptr<statements_beside> beside;

    explicit probe_cluster(const std::vector<std::string> & users)
    {
        if (!users.empty()) {
            cluster_key = nodes.enable_security();
            yvo::crypto::key_pair keys;
            keys.generate();
            nodes.add_user("admin", keys.ascii_public_key());
            connect_as("admin", keys.ascii_private_key());
        } else {
            connect_as("admin", {});
        }
        if (users.empty()) return;
        key_folder = std::filesystem::temp_directory_path() / fmt::format("yvo-query-probe-{}", ::getpid());
        std::filesystem::create_directories(key_folder);
        for (const auto & name : users)
            must_run(fmt::format("CREATE USER '{}' USER_SECURITY_FILE '{}' PRIVILEGES CREATE", name,
                                 (key_folder / (name + ".json")).string()));
        for (const auto & name : users) {
            const auto credentials = yvo::auth::load_user_credentials(key_folder / (name + ".json"));
            if (credentials.error) throw std::runtime_error(fmt::format("cannot read the key of {}", name));
            connect_as(name, credentials.secret_key);
        }
        handle = handles.at("admin")->handle;
    }
    ~probe_cluster()
    {
        if (key_folder.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(key_folder, ignored);
    }
    probe_cluster(const probe_cluster &) = delete;
    probe_cluster & operator=(const probe_cluster &) = delete;

    void connect_as(const std::string & name, const std::string & secret)
    {
        auto & made = handles[name] = std::make_unique<probe_handle>();
        if (!secret.empty() &&
            (yvo_option_set_cluster_public_key(made->handle, cluster_key.c_str()) != yvo_e_ok ||
             yvo_option_set_user_credentials(made->handle, name.c_str(), secret.c_str()) != yvo_e_ok))
            throw std::runtime_error(fmt::format("cannot give {}'s key", name));
        if (yvo_connect(made->handle, nodes.uri().c_str()) != yvo_e_ok)
            throw std::runtime_error(fmt::format("cannot connect as {}", name));
        handle = made->handle;
    }

    void must_run(const std::string & text)
    {
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        std::string message =
            result != nullptr ? bytes_text(result->error_message.data, result->error_message.length) : "";
        yvo_release(handle, result);
        if (code != yvo_e_ok) throw std::runtime_error(fmt::format("{}: 0x{:08X} {}", text, code, message));
    }

    void push(const probe_table & table)
    {
        std::vector<std::vector<yvo_string_t>> strings;
        std::vector<yvo_exp_batch_push_column_t> columns;
        for (const auto & c : table.columns) {
            switch (c.kind) {
            case column_kind::real:
                columns.push_back({c.name.c_str(), yvo_ts_column_double, c.reals.data()});
                break;
            case column_kind::integer:
                columns.push_back({c.name.c_str(), yvo_ts_column_int64, c.integers.data()});
                break;
            case column_kind::stamp:
                columns.push_back({c.name.c_str(), yvo_ts_column_timestamp, c.stamps.data()});
                break;
            case column_kind::text:
            case column_kind::symbol: {
                auto & texts = strings.emplace_back();
                for (std::size_t r = 0; r < c.texts.size(); ++r)
                    texts.push_back(c.text_present[r] ? yvo_string_t{c.texts[r].data(), c.texts[r].size()}
                                                      : yvo_string_t{nullptr, 0});
                // A symbol column's values are pushed as strings too.
                columns.push_back({c.name.c_str(), yvo_ts_column_string, texts.data()});
                break;
            }
            }
        }
        yvo_exp_batch_push_table_t data{};
        data.name = table.name.c_str();
        data.data = {table.times.size(), columns.size(), table.times.data(), columns.data()};
        const yvo_error_t code =
            yvo_exp_batch_push(handle, yvo_exp_batch_push_transactional, &data, nullptr, 1);
        if (code != yvo_e_ok) throw std::runtime_error(fmt::format("push of {}: 0x{:08X}", table.name, code));
    }

    // One statement's JSON line.
    std::string run(const std::string & name, const std::string & text)
    {
        // Not statements: the codec of the Parquet files COPY writes next,
        // the handle's time zone for the statements that follow.
        const auto option_reply = [&name](yvo_error_t code) {
            return fmt::format("{{\"name\":{},\"code\":\"0x{:08X}\",\"ms\":0,\"message\":\"\",\"columns\":[],"
                               "\"rows\":[]}}",
                               json_text(name), code);
        };
        if (const std::string_view option{"!parquet_compression "}; text.starts_with(option)) {
            const auto value = static_cast<yvo_parquet_compression_t>(std::stoi(text.substr(option.size())));
            return option_reply(yvo_option_set_parquet_compression(handle, value));
        }
        if (const std::string_view option{"!timezone "}; text.starts_with(option))
            return option_reply(yvo_option_set_timezone(handle, text.substr(option.size()).c_str()));
        if (const std::string_view option{"!beside "}; text.starts_with(option)) {
            if (beside) return option_reply(yvo_e_invalid_argument);
            std::vector<std::string> statements;
            const std::string listed = text.substr(option.size());
            for (std::string_view rest{listed}; !rest.empty();) {
                const auto end = rest.find('\x1f');
                statements.emplace_back(rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            }
            beside = std::make_unique<statements_beside>(handle, std::move(statements));
            return option_reply(yvo_e_ok);
        }
        if (text == "!beside_end") {
            if (!beside) return option_reply(yvo_e_invalid_argument);
            const std::string ran = beside->stop();
            beside.reset();
            return fmt::format("{{\"name\":{},\"code\":\"0x00000000\",\"ms\":0,\"message\":{},"
                               "\"columns\":[],\"rows\":[]}}",
                               json_text(name), json_text(ran));
        }
        if (const std::string_view option{"!as "}; text.starts_with(option)) {
            const auto found = handles.find(text.substr(option.size()));
            if (found == handles.end()) return option_reply(yvo_e_invalid_argument);
            handle = found->second->handle;
            return option_reply(yvo_e_ok);
        }
        const auto start = std::chrono::steady_clock::now();
        yvo_query_result_t * result = nullptr;
        const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
        const double ms = elapsed_ms(start);
        std::string out =
            fmt::format("{{\"name\":{},\"code\":\"0x{:08X}\",\"ms\":{:.3f}", json_text(name), code, ms);
        if (result == nullptr) return out + ",\"message\":\"\",\"columns\":[],\"rows\":[]}";
        out +=
            ",\"message\":" + json_text(bytes_text(result->error_message.data, result->error_message.length));
        out += ",\"columns\":[";
        for (std::size_t c = 0; c < result->column_count; ++c)
            out += (c ? "," : "") +
                   json_text(bytes_text(result->column_names[c].data, result->column_names[c].length));
        out += "],\"rows\":[";
        for (std::size_t r = 0; r < result->row_count; ++r) {
            out += r ? ",[" : "[";
            for (std::size_t c = 0; c < result->column_count; ++c)
                out += (c ? "," : "") + cell_json(result->rows[r][c]);
            out += "]";
        }
        yvo_release(handle, result);
        return out + "]}";
    }
};

// No directory: a bare cluster; `users`: secured nodes and these users.
int probe(const std::filesystem::path & dir, const std::vector<std::string> & users)
{
    const auto start = std::chrono::steady_clock::now();
    const auto tables = dir.empty() ? std::vector<probe_table>{} : make_probe_tables();
    if (!dir.empty()) {
        std::filesystem::create_directories(dir);
        for (const auto & t : tables)
            write_csv(t, (dir / (t.name + ".csv")).string());
        std::ofstream{dir / "tables.json", std::ios::trunc} << tables_json(tables) << "\n";
    }

    probe_cluster cluster{users};
    for (const auto & t : tables) {
        cluster.must_run(create_statement(t));
        cluster.push(t);
    }
    std::cout << fmt::format("{{\"setup_ms\":{:.3f}}}", elapsed_ms(start)) << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        const auto tab = line.find('\t');
        if (line.empty() || tab == std::string::npos) continue;
        std::cout << cluster.run(line.substr(0, tab), line.substr(tab + 1)) << std::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char ** argv)
{
    const bool users_given = argc == 4 && std::string_view{argv[2]} == "--users";
    if (argc != 2 && !users_given) {
        std::cerr
            << "usage: yvo-query-probe <dir> | --bare [--users NAME,...]  (statements on standard input, "
               "one a line: name<TAB>text)\n";
        return 2;
    }
    std::vector<std::string> users;
    if (users_given)
        for (std::string_view listed{argv[3]}; !listed.empty();) {
            const auto comma = listed.find(',');
            users.emplace_back(listed.substr(0, comma));
            listed = comma == std::string_view::npos ? std::string_view{} : listed.substr(comma + 1);
        }
    try {
        return probe(std::string_view{argv[1]} == "--bare" ? std::filesystem::path{} : argv[1], users);
    } catch (const std::exception & e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
