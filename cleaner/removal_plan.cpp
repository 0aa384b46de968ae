// Which elements of a part or assembly file belong to the chosen products.
#include <optional>
#include <string_view>

#include "cleaner/compound_storage.h"

namespace cleaner {

namespace {

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Index of the child of `storage` named `name` (compared as the format
// compares names; an exact match first), or nullopt.
std::optional<int> find_child(GsfInfile* storage, std::string_view name) {
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(storage, i);
        if (child && child == name) return i;
    }
    for (int i = 0; i < n; ++i) {
        const char* child = gsf_infile_name_by_index(storage, i);
        if (child && same_element_name(child, name)) return i;
    }
    return std::nullopt;
}

// Marks the child named `name` of the sub-storage at root index `at` to go.
void mark_named(RemovalPlan& plan, GsfInfile* storage, int at, const std::string& storage_name,
                std::string_view name) {
    const auto index = find_child(storage, name);
    if (!index) return;  // not there: passed over
    if (!plan.drop[at].insert(*index).second) return;
    plan.removed.push_back(storage_name + "/" + gsf_infile_name_by_index(storage, *index));
}

// The root child named `name` when it is a storage: its index and the
// opened storage.
struct SubStorage {
    int index = -1;
    InfilePtr storage;
    std::string name;
};
std::optional<SubStorage> open_sub_storage(GsfInfile* root, std::string_view name) {
    const auto index = find_child(root, name);
    if (!index) return std::nullopt;
    InfilePtr storage = open_child_storage(root, *index);
    if (!storage) return std::nullopt;  // a stream of that name: not a storage
    return SubStorage{*index, std::move(storage), gsf_infile_name_by_index(root, *index)};
}

} // namespace

bool same_element_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

InfilePtr open_child_storage(GsfInfile* storage, int index) {
    InputPtr child(gsf_infile_child_by_index(storage, index));
    if (!child || !GSF_IS_INFILE(child.get())) return nullptr;
    if (gsf_infile_num_children(GSF_INFILE(child.get())) < 0) return nullptr;  // a stream
    return InfilePtr(GSF_INFILE(child.release()));
}

void CollectMotionLoadNames(GsfInfile* storage, std::vector<std::string>& names) {
    const int n = gsf_infile_num_children(storage);
    for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(storage, i);
        if (!name || std::string_view(name).find(kMotionLoadMark) == std::string_view::npos) continue;
        InputPtr child(gsf_infile_child_by_index(storage, i));
        const bool is_storage =
            child && GSF_IS_INFILE(child.get()) && gsf_infile_num_children(GSF_INFILE(child.get())) >= 0;
        // A stream that cannot be opened (damaged chain) is still a stream
        // by name; whether it is a storage is only known when it opens.
        if (!is_storage) names.emplace_back(name);
    }
}

RemovalPlan PlanRemovals(GsfInfile* root, const ProductChoice& choice) {
    RemovalPlan plan;
    if (choice.lumisk || choice.simulation || choice.flow) {
        if (auto store = open_sub_storage(root, kThirdPtyStore)) {
            if (choice.lumisk) mark_named(plan, store->storage.get(), store->index, store->name, kLumiskElement);
            if (choice.simulation)
                mark_named(plan, store->storage.get(), store->index, store->name, kSimulationElement);
            if (choice.flow) mark_named(plan, store->storage.get(), store->index, store->name, kFlowElement);
        }
    }
    if (choice.motion) {
        if (auto third = open_sub_storage(root, kThirdPty)) {
            // The load names are gathered before anything goes, as the
            // fixed names may be among them.
            std::vector<std::string> loads;
            CollectMotionLoadNames(third->storage.get(), loads);
            for (const char* fixed : kMotionElements)
                mark_named(plan, third->storage.get(), third->index, third->name, fixed);
            for (const auto& load : loads)
                mark_named(plan, third->storage.get(), third->index, third->name, load);
        }
    }
    // Nothing of a storage that holds nothing to remove is recorded.
    std::erase_if(plan.drop, [](const auto& entry) { return entry.second.empty(); });
    return plan;
}

} // namespace cleaner
