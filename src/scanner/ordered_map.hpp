#pragma once
// A map that keeps its keys in insertion order and finds them by hash (the order of JSON objects
// that the program writes, without linear lookups).

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwell::scanner {

template <typename Value> class OrderedMap {
public:
    using Item = std::pair<std::string, Value>;

    // Replacing a value keeps the key's place; a new key goes to the end.
    Value& assign(const std::string& key, Value value) {
        const auto [it, inserted] = index_.try_emplace(key, items_.size());
        if (inserted) {
            items_.emplace_back(key, std::move(value));
            return items_.back().second;
        }
        items_[it->second].second = std::move(value);
        return items_[it->second].second;
    }
    const Value* find(const std::string& key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    Value* find(const std::string& key) {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &items_[it->second].second;
    }
    bool contains(const std::string& key) const { return index_.count(key) != 0; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        items_.clear();
        index_.clear();
    }
    void reserve(std::size_t n) {
        items_.reserve(n);
        index_.reserve(n);
    }
    const std::vector<Item>& items() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Item> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace tarnwell::scanner
