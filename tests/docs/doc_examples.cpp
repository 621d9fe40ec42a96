#include "doc_examples.hpp"
#include "trimmed.hpp"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <string_view>

namespace yvo::docs {

namespace {

struct fenced_block
{
    std::size_t line = 0;
    std::string language;
    std::vector<std::string> words;
    std::vector<std::string> body;
};

std::vector<std::string> words_of(const std::string & text)
{
    std::istringstream in{text};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<doc_statement> statements_of(const fenced_block & block)
{
    std::vector<doc_statement> statements;
    doc_statement current;
    for (std::size_t i = 0; i < block.body.size(); ++i) {
        const std::string & line = block.body[i];
        const std::string visible = trimmed(line);
        if (visible.empty() && current.text.empty()) continue;
        if (current.text.empty())
            current.line = block.line + 1 + i;
        else
            current.text += '\n';
        current.text += line;
        if (!visible.empty() && visible.back() == ';') {
            statements.push_back(std::move(current));
            current = {};
        }
    }
    if (!trimmed(current.text).empty()) statements.push_back(std::move(current));
    return statements;
}

// N of "query_max_length=N" (a positive decimal number), else 0.
std::size_t query_max_length_of(const std::string & word)
{
    constexpr std::string_view key = "query_max_length=";
    if (!word.starts_with(key) || word.size() == key.size() || word.size() > key.size() + 9) return 0;
    std::size_t length = 0;
    for (const char c : word.substr(key.size())) {
        if (c < '0' || c > '9') return 0;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    return length;
}

// ZONE of "timezone=ZONE" (a name of the zone database's letters), else empty.
std::string timezone_of(const std::string & word)
{
    constexpr std::string_view key = "timezone=";
    if (!word.starts_with(key) || word.size() == key.size()) return {};
    for (const char c : word.substr(key.size()))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '+')
            return {};
    return word.substr(key.size());
}

} // namespace

doc_examples read_examples(std::istream & document)
{
    std::vector<fenced_block> blocks;
    doc_examples out;
    std::optional<fenced_block> open;
    std::size_t number = 0;
    for (std::string line; std::getline(document, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool fence = line.starts_with("```");
        if (open && fence && trimmed(line) == "```") {
            blocks.push_back(std::move(*open));
            open.reset();
        } else if (open) {
            open->body.push_back(line);
        } else if (fence) {
            fenced_block block;
            block.line = number;
            block.words = words_of(line.substr(3));
            if (!block.words.empty()) {
                block.language = block.words.front();
                block.words.erase(block.words.begin());
            }
            open = std::move(block);
        }
    }
    if (open) out.faults.push_back(fmt::format("{}: the block opened here is never closed", open->line));

    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const fenced_block & block = blocks[b];
        if (block.language == "result") {
            const bool follows_setup = b > 0 && blocks[b - 1].words == std::vector<std::string>{"setup"};
            if (b == 0 || blocks[b - 1].language != "sql" || follows_setup)
                out.faults.push_back(fmt::format("{}: a result block that follows no example", block.line));
            continue;
        }
        if (block.language != "sql") continue;
        doc_example example;
        example.line = block.line;
        if (block.words.size() == 1) {
            example.setup = block.words[0] == "setup";
            example.find = block.words[0] == "find";
            example.query_max_length = query_max_length_of(block.words[0]);
            example.timezone = timezone_of(block.words[0]);
        }
        if (!block.words.empty() && !example.setup && !example.find && example.query_max_length == 0 &&
            example.timezone.empty())
            out.faults.push_back(fmt::format("{}: unknown words after ```sql", block.line));
        example.statements = statements_of(block);
        if (example.statements.empty())
            out.faults.push_back(fmt::format("{}: an example without a statement", block.line));
        if (!example.setup) {
            if (b + 1 < blocks.size() && blocks[b + 1].language == "result") {
                example.result_line = blocks[b + 1].line + 1;
                example.expected = blocks[b + 1].body;
            } else {
                out.faults.push_back(fmt::format("{}: an example without a result block", block.line));
                continue;
            }
        }
        out.examples.push_back(std::move(example));
    }
    return out;
}

} // namespace yvo::docs
