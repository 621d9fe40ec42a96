#include "util/json/text.hpp"

#include <boost/json/serialize.hpp>

#include <stdexcept>

namespace yvo::json {

namespace {

class pretty_writer
{
  public:
    explicit pretty_writer(std::size_t indent) : indent_{indent} {}

    void write(const boost::json::value & value, std::size_t depth)
    {
        if (const auto * array = value.if_array(); array != nullptr && !array->empty()) {
            out_ += "[\n";
            const char * separator = "";
            for (const auto & element : *array) {
                out_ += separator;
                pad(depth + 1);
                write(element, depth + 1);
                separator = ",\n";
            }
            close(depth, ']');
        } else if (const auto * object = value.if_object(); object != nullptr && !object->empty()) {
            out_ += "{\n";
            const char * separator = "";
            for (const auto & member : *object) {
                out_ += separator;
                pad(depth + 1);
                out_ += boost::json::serialize(boost::json::string_view{member.key()});
                out_ += ": ";
                write(member.value(), depth + 1);
                separator = ",\n";
            }
            close(depth, '}');
        } else {
            out_ += boost::json::serialize(value);
        }
    }

    std::string take() { return std::move(out_); }

  private:
    void pad(std::size_t depth) { out_.append(depth * indent_, ' '); }

    void close(std::size_t depth, char bracket)
    {
        out_ += '\n';
        pad(depth);
        out_ += bracket;
    }

    std::size_t indent_;
    std::string out_;
};

} // namespace

std::string generate_pretty(const boost::json::value & value, int indent)
{
    if (indent < 0) throw std::length_error{"generate_pretty: negative indent"};
    pretty_writer writer{static_cast<std::size_t>(indent)};
    writer.write(value, 0);
    return writer.take();
}

} // namespace yvo::json
