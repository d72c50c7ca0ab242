// The integers from `from` up to, not including, `to`, for a range-based for loop (none when `to`
// is not above `from`). The compilers we build with do not all take std::views::iota with the
// standard library of the system.
#pragma once

#include <cstdint>

namespace qwp {

class Range {
public:
    class Iterator {
    public:
        explicit Iterator(int32_t v) : m_v(v) {}
        int32_t operator*() const { return m_v; }
        Iterator& operator++()
        {
            ++m_v;
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_v != o.m_v; }

    private:
        int32_t m_v;
    };
    Range(int32_t from, int32_t to) : m_from(from), m_to(to > from ? to : from) {}
    Iterator begin() const { return Iterator(m_from); }
    Iterator end() const { return Iterator(m_to); }

private:
    int32_t m_from, m_to;
};

}  // namespace qwp
