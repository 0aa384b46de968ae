#pragma once
// The vtable slot of a virtual operation, read from its pointer-to-member
// (Itanium C++ ABI: a pointer to a virtual member holds 1 + the slot's byte
// offset in the vtable). Lets a test check an interface's operation order
// independently of the declarations.
#include <cstddef>
#include <cstring>

template <class MemberPointer>
int slot_of(MemberPointer member) {
    static_assert(sizeof(MemberPointer) == 2 * sizeof(std::ptrdiff_t));
    std::ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0) return -1;  // not a virtual operation
    return static_cast<int>((words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}
