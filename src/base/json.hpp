#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvane {

// The members of a JSON object in insertion order, like nlohmann's
// ordered_map, but found through a hash index once the object is larger than
// a handful of members: outside input can hold hundreds of thousands of keys,
// and a linear lookup per inserted key makes parsing quadratic.
//
// The index maps a key's hash to its position, so it holds no pointers into
// the vector and copies and moves with it. Every mutation goes through the
// members below; the vector's own mutators are hidden. A container whose index
// is empty is searched linearly, which is always correct: an index that could
// not be built or kept (no memory) is dropped rather than left partial.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct indexed_ordered_map : std::vector<std::pair<const Key, T>, Allocator> {
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    // Below this many members a scan is as fast as hashing.
    static constexpr size_type kIndexFrom = 16;

    indexed_ordered_map() noexcept(noexcept(Container())) : Container{} {}
    explicit indexed_ordered_map(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
    template <class It>
    indexed_ordered_map(It first, It last, const Allocator& alloc = Allocator()) : Container{alloc} {
        insert(first, last);
    }
    indexed_ordered_map(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : Container{alloc} {
        insert(init.begin(), init.end());
    }

    std::pair<iterator, bool> emplace(const key_type& key, T&& t) { return emplace_new(key, std::move(t)); }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
        return emplace_new(std::forward<KeyType>(key), std::move(t));
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    const T& operator[](const key_type& key) const { return at(key); }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const T& operator[](KeyType&& key) const {
        return at(std::forward<KeyType>(key));
    }

    T& at(const key_type& key) { return found(find(key))->second; }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    T& at(KeyType&& key) {
        return found(find(std::forward<KeyType>(key)))->second;
    }
    const T& at(const key_type& key) const { return found(find(key))->second; }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const T& at(KeyType&& key) const {
        return found(find(std::forward<KeyType>(key)))->second;
    }

    iterator find(const key_type& key) { return this->begin() + locate(key); }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    iterator find(KeyType&& key) {
        return this->begin() + locate(key);
    }
    const_iterator find(const key_type& key) const { return this->begin() + locate(key); }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    const_iterator find(KeyType&& key) const {
        return this->begin() + locate(key);
    }

    size_type count(const key_type& key) const { return locate(key) == this->size() ? 0 : 1; }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    size_type count(KeyType&& key) const {
        return locate(key) == this->size() ? 0 : 1;
    }

    size_type erase(const key_type& key) { return erase_at(locate(key)); }
    template <class KeyType,
              nlohmann::detail::enable_if_t<
                  nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int> = 0>
    size_type erase(KeyType&& key) {
        return erase_at(locate(key));
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const auto removed = std::distance(first, last);
        const auto offset = std::distance(Container::begin(), first);
        // Keys are const: the members after the gap are re-constructed in place.
        for (auto it = first; std::next(it, removed) != Container::end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        Container::resize(this->size() - static_cast<size_type>(removed));
        rebuild_index();
        return Container::begin() + offset;
    }

    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type& value) {
        if (auto at = locate(value.first); at != this->size()) return {this->begin() + at, false};
        Container::push_back(value);
        added();
        return {std::prev(this->end()), true};
    }
    template <typename InputIt,
              typename = std::enable_if_t<std::is_convertible_v<
                  typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

    void clear() noexcept {
        Container::clear();
        index_.clear();
    }

private:
    // What changes the vector without the index.
    using Container::assign;
    using Container::emplace_back;
    using Container::pop_back;
    using Container::push_back;
    using Container::resize;
    using Container::swap;

    template <class K>
    static std::size_t hash_of(const K& key) {
        return std::hash<std::string_view>{}(std::string_view(key));
    }

    // The member's position, or size() when there is none.
    template <class K>
    size_type locate(const K& key) const {
        if (index_.empty()) {
            for (size_type i = 0; i < this->size(); ++i)
                if (compare_(Container::operator[](i).first, key)) return i;
            return this->size();
        }
        auto [from, to] = index_.equal_range(hash_of(key));
        for (auto it = from; it != to; ++it)
            if (compare_(Container::operator[](it->second).first, key)) return it->second;
        return this->size();
    }

    template <class K>
    std::pair<iterator, bool> emplace_new(K&& key, T&& t) {
        if (auto at = locate(key); at != this->size()) return {this->begin() + at, false};
        Container::emplace_back(std::forward<K>(key), std::move(t));
        added();
        return {std::prev(this->end()), true};
    }

    // After one member was appended.
    void added() noexcept {
        if (index_.empty()) {
            if (this->size() >= kIndexFrom) rebuild_index();
            return;
        }
        try {
            index_.emplace(hash_of(this->back().first), this->size() - 1);
        } catch (...) {
            index_.clear();
        }
    }

    void rebuild_index() noexcept {
        index_.clear();
        if (this->size() < kIndexFrom) return;
        try {
            index_.reserve(this->size());
            for (size_type i = 0; i < this->size(); ++i) index_.emplace(hash_of(Container::operator[](i).first), i);
        } catch (...) {
            index_.clear();
        }
    }

    size_type erase_at(size_type at) {
        if (at == this->size()) return 0;
        erase(this->begin() + static_cast<typename Container::difference_type>(at));
        return 1;
    }

    template <class It>
    It found(It it) const {
        if (it == this->end()) throw std::out_of_range("key not found");
        return it;
    }

    std::unordered_multimap<std::size_t, size_type> index_;
    [[no_unique_address]] key_compare compare_;
};

// Ordered, because several answers have a fixed member order and manifests
// keep unknown members as they came.
using Json = nlohmann::basic_json<indexed_ordered_map>;

// Compact JSON text; invalid UTF-8 in strings becomes U+FFFD instead of throwing.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace kelvane
