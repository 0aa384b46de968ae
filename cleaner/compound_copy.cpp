// Writing a compound file again, element by element, without the elements
// that are to go. Nothing of a left-out element reaches the new file.
#include <gsf/gsf-output-impl.h>

#include <algorithm>
#include <array>

#include "cleaner/compound_storage.h"

namespace cleaner {

namespace {

// Bounds the memory used per stream: the data passes through one buffer of this size, however
// large the stream is.
constexpr std::size_t kCopyChunk = 64 * 1024;

// The children of `storage` as (name, index) in name order: both the copy and
// the listing of the copy visit them in this order, so their listings match.
// `where()` spells out the storage's path, only for the message.
template <class Where>
std::vector<std::pair<std::string, int>> children_by_name(GsfInfile* storage, const Where& where) {
    // The count is negative for something that is no storage. The clamp keeps that from turning
    // into a huge reserve, and the loop then runs zero times, so the result is empty.
    const int n = gsf_infile_num_children(storage);
    std::vector<std::pair<std::string, int>> children;
    children.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(storage, i);
        // Checked before the pair is built, since a std::string cannot be made from a null
        // pointer.
        if (!name) {
            const std::string path = where();
            throw CompoundError("an element of " + (path.empty() ? std::string("the root") : path) +
                                " has no readable name");
        }
        children.emplace_back(name, i);
    }
    // Pairs sort by name bytes first and by index second, so equal names still have a fixed order.
    // The index travels along because the sort loses the position that opening a child and the
    // removal plan both go by.
    std::sort(children.begin(), children.end());
    return children;
}

// Being a GsfInfile is not enough: libgsf hands out streams of a compound file as that type too,
// with a child count of -1. An empty storage has 0 and still counts as a storage.
bool is_storage(GsfInput* element) {
    return GSF_IS_INFILE(element) && gsf_infile_num_children(GSF_INFILE(element)) >= 0;
}

std::string output_error_text(GsfOutput* output) {
    // The error may be unset even though a call failed, hence the fallback text.
    const GError* err = gsf_output_error(output);
    return err && err->message ? err->message : "write failed";
}

// Does nothing unless both sides are compound-file objects. When the id cannot be read, the new
// storage keeps its default one and the copy goes on.
void copy_class_id(GsfInput* from, GsfOutfile* to) {
    if (!GSF_IS_INFILE_MSOLE(from) || !GSF_IS_OUTFILE_MSOLE(to)) return;
    std::array<guint8, 16> clsid{};
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), clsid.data()))
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), clsid.data());
}

void copy_stream(GsfInput* from, GsfOutput* to, const std::string& path) {
    std::vector<guint8> buffer(kCopyChunk);
    // Counts down what is still to be copied: 150000 bytes go as 65536, 65536 and 18928. An empty
    // stream skips the loop, and its element exists all the same because the caller has already
    // created it.
    gsf_off_t left = gsf_input_size(from);
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<gsf_off_t>(left, kCopyChunk));
        if (!gsf_input_read(from, n, buffer.data()))
            throw CompoundError("element " + path + " cannot be read at offset " +
                                std::to_string(gsf_input_tell(from)));
        if (!gsf_output_write(to, n, buffer.data()))
            throw CompoundError("writing element " + path + ": " + output_error_text(to));
        left -= static_cast<gsf_off_t>(n);
    }
}

// Copies the children of `from` (element `self` of `written`, or the root)
// into `to`, leaving out the indices in `drop` (may be null), and recursing
// into sub-storages. `drops_below` holds the plan for the children of the
// root. Paths are spelled out only for messages.
void copy_children(GsfInfile* from, GsfOutfile* to, std::size_t self, const std::set<int>* drop,
                   const std::map<int, std::set<int>>* drops_below, std::vector<ElementInfo>& written) {
    const auto where = [&] { return self == ElementInfo::kRoot ? std::string() : element_path(written, self); };
    for (const auto& [name, i] : children_by_name(from, where)) {
        // Tested before the child is opened, so a left-out element is neither read nor listed, and
        // nothing below a left-out storage is visited.
        if (drop && drop->count(i)) continue;
        // The record is addressed by position, not by reference: the recursion below appends to
        // the same vector and may move its contents.
        const std::size_t at = written.size();
        // Entered before the child is opened so that element_path can name it if opening fails.
        // The kind and the size are filled in once known; a storage keeps size 0, as in
        // list_children.
        written.push_back({self, name, false, 0});
        InputPtr child(gsf_infile_child_by_index(from, i));
        if (!child) throw CompoundError("element " + element_path(written, at) + " cannot be read");
        const bool storage = is_storage(child.get());
        written[at].storage = storage;
        if (!storage) {
            // Sizes up to 4 GiB minus one byte pass. The test comes before the output child is
            // created.
            if (gsf_input_size(child.get()) > 0xFFFFFFFFLL)
                throw CompoundError("element " + element_path(written, at) + " is larger than 4 GiB");
            written[at].size = static_cast<std::uint64_t>(gsf_input_size(child.get()));
        }

        OutputPtr out(gsf_outfile_new_child(to, name.c_str(), storage));
        if (!out) throw CompoundError("element " + element_path(written, at) + " cannot be created in the new file");
        if (GDateTime* modified = gsf_input_get_modtime(child.get())) gsf_output_set_modtime(out.get(), modified);

        if (storage) {
            copy_class_id(child.get(), GSF_OUTFILE(out.get()));
            const std::set<int>* inner = nullptr;
            // The plan is keyed by the index of a root child. With drop = {3: {0, 2}}, root child
            // 3 is written, but its children 0 and 2 are not.
            if (drops_below) {
                const auto found = drops_below->find(i);
                if (found != drops_below->end()) inner = &found->second;
            }
            // Passes no plan further down, so removals reach exactly two levels: below that,
            // whatever is met is copied.
            copy_children(GSF_INFILE(child.get()), GSF_OUTFILE(out.get()), at, inner, nullptr, written);
        } else {
            copy_stream(child.get(), out.get(), element_path(written, at));
        }
        // Each child is closed before its next sibling is created and before its own storage
        // closes. An error recorded earlier on the output counts as a failure even when the close
        // itself succeeds.
        if (!gsf_output_close(out.get()) || gsf_output_error(out.get()))
            throw CompoundError("closing element " + element_path(written, at) + ": " + output_error_text(out.get()));
    }
}

// Mirrors copy_children record for record: same visiting order, same parent positions, size left
// at 0 for storages. A listing of the finished file can equal the one write_without returns only
// while the two stay in step.
void list_children(GsfInfile* storage, std::size_t self, std::vector<ElementInfo>& list) {
    const auto where = [&] { return self == ElementInfo::kRoot ? std::string() : element_path(list, self); };
    for (const auto& [name, i] : children_by_name(storage, where)) {
        const std::size_t at = list.size();
        list.push_back({self, name, false, 0});
        InputPtr child(gsf_infile_child_by_index(storage, i));
        if (!child) throw CompoundError("element " + element_path(list, at) + " cannot be read");
        const bool storage_child = is_storage(child.get());
        list[at].storage = storage_child;
        if (!storage_child) list[at].size = static_cast<std::uint64_t>(gsf_input_size(child.get()));
        if (storage_child) list_children(GSF_INFILE(child.get()), at, list);
    }
}

} // namespace

std::vector<ElementInfo> write_without(GsfInfile* root, const RemovalPlan& plan, GsfOutput* sink,
                                       unsigned big_block_size, unsigned small_block_size) {
    OutfilePtr out(gsf_outfile_msole_new_full(sink, big_block_size, small_block_size));
    if (!out) throw CompoundError("the new compound file cannot be started");
    // The root needs its own call, since copy_children sets class ids only on the storages it
    // creates below it.
    copy_class_id(GSF_INPUT(root), out.get());

    std::vector<ElementInfo> written;
    try {
        // The plan goes in as the one for the level below, with no drop set for the root itself,
        // so a direct child of the root is never left out.
        copy_children(root, out.get(), ElementInfo::kRoot, nullptr, &plan.drop, written);
    } catch (...) {
        // Closing writes the directory; errors are beside the point now.
        gsf_output_close(GSF_OUTPUT(out.get()));
        throw;
    }
    // The sink is asked separately, and its error is preferred in the message, being the nearer
    // cause when the underlying write failed.
    if (!gsf_output_close(GSF_OUTPUT(out.get())) || gsf_output_error(GSF_OUTPUT(out.get())) ||
        gsf_output_error(sink))
        throw CompoundError("writing the new file: " + output_error_text(gsf_output_error(sink) ? sink
                                                                               : GSF_OUTPUT(out.get())));
    return written;
}

std::vector<ElementInfo> list_elements(GsfInfile* root) {
    std::vector<ElementInfo> list;
    list_children(root, ElementInfo::kRoot, list);
    return list;
}

// Climbs from the element to the root by parent positions, then joins the names in reverse. With
// "A" at 0 and "B" at 1 whose parent is 0, position 1 gives "A/B". kRoot gives an empty path,
// which children_by_name words as "the root".
std::string element_path(const std::vector<ElementInfo>& listing, std::size_t at) {
    std::vector<const std::string*> names;
    for (std::size_t k = at; k != ElementInfo::kRoot && k < listing.size(); k = listing[k].parent)
        names.push_back(&listing[k].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += **it;
    }
    return path;
}

} // namespace cleaner
