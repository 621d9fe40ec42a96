#include "query/finance/coinbase_snapshot_keys.hpp"
#include "time/ascii_digit.hpp"

#include "query/finance/coinbase_values.hpp"
#include "records/entries/id.hpp"
#include "time/civil.hpp"
#include "time/time_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace yvo::finance::coinbase {

yvo::timespec quantize_snapshot_timestamp(yvo::timespec t) noexcept
{
    return {t.tv_sec / snapshot_quantum_seconds * snapshot_quantum_seconds, 0};
}

std::string make_snapshot_stem(std::string_view product, std::string_view tables_description)
{
    const yvo::id digest = compute_alias_id(tables_description);
    return fmt::format("coinbase/{}_orders/{:016x}{:016x}/", sanitize_product_name(product), digest.w3,
                       digest.w2);
}

std::string make_snapshot_key(std::string_view stem, yvo::timespec t)
{
    std::string when = util::to_iso_extended_string_utc(t.tv_sec);
    for (char & c : when) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == ':' || c == '-') c = '_';
    }
    return fmt::format("{}snap_{}.{:09d}", stem, when, static_cast<std::uint64_t>(t.tv_nsec));
}

std::string make_month_prefix(std::string_view stem, std::int64_t year, unsigned month)
{
    return fmt::format("{}snap_{:04}_{:02}", stem, year, month);
}

std::string make_day_prefix(std::string_view stem, std::int64_t year, unsigned month, unsigned day)
{
    return fmt::format("{}snap_{:04}_{:02}_{:02}", stem, year, month, day);
}

namespace {

class key_reader
{
  public:
    explicit key_reader(std::string_view text) noexcept : text_{text} {}

    bool one_of(char a, char b) noexcept
    {
        if (at_ < text_.size() && (text_[at_] == a || text_[at_] == b)) {
            ++at_;
            return true;
        }
        return false;
    }
    void optional(char a, char b) noexcept { one_of(a, b); }

    // An optional sign and between `fewest` and `most` digits.
    std::optional<std::int64_t> number(std::size_t fewest, std::size_t most) noexcept
    {
        bool negative = false;
        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
            negative = text_[at_] == '-';
            ++at_;
        }
        std::int64_t value = 0;
        std::size_t digits = 0;
        while (digits < most && at_ < text_.size() && util::is_digit(text_[at_])) {
            value = value * 10 + (text_[at_] - '0');
            ++at_;
            ++digits;
        }
        if (digits < fewest) return std::nullopt;
        return negative ? -value : value;
    }

    std::int64_t nanoseconds() noexcept
    {
        if (text_.size() - at_ < 9) return 0;
        std::int64_t value = 0;
        for (std::size_t k = 0; k < 9; ++k) {
            const char c = text_[at_ + k];
            if (!util::is_digit(c)) return 0;
            value = value * 10 + (c - '0');
        }
        at_ += 9;
        return value;
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

yvo::timespec extract_snapshot_timestamp(std::string_view name)
{
    const auto marker = name.find("/snap_");
    if (marker == std::string_view::npos) return {0, 0};
    key_reader in{name.substr(marker + 6)};
    const auto year = in.number(4, 4);
    if (!year || !in.one_of('_', '-')) return {0, 0};
    const auto month = in.number(1, 2);
    if (!month || !in.one_of('_', '-')) return {0, 0};
    const auto day = in.number(1, 2);
    if (!day) return {0, 0};
    in.optional('t', 'T');
    const auto hour = in.number(1, 2);
    if (!hour || !in.one_of('_', ':')) return {0, 0};
    const auto minute = in.number(1, 2);
    if (!minute || !in.one_of('_', ':')) return {0, 0};
    const auto second = in.number(1, 2);
    if (!second) return {0, 0};
    in.optional('z', 'Z');
    in.optional('.', '.');
    const std::int64_t nanoseconds = in.nanoseconds();
    const std::int64_t days = time::detail::days_from_civil(
        static_cast<std::int16_t>(*year), static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day));
    return {days * 86'400 + *hour * 3'600 + *minute * 60 + *second, nanoseconds};
}

yvo::timespec snapshot_time_of(std::string_view stem, std::string_view name)
{
    if (!name.starts_with(stem)) return {0, 0};
    // The time after the stem's own "/": a product's name may hold "/snap_".
    const yvo::timespec t = extract_snapshot_timestamp(stem.empty() ? name : name.substr(stem.size() - 1));
    if (t == yvo::timespec{0, 0}) return t;
    return make_snapshot_key(stem, t) == name ? t : yvo::timespec{0, 0};
}

snapshot_map::const_iterator find_best_snapshot(const snapshot_map & snapshots, yvo::timespec t)
{
    auto after = snapshots.upper_bound(t);
    return after == snapshots.begin() ? snapshots.end() : std::prev(after);
}

snapshot_map::const_iterator find_better_snapshot(const snapshot_map & snapshots,
                                                  snapshot_map::const_iterator current, yvo::timespec t)
{
    if (current == snapshots.end()) return find_best_snapshot(snapshots, t);
    if (t < current->first) return current;
    auto after =
        std::upper_bound(current, snapshots.end(), t,
                         [](const yvo::timespec & v, const auto & entry) { return v < entry.first; });
    return std::prev(after);
}

} // namespace yvo::finance::coinbase
