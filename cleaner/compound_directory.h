#pragma once
// A check of a compound file's directory on its own bytes: the tree of
// entries that the reading library walks must be whole, or the library would
// silently lose the elements behind a damaged entry.
#include <string>

namespace cleaner {

// Empty when the directory of the compound file open at `fd` is whole;
// otherwise what is wrong with it, naming the entry. Checked: the header,
// the allocation table chain of the directory, and the tree from the root
// entry (every link inside the directory, no entry reached twice, every
// entry on the tree a storage or a stream with a name of at most 31
// characters, every used entry reached). Reads with pread; the file offset
// is not moved.
std::string CompoundDirectoryFault(int fd);

} // namespace cleaner
