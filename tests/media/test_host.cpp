/*
 * Keeps account of the memory and log lines that the media library takes from its host, and loads
 * that library. Alloc and AllocZero enter a block in live and Free removes it, so live shows what
 * is still held; freeing an unknown block throws. Allocation, logging and GetPorousMedia share one
 * lock.
 */
#include "tests/media/test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// Blocks still live go back to the system here, so leaks have to be counted before.
TestHost::~TestHost() {
    for (auto& [block, tag] : live) std::free(block);
}

int TestHost::live_blocks_with_tag(int tag) const {
    int n = 0;
    for (const auto& [block, t] : live) n += t == tag;
    return n;
}

std::string TestHost::log_text() const {
    std::string all;
    for (const auto& l : lines) all += l;
    return all;
}

// Formatting happens before the lock is taken; text beyond 4095 characters is cut.
void TestHost::Log(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    std::lock_guard guard(lock_);
    lines.emplace_back(buffer);
}

void TestHost::Free(void** cell) {
    if (!cell || !*cell) return;
    std::lock_guard guard(lock_);
    const auto it = live.find(*cell);
    if (it == live.end()) throw std::logic_error("media library freed a block the host did not give");
    std::free(*cell);
    live.erase(it);
    *cell = nullptr;
}

void* TestHost::Alloc(std::size_t bytes, int tag) {
    std::lock_guard guard(lock_);
    if (out_of_memory) return nullptr;
    // A request for 0 bytes still gets a block, so it is not mistaken for a failure.
    void* block = std::malloc(bytes ? bytes : 1);
    live[block] = tag;
    ++allocations;
    return block;
}

void* TestHost::AllocZero(std::size_t count, std::size_t size, int tag) {
    std::lock_guard guard(lock_);
    if (out_of_memory) return nullptr;
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    live[block] = tag;
    ++allocations;
    return block;
}

bool TestHost::GetPorousMedia(int cellId, int** ids, double** weights, int* count) {
    std::lock_guard guard(lock_);
    // The pointers handed out lead into this cell's own lists: asking for another cell leaves them
    // valid, asking again for the same cell rewrites them.
    auto& [idList, weightList] = porous_lists_[cellId];
    idList.clear();
    weightList.clear();
    if (const auto it = porous_of_cell.find(cellId); it != porous_of_cell.end())
        for (const auto& [id, w] : it->second) idList.push_back(id), weightList.push_back(w);
    *ids = idList.data();
    *weights = weightList.data();
    *count = static_cast<int>(idList.size());
    return true;
}

IHostObject* TestHost::FindObject(const char16_t* name) {
    const auto it = objects.find(name);
    return it == objects.end() ? nullptr : &it->second;
}

SubstraLibrary::SubstraLibrary() {
    library_ = platform::DynamicLibrary::load(std::string(TARNVALE_BIN_DIR) + "/libSubstra.so");
    if (!library_) throw std::runtime_error("cannot load libSubstra.so: " + platform::DynamicLibrary::last_error());
    create_media = library_->function<CreateCMediaPropAbstractFn>("CreateCMediaPropAbstract");
    create_medium = library_->function<CreateCMediumPropAbstractFn>("CreateCMediumPropAbstract");
    init_progress = library_->function<InitProgressAbstractFn>("InitProgressAbstract");
}
