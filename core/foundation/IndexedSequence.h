/*
 * Gives a list class the reading and editing surface of a std::vector while leaving the storage of
 * its elements to the class deriving from it. Reads go through iterators that hold an owner and a
 * position, and each dereference ends in the derived operator[]. Appends go to emplace_back.
 * Insertions and erasures turn their iterators into positions first, then hand rebuildFrom a
 * change that edits a temporary vector. That vector may begin before the wanted place, so each
 * change subtracts the position it is told from its own.
 */
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace quorl::foundation {

// What a sequence that reads and edits like a std::vector has in common however it stores
// its elements: iterators by position, the accessors at the ends, and inserting and erasing
// as a rebuild of the elements from a place on. `Derived` gives size(), operator[] (const
// and not), emplace_back and rebuildFrom(at, change), which takes the elements from somewhere
// at or before `at` into a vector, lets `change` edit it, told the position of its first,
// and puts them back.
template <typename Derived, typename T>
class IndexedSequence {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;

    // Claims random access but not contiguity, since nothing here requires neighbouring elements
    // to be adjacent in memory. Because it keeps a position and not an element's address, after an
    // edit it refers to whatever then stands at that position. The owner must outlive it and stay
    // at its address.
    template <bool Mutable>
    class Iterator {
        using Owner = std::conditional_t<Mutable, Derived, const Derived>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Mutable, T&, const T&>;
        using pointer = std::conditional_t<Mutable, T*, const T*>;

        Iterator() = default;
        Iterator(Owner* owner, std::size_t at) noexcept : owner_(owner), at_(at) {}
        // A mutable iterator reads as a const one.
        operator Iterator<false>() const noexcept
            requires Mutable
        {
            // The conversion lets begin() of a mutable list be passed to insert and erase, which
            // take const iterators, and lets the two kinds be compared.
            return Iterator<false>(owner_, at_);
        }

        reference operator*() const { return (*owner_)[at_]; }
        pointer operator->() const { return &(*owner_)[at_]; }
        reference operator[](difference_type n) const { return (*owner_)[at_ + static_cast<std::size_t>(n)]; }
        Iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        Iterator operator++(int) noexcept {
            Iterator was = *this;
            ++at_;
            return was;
        }
        Iterator& operator--() noexcept {
            --at_;
            return *this;
        }
        Iterator operator--(int) noexcept {
            Iterator was = *this;
            --at_;
            return was;
        }
        Iterator& operator+=(difference_type n) noexcept {
            // A negative step becomes a huge unsigned value, and the wrapping addition still lands
            // right: from 5, a step of -2 gives 3. The result must stay within 0 to size().
            at_ += static_cast<std::size_t>(n);
            return *this;
        }
        Iterator& operator-=(difference_type n) noexcept {
            at_ -= static_cast<std::size_t>(n);
            return *this;
        }
        friend Iterator operator+(Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) noexcept {
            // Both positions turn signed before subtracting, so position 2 minus position 5 is -3.
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        // Compares positions only, so both iterators must come from the same list.
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) noexcept { return a.at_ <=> b.at_; }

        std::size_t index() const noexcept { return at_; }

    private:
        // Null in a default-constructed iterator, which must be assigned from a real one before it
        // is dereferenced.
        Owner* owner_ = nullptr;
        std::size_t at_ = 0;
    };
    using iterator = Iterator<true>;
    using const_iterator = Iterator<false>;

    bool empty() const noexcept { return self().size() == 0; }

    // As a vector's: std::out_of_range past the end.
    const T& at(std::size_t at) const {
        if (at >= self().size()) throw std::out_of_range("list position past its end");
        return self()[at];
    }
    const T& front() const noexcept { return self()[0]; }
    // The list must not be empty: with size 0 the index would wrap to the largest std::size_t.
    const T& back() const noexcept { return self()[self().size() - 1]; }
    T& front() { return self()[0]; }
    T& back() { return self()[self().size() - 1]; }

    const_iterator begin() const noexcept { return {&self(), 0}; }
    const_iterator end() const noexcept { return {&self(), self().size()}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    iterator begin() noexcept { return {&self(), 0}; }
    iterator end() noexcept { return {&self(), self().size()}; }
    // Reverse walks are read-only, even on a mutable list.
    std::reverse_iterator<const_iterator> rbegin() const noexcept { return std::reverse_iterator(end()); }
    std::reverse_iterator<const_iterator> rend() const noexcept { return std::reverse_iterator(begin()); }

    void push_back(const T& value) { self().emplace_back(value); }
    void push_back(T&& value) { self().emplace_back(std::move(value)); }

    // `value` is taken by value, so it may be a copy of one of the list's own elements. With place
    // 10 and a tail that begins at 8, it goes in at tail offset 2.
    iterator insert(const_iterator at, T value) {
        const std::size_t place = at.index();
        self().rebuildFrom(place, [&](std::vector<T>& tail, std::size_t first) {
            tail.insert(tail.begin() + static_cast<difference_type>(place - first), std::move(value));
        });
        return {&self(), place};
    }
    // The range is read once, so single-pass iterators will do. Returns the first inserted
    // element, or the element at `at` if the range is empty.
    template <typename Input>
    iterator insert(const_iterator at, Input first, Input last) {
        const std::size_t place = at.index();
        std::vector<T> values(first, last); // before the list changes: the range may be its own
        self().rebuildFrom(place, [&](std::vector<T>& tail, std::size_t from) {
            tail.insert(tail.begin() + static_cast<difference_type>(place - from), std::make_move_iterator(values.begin()),
                        std::make_move_iterator(values.end()));
        });
        return {&self(), place};
    }
    // `at` must stand on an element, not at end().
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const std::size_t from = first.index();
        const std::size_t to = last.index();
        // An empty range returns before rebuildFrom, so the storage stays untouched.
        if (from == to) return {&self(), from};
        self().rebuildFrom(from, [&](std::vector<T>& tail, std::size_t start) {
            tail.erase(tail.begin() + static_cast<difference_type>(from - start),
                       tail.begin() + static_cast<difference_type>(to - start));
        });
        // The element that followed the erased ones now stands at `from`; if none did, this equals
        // end().
        return {&self(), from};
    }

    // The elements as one vector.
    explicit operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

protected:
    IndexedSequence() = default;

private:
    // The downcast holds only if `Derived` inherits from IndexedSequence with itself as the first
    // argument.
    Derived& self() noexcept { return static_cast<Derived&>(*this); }
    const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
};

} // namespace quorl::foundation
