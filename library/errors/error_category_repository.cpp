#include "errors/error_category_repository.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>

namespace yvo::util {

namespace {

const boost::system::error_category * free_slot() noexcept
{
    return &boost::system::generic_category();
}

} // namespace

error_category_repository & error_category_repository::instance()
{
    static error_category_repository repository;
    return repository;
}

error_category_repository::error_category_repository() : slots_(1, free_slot())
{
    add(1, &boost::system::system_category());
    add(2, &boost::asio::error::get_netdb_category());
    add(3, &boost::asio::error::get_addrinfo_category());
    add(4, &boost::asio::error::get_misc_category());
}

bool error_category_repository::is_free(std::size_t slot) const noexcept
{
    return *slots_[slot] == *free_slot();
}

void error_category_repository::add(std::uint8_t id, const boost::system::error_category * category)
{
    if (category == nullptr) return;
    if (id < slots_.size()) {
        if (is_free(id)) slots_[id] = category;
        return;
    }
    slots_.resize(std::size_t{id} + 1, free_slot());
    slots_[id] = category;
}

const boost::system::error_category & error_category_repository::fetch(std::uint8_t id) const noexcept
{
    return id < slots_.size() ? *slots_[id] : *free_slot();
}

std::uint8_t error_category_repository::get_id(const boost::system::error_category & category) const noexcept
{
    for (std::size_t id = 0; id < slots_.size(); ++id) {
        if (*slots_[id] == category) return static_cast<std::uint8_t>(id);
    }
    return 0;
}

} // namespace yvo::util
