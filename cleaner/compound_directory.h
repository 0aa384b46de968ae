#pragma once
// A check of a compound file's directory on its own bytes: the tree of
// entries that the reading library walks must be whole, or the library would
// silently lose the elements behind a damaged entry; and the sectors of
// every stream must be chained whole, those of the streams the cleaner
// leaves out too, which the library never reads.
#include <string>

namespace cleaner {

// Empty when the directory of the compound file open at `fd` is whole;
// otherwise what is wrong with it, naming the entry. Checked: the header,
// the allocation table chain of the directory, the tree from the root
// entry (every link inside the directory, no entry reached twice, every
// entry on the tree a storage or a stream with a name of at most 31
// characters, every used entry reached), and the sector chain of every
// stream on the tree, through the allocation table or the mini allocation
// table (with the chains of the mini stream and of that table): no loop, no
// sector outside the table or the file, as many sectors as the stream's size
// needs. Reads with pread; the file offset is not moved.
std::string CompoundDirectoryFault(int fd);

} // namespace cleaner
