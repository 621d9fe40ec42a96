#pragma once

#include <boost/system/error_category.hpp>

#include <cstdint>
#include <vector>

namespace yvo::util {

// The process-wide table of error categories by one-byte id, by which an error
// code crosses the wire as (value, id) and is rebuilt on the other side.
// Registration happens during static initialisation; afterwards the table is
// only read, from any thread, without a lock.
class error_category_repository
{
  public:
    static error_category_repository & instance();

    // The first registration of an id wins; later ones are ignored.
    void add(std::uint8_t id, const boost::system::error_category * category);

    // The generic category for an id that nothing registered.
    const boost::system::error_category & fetch(std::uint8_t id) const noexcept;

    // 0 (the generic placeholder) for a category that is not registered.
    std::uint8_t get_id(const boost::system::error_category & category) const noexcept;

  private:
    error_category_repository();

    bool is_free(std::size_t slot) const noexcept;

    std::vector<const boost::system::error_category *> slots_;
};

namespace detail {

// Its initialisation runs during static initialisation in every binary that
// instantiates registered_category<Category>, so the category is registered
// before main even when nothing calls its accessor.
template <typename Category> struct category_registration
{
    static const bool done;
};

} // namespace detail

// The one object of an area's category, registered under its id on first use
// and, through detail::category_registration, before main.
template <typename Category> const Category & registered_category() noexcept
{
    static const Category category;
    [[maybe_unused]] static const bool registered =
        (error_category_repository::instance().add(category.id(), &category), true);
    (void)&detail::category_registration<Category>::done;
    return category;
}

template <typename Category>
const bool detail::category_registration<Category>::done = (registered_category<Category>(), true);

} // namespace yvo::util
