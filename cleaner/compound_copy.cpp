// Writing a compound file again, element by element, without the elements
// that are to go. Nothing of a left-out element reaches the new file.
#include <gsf/gsf-output-impl.h>

#include <algorithm>
#include <array>

#include "cleaner/compound_storage.h"

namespace cleaner {

namespace {

constexpr std::size_t kCopyChunk = 64 * 1024;

std::string join(const std::string& parent, const char* name) {
    return parent.empty() ? std::string(name) : parent + "/" + name;
}

bool is_storage(GsfInput* element) {
    return GSF_IS_INFILE(element) && gsf_infile_num_children(GSF_INFILE(element)) >= 0;
}

std::string output_error_text(GsfOutput* output) {
    const GError* err = gsf_output_error(output);
    return err && err->message ? err->message : "write failed";
}

void copy_class_id(GsfInput* from, GsfOutfile* to) {
    if (!GSF_IS_INFILE_MSOLE(from) || !GSF_IS_OUTFILE_MSOLE(to)) return;
    std::array<guint8, 16> clsid{};
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(from), clsid.data()))
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(to), clsid.data());
}

void copy_stream(GsfInput* from, GsfOutput* to, const std::string& path) {
    std::vector<guint8> buffer(kCopyChunk);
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

// Copies the children of `from` into `to`, leaving out the indices in
// `drop` (may be null), and recursing into sub-storages. `drops_below`
// holds the plan for the children of the root.
void copy_children(GsfInfile* from, GsfOutfile* to, const std::string& path, const std::set<int>* drop,
                   const std::map<int, std::set<int>>* drops_below, std::vector<ElementInfo>& written) {
    const int n = gsf_infile_num_children(from);
    for (int i = 0; i < n; ++i) {
        if (drop && drop->count(i)) continue;
        const char* name = gsf_infile_name_by_index(from, i);
        const std::string child_path = join(path, name ? name : "");
        InputPtr child(gsf_infile_child_by_index(from, i));
        if (!name || !child) throw CompoundError("element " + child_path + " cannot be read");
        const bool storage = is_storage(child.get());
        if (!storage && gsf_input_size(child.get()) > 0xFFFFFFFFLL)
            throw CompoundError("element " + child_path + " is larger than 4 GiB");

        OutputPtr out(gsf_outfile_new_child(to, name, storage));
        if (!out) throw CompoundError("element " + child_path + " cannot be created in the new file");
        if (GDateTime* modified = gsf_input_get_modtime(child.get())) gsf_output_set_modtime(out.get(), modified);

        if (storage) {
            copy_class_id(child.get(), GSF_OUTFILE(out.get()));
            const std::set<int>* inner = nullptr;
            if (drops_below) {
                const auto found = drops_below->find(i);
                if (found != drops_below->end()) inner = &found->second;
            }
            copy_children(GSF_INFILE(child.get()), GSF_OUTFILE(out.get()), child_path, inner, nullptr, written);
        } else {
            copy_stream(child.get(), out.get(), child_path);
        }
        written.push_back({child_path, storage, storage ? 0 : static_cast<std::uint64_t>(gsf_input_size(child.get()))});
        if (!gsf_output_close(out.get()) || gsf_output_error(out.get()))
            throw CompoundError("closing element " + child_path + ": " + output_error_text(out.get()));
    }
}

void list_children(GsfInfile* storage, const std::string& path, std::vector<ElementInfo>& list) {
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(storage, i);
        const std::string child_path = join(path, name ? name : "");
        InputPtr child(gsf_infile_child_by_index(storage, i));
        if (!name || !child) throw CompoundError("element " + child_path + " cannot be read");
        const bool storage_child = is_storage(child.get());
        list.push_back({child_path, storage_child,
                        storage_child ? 0 : static_cast<std::uint64_t>(gsf_input_size(child.get()))});
        if (storage_child) list_children(GSF_INFILE(child.get()), child_path, list);
    }
}

bool by_path(const ElementInfo& a, const ElementInfo& b) { return a.path < b.path; }

} // namespace

std::vector<ElementInfo> write_without(GsfInfile* root, const RemovalPlan& plan, GsfOutput* sink,
                                       unsigned big_block_size, unsigned small_block_size) {
    OutfilePtr out(gsf_outfile_msole_new_full(sink, big_block_size, small_block_size));
    if (!out) throw CompoundError("the new compound file cannot be started");
    copy_class_id(GSF_INPUT(root), out.get());

    std::vector<ElementInfo> written;
    try {
        copy_children(root, out.get(), "", nullptr, &plan.drop, written);
    } catch (...) {
        // Closing writes the directory; errors are beside the point now.
        gsf_output_close(GSF_OUTPUT(out.get()));
        throw;
    }
    if (!gsf_output_close(GSF_OUTPUT(out.get())) || gsf_output_error(GSF_OUTPUT(out.get())) ||
        gsf_output_error(sink))
        throw CompoundError("writing the new file: " + output_error_text(gsf_output_error(sink) ? sink
                                                                               : GSF_OUTPUT(out.get())));
    std::sort(written.begin(), written.end(), by_path);
    return written;
}

std::vector<ElementInfo> list_elements(GsfInfile* root) {
    std::vector<ElementInfo> list;
    list_children(root, "", list);
    std::sort(list.begin(), list.end(), by_path);
    return list;
}

} // namespace cleaner
