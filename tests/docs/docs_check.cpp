// Runs the examples of a Markdown document (the query-language reference,
// docs/query-language.md) against an in-process test cluster of three nodes,
// in the document's order, through yvo_query, and compares what each
// statement gives with the result block the document shows under it (the
// text form of result_text.hpp); FIND blocks run through yvo_query_find, and
// an example may run with a query maximum length of its own
// (doc_examples.hpp). Every difference is printed with its line
// number. The statements run in a scratch folder of their own, removed
// afterwards, so that the files an example writes or reads (COPY, IMPORT,
// CREATE USER) are named relative to it.
// Usage: yvo-docs-check <document.md> <include/yvo/error.h>
// Exit 0: every example gives what the document says; 1: a difference or a
// fault in the document's shape; 2: bad arguments or no cluster.

#include "doc_examples.hpp"
#include "error_names.hpp"
#include "result_text.hpp"
#include "text_compare.hpp"

#include "node/test_node.hpp"
#include "support/temporary_folder.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace yvo::docs;

class docs_cluster
{
  public:
    docs_cluster() : handle_{yvo_open_tcp()}
    {
        if (handle_ == nullptr) throw std::runtime_error("cannot open a handle");
        if (yvo_connect(handle_, nodes_.uri().c_str()) != yvo_e_ok) {
            yvo_close(handle_);
            throw std::runtime_error("cannot connect to the test cluster");
        }
    }
    ~docs_cluster() { yvo_close(handle_); }
    docs_cluster(const docs_cluster &) = delete;
    docs_cluster & operator=(const docs_cluster &) = delete;

    // Sets the handle's query maximum length; gives the one it replaces.
    std::size_t set_query_max_length(std::size_t length)
    {
        std::size_t before = 0;
        if (yvo_option_get_query_max_length(handle_, &before) != yvo_e_ok ||
            yvo_option_set_query_max_length(handle_, length) != yvo_e_ok)
            throw std::runtime_error("cannot set the query maximum length");
        return before;
    }

    // Sets the handle's time zone, UTC for an empty name.
    void set_timezone(const std::string & zone)
    {
        if (yvo_option_set_timezone(handle_, zone.empty() ? "Etc/UTC" : zone.c_str()) != yvo_e_ok)
            throw std::runtime_error("cannot set the time zone " + zone);
    }

    std::vector<std::string> run(const std::string & text, const error_names & names, bool & succeeded)
    {
        statement_outcome outcome;
        yvo_query_result_t * table = nullptr;
        outcome.code = yvo_query(handle_, text.c_str(), &table);
        outcome.table = table;
        if (outcome.code != yvo_e_ok) outcome.last_error = last_error();
        succeeded = outcome.code == yvo_e_ok;
        auto lines = outcome_text(outcome, names);
        yvo_release(handle_, table);
        return lines;
    }

    // The names a FIND expression finds, one a line in byte order, or its
    // error as a statement's.
    std::vector<std::string> find(const std::string & text, const error_names & names)
    {
        const char ** aliases = nullptr;
        std::size_t count = 0;
        statement_outcome outcome;
        outcome.code = yvo_query_find(handle_, text.c_str(), &aliases, &count);
        if (outcome.code != yvo_e_ok) {
            outcome.last_error = last_error();
            return outcome_text(outcome, names);
        }
        std::vector<std::string> found{aliases, aliases + count};
        yvo_release(handle_, aliases);
        std::ranges::sort(found);
        return found;
    }

  private:
    std::string last_error()
    {
        const yvo_string_t * message = nullptr;
        yvo_error_t ignored = yvo_e_ok;
        std::string text;
        if (yvo_get_last_error(handle_, &ignored, &message) == yvo_e_ok && message != nullptr) {
            text.assign(message->data, message->length);
            yvo_release(handle_, message);
        }
        return text;
    }

    yvo::test_node::cluster nodes_{yvo::test_node::cluster_options{3, 0}};
    yvo_handle_t handle_;
};

// The current folder, for the time of the run: a new folder under the
// system's temporary folder, removed with what the examples left in it.
class scratch_folder
{
  public:
    scratch_folder() : previous_{std::filesystem::current_path()}
    {
        path_ = yvo::test::make_temporary_folder("yvo-docs");
        std::filesystem::current_path(path_);
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder & operator=(const scratch_folder &) = delete;

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

void print_block(const char * title, const std::vector<std::string> & lines)
{
    std::cout << "  " << title << ":\n";
    for (const auto & line : lines)
        std::cout << "    " << line << "\n";
}

std::string first_line(const std::string & text)
{
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end) + " ...";
}

int check(const std::string & path, const error_names & names)
{
    std::ifstream in{path};
    if (!in) throw std::runtime_error("cannot read " + path);
    const doc_examples document = read_examples(in);
    for (const auto & fault : document.faults)
        std::cout << path << ":" << fault << "\n";

    scratch_folder folder;
    docs_cluster cluster;
    std::size_t differences = 0;
    std::size_t statements = 0;
    for (const doc_example & example : document.examples) {
        std::vector<std::string> got;
        const std::size_t own_max_length =
            example.query_max_length == 0 ? 0 : cluster.set_query_max_length(example.query_max_length);
        if (!example.timezone.empty()) cluster.set_timezone(example.timezone);
        for (const doc_statement & statement : example.statements) {
            ++statements;
            bool succeeded = false;
            auto lines = example.find ? cluster.find(statement.text, names)
                                      : cluster.run(statement.text, names, succeeded);
            if (example.setup) {
                if (succeeded) continue;
                ++differences;
                std::cout << path << ":" << statement.line
                          << ": the setup statement fails: " << first_line(statement.text) << "\n";
                print_block("got", lines);
                continue;
            }
            if (!got.empty()) got.emplace_back();
            got.insert(got.end(), lines.begin(), lines.end());
        }
        if (example.query_max_length != 0) cluster.set_query_max_length(own_max_length);
        if (!example.timezone.empty()) cluster.set_timezone({});
        if (example.setup || same_text(example.expected, got)) continue;
        ++differences;
        std::cout << path << ":" << example.result_line << ": " << first_line(example.statements.front().text)
                  << "\n";
        print_block("expected", example.expected);
        print_block("got", got);
    }
    std::cout << fmt::format("{}: {} examples, {} statements, {} differ\n", path, document.examples.size(),
                             statements, differences);
    return differences == 0 && document.faults.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc != 3) {
        std::cerr << "usage: yvo-docs-check <document.md> <include/yvo/error.h>\n";
        return 2;
    }
    try {
        const error_names names{argv[2]};
        return check(argv[1], names);
    } catch (const std::exception & e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
