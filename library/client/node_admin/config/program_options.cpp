#include "client/node_admin/config/program_options.hpp"

#include "client/node_admin/config/from_json.hpp"

#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

namespace yvo::config {

namespace {

template <typename T> void read_option(boost::any & holder, const std::vector<std::string> & texts)
{
    namespace po = boost::program_options;
    po::validators::check_first_occurrence(holder);
    const std::string & text = po::validators::get_single_string(texts);
    T value{};
    if (from_json(text.c_str(), value).first)
        throw po::validation_error{po::validation_error::invalid_option_value};
    holder = boost::any{std::move(value)};
}

} // namespace

void validate(boost::any & holder, const std::vector<std::string> & texts, tiered_path *, int)
{
    read_option<tiered_path>(holder, texts);
}

void validate(boost::any & holder, const std::vector<std::string> & texts, column_options_map *, int)
{
    read_option<column_options_map>(holder, texts);
}

} // namespace yvo::config
