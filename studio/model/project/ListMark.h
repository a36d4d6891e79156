#pragma once

#include <cstddef>
#include <cstdint>

#include "studio/model/project/ProjectState.h"

namespace quorl::studio {

// A list as an index built over it saw it. The storage and length are compared as well, so
// even a list changed without a new version (a writer still holding its edit) is never read out
// of range. List versions never name two contents within a process, so a mark that compares
// equal stands for the same items.
template <typename T>
struct ListMark {
    std::uint64_t version = 0;
    const T* data = nullptr;
    std::size_t size = 0;
    ListMark() = default;
    explicit ListMark(const SharedList<T>& list)
        : version(list.version()), data(list.notes().data()), size(list.notes().size()) {}
    // A chunked list's storage is its first element's.
    template <typename Storage>
    explicit ListMark(const foundation::SharedVector<T, Storage>& list)
        : version(list.version()), data(list.notes().empty() ? nullptr : &list.notes()[0]),
          size(list.notes().size()) {}
    friend bool operator==(const ListMark&, const ListMark&) = default;
};

} // namespace quorl::studio
