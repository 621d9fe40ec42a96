#include "error_names.hpp"

#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <stdexcept>

namespace yvo::docs {

error_names::error_names(const std::string & header_path)
{
    std::ifstream in{header_path};
    if (!in) throw std::runtime_error("cannot read " + header_path);
    // #define yvo_e_invalid_query ((yvo_error_t)0xC2000042u)
    const std::regex definition{R"(^#define (yvo_e_\w+) \(\(yvo_error_t\)0x([0-9A-Fa-f]+)u\))"};
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, definition)) continue;
        names_.emplace(static_cast<yvo_error_t>(std::stoul(match[2].str(), nullptr, 16)), match[1].str());
    }
    if (names_.empty()) throw std::runtime_error("no result code in " + header_path);
}

std::string error_names::name(yvo_error_t code) const
{
    const auto found = names_.find(code);
    return found == names_.end() ? fmt::format("0x{:08X}", code) : found->second;
}

} // namespace yvo::docs
