#pragma once
// Compound-file work of the cleaner on top of libgsf: finding the products'
// elements, and writing a compound file again without them.
#include <gsf/gsf.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleaner/clean_file.h"

namespace cleaner {

// Owning pointers for libgsf's reference-counted objects.
struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
using InfilePtr = std::unique_ptr<GsfInfile, GObjectUnref>;
using InputPtr = std::unique_ptr<GsfInput, GObjectUnref>;
using OutputPtr = std::unique_ptr<GsfOutput, GObjectUnref>;
using OutfilePtr = std::unique_ptr<GsfOutfile, GObjectUnref>;

// A failure while reading or writing a compound file; what() names the
// element and the cause.
struct CompoundError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Compares element names as the compound file format does: equal when their
// upper-case forms (ASCII letters) are equal.
bool same_element_name(std::string_view a, std::string_view b);

// The child of `storage` at `index` when it is itself a storage, else null.
InfilePtr open_child_storage(GsfInfile* storage, int index);

// The elements to leave out when the file is written again.
struct RemovalPlan {
    // Index of a root child (ThirdPtyStore or ThirdPty) -> indices of its
    // children that go. A storage that goes takes everything inside it.
    std::map<int, std::set<int>> drop;
    std::vector<std::string> removed;  // "ThirdPtyStore/Vlmworks", ... in removal order
    bool empty() const { return removed.empty(); }
};

// Appends to `names` the names of the streams of `storage` that contain the
// motion-load mark (case-sensitive); sub-storages are never collected.
void CollectMotionLoadNames(GsfInfile* storage, std::vector<std::string>& names);

// Finds the chosen products' elements in the file whose root is `root`.
RemovalPlan PlanRemovals(GsfInfile* root, const ProductChoice& choice);

// One element of a compound file, as a listing of the whole tree shows it.
// A listing holds the tree in preorder with the children of each storage in
// name order, each element naming its storage by position: equal listings
// are equal trees, and a listing stays linear in the number of elements
// however deep the storages nest (full paths would grow with the square of
// the depth).
struct ElementInfo {
    static constexpr std::size_t kRoot = static_cast<std::size_t>(-1);
    std::size_t parent = kRoot;  // position of its storage in the listing, or kRoot
    std::string name;
    bool storage = false;
    std::uint64_t size = 0;
    bool operator==(const ElementInfo&) const = default;
};

// The path of element `at` of `listing`: names from the root joined by '/'.
std::string element_path(const std::vector<ElementInfo>& listing, std::size_t at);

// Writes the tree of `root` to `sink` (a new compound file with the given
// sector sizes) without the planned elements, keeping class ids and
// modification times. Returns the listing of what was written. Throws
// CompoundError.
std::vector<ElementInfo> write_without(GsfInfile* root, const RemovalPlan& plan, GsfOutput* sink,
                                       unsigned big_block_size, unsigned small_block_size);

// The listing of every element below `root`.
std::vector<ElementInfo> list_elements(GsfInfile* root);

} // namespace cleaner
