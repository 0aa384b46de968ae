#pragma once
// A 1-based view over an array shared with element and material routines,
// whose index arithmetic counts from 1. The view owns nothing.
#include <cassert>
#include <cstddef>
#include <span>

namespace common {

template <class T>
class OneBased {
public:
    constexpr OneBased() = default;
    constexpr OneBased(T* base, std::size_t count) : base_(base), count_(count) {}
    template <class U>
    constexpr OneBased(std::span<U> s) : base_(s.data()), count_(s.size()) {}

    // a(i) and a[i] both address element i, 1 <= i <= size().
    constexpr T& operator()(std::size_t i) const { return at(i); }
    constexpr T& operator[](std::size_t i) const { return at(i); }

    constexpr T* data() const { return base_; }
    constexpr std::size_t size() const { return count_; }
    constexpr bool empty() const { return count_ == 0; }
    constexpr std::span<T> span() const { return {base_, count_}; }
    constexpr T* begin() const { return base_; }
    constexpr T* end() const { return base_ + count_; }

    // The view of elements first..first+count-1 (1-based), as a new 1-based view.
    constexpr OneBased sub(std::size_t first, std::size_t count) const {
        assert(first >= 1 && first - 1 + count <= count_);
        return {base_ + (first - 1), count};
    }

private:
    constexpr T& at(std::size_t i) const {
        assert(i >= 1 && i <= count_);
        return base_[i - 1];
    }
    T* base_ = nullptr;
    std::size_t count_ = 0;
};

template <class U>
OneBased(std::span<U>) -> OneBased<U>;

} // namespace common
