#include "common/page_supply.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace common {
namespace {

constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
constexpr std::size_t SMALL_PAGE = 4096;
// The most huge pages a measurement touches: the first few a process gets
// may be blocks that were freed moments ago, cheap in any state. Where huge
// pages are cheap these cost a few milliseconds and go back to the system
// for the run to take again; where they are costly the first costly one
// ends the measurement.
constexpr std::size_t HUGE_PAGES_PROBED = 8;
// Small pages touched in each of the two small-page probes (a quarter of a
// huge page: a small fault may cost tens of microseconds).
constexpr std::size_t SMALL_PAGES_PROBED = 128;
// How many times cheaper than 512 small pages each probed huge page must
// be. The small pages' cost holds for the whole run; the huge pages' may
// not: a run takes hundreds, and once the blocks freed moments ago are
// used up, each further one may be supplied anew at a hundred times the
// cost. Where both are cheap (a fraction of a millisecond per 2 MiB, about
// two to one) the gain of huge pages is small and the risk large; where
// small faults are slow, huge pages win by tens of times.
constexpr double HUGE_PAGE_ADVANTAGE = 4.0;

// An anonymous mapping of `pages` huge pages that starts on a huge-page
// boundary (one more is mapped to cut the start from); unmapped when it
// goes.
class ProbeMapping {
public:
    explicit ProbeMapping(std::size_t pages) : length_((pages + 1) * HUGE_PAGE) {
        raw_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw_ == MAP_FAILED) raw_ = nullptr;
    }
    ~ProbeMapping() {
        if (raw_) ::munmap(raw_, length_);
    }
    ProbeMapping(const ProbeMapping&) = delete;
    ProbeMapping& operator=(const ProbeMapping&) = delete;

    // The k-th whole huge page of the mapping (from 0); null when the
    // mapping failed.
    std::byte* page(std::size_t k) const noexcept {
        if (!raw_) return nullptr;
        const auto start = (reinterpret_cast<std::uintptr_t>(raw_) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        return reinterpret_cast<std::byte*>(start + k * HUGE_PAGE);
    }

private:
    void* raw_ = nullptr;
    std::size_t length_;
};

// Milliseconds of wall time to write one byte to every 4 KiB page of the
// `bytes` bytes at `p` (fresh memory: each write is a first touch, a fault
// per small page or one per huge page). Wall time, not the thread's CPU
// time: a virtual machine waiting for its host to supply memory is not
// running.
double first_touch_ms(std::byte* p, std::size_t bytes) noexcept {
    volatile std::byte* const v = p;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < bytes; i += SMALL_PAGE) v[i] = std::byte{1};
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The whole huge pages inside [data, data + bytes): where they start and
// their bytes (0 when there is none).
struct WholeHugePages {
    void* first = nullptr;
    std::size_t bytes = 0;
};
WholeHugePages whole_huge_pages(void* data, std::size_t bytes) noexcept {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + bytes) & ~(HUGE_PAGE - 1);
    if (!data || last <= first) return {};
    return {reinterpret_cast<void*>(first), last - first};
}

// The process's choice, made once, and the actions waiting for it.
struct Choice {
    std::mutex mutex;
    std::optional<PageSupply> made;
    std::vector<std::function<void()>> waiting;
};

Choice& choice() {
    static Choice c;
    return c;
}

} // namespace

PageSupply cheaper_page_supply(const PageTouchCosts& costs) noexcept {
    if (costs.huge_page_ms.empty()) return PageSupply::small_pages;
    const double worst = *std::max_element(costs.huge_page_ms.begin(), costs.huge_page_ms.end());
    return worst * HUGE_PAGE_ADVANTAGE < costs.small_pages_ms ? PageSupply::huge_pages : PageSupply::small_pages;
}

std::optional<PageSupply> forced_page_supply(std::string_view setting) noexcept {
    if (setting == "yes") return PageSupply::huge_pages;
    if (setting == "no") return PageSupply::small_pages;
    return std::nullopt;
}

void advise_page_supply(void* data, std::size_t bytes, PageSupply supply) noexcept {
    const WholeHugePages range = whole_huge_pages(data, bytes);
    if (range.bytes == 0) return;
    ::madvise(range.first, range.bytes, supply == PageSupply::huge_pages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

PageSupply measure_page_supply() {
    // Two small-page stretches (before and after) and the huge pages, each
    // in a mapping of its own so that no touch finds a page of another.
    const ProbeMapping small(2);
    const ProbeMapping huge(HUGE_PAGES_PROBED);
    if (!small.page(0) || !huge.page(0)) return PageSupply::small_pages;
    advise_page_supply(small.page(0), 2 * HUGE_PAGE, PageSupply::small_pages);
    advise_page_supply(huge.page(0), HUGE_PAGES_PROBED * HUGE_PAGE, PageSupply::huge_pages);

    // Small pages' costs scaled to the 512 of a huge page.
    constexpr double scale = static_cast<double>(HUGE_PAGE / SMALL_PAGE) / SMALL_PAGES_PROBED;
    const double small_before = scale * first_touch_ms(small.page(0), SMALL_PAGES_PROBED * SMALL_PAGE);
    std::vector<double> huge_ms;
    for (std::size_t k = 0; k < HUGE_PAGES_PROBED; ++k) {
        huge_ms.push_back(first_touch_ms(huge.page(k), HUGE_PAGE));
        if (huge_ms.back() * HUGE_PAGE_ADVANTAGE >= small_before) break;
    }
    const double small_after = scale * first_touch_ms(small.page(1), SMALL_PAGES_PROBED * SMALL_PAGE);
    return cheaper_page_supply({huge_ms, std::min(small_before, small_after)});
}

PageSupply chosen_page_supply() {
    Choice& c = choice();
    std::vector<std::function<void()>> ready;
    PageSupply supply{};
    {
        std::lock_guard lock(c.mutex);
        if (c.made) return *c.made;
        const char* const setting = std::getenv("TARNVALE_HUGE_PAGES");
        const auto forced = forced_page_supply(setting ? setting : "");
        supply = forced ? *forced : measure_page_supply();
        c.made = supply;
        ready.swap(c.waiting);
    }
    if (supply == PageSupply::huge_pages)
        for (const auto& action : ready) action();
    return supply;
}

void when_huge_pages_chosen(std::function<void()> action) {
    Choice& c = choice();
    {
        std::lock_guard lock(c.mutex);
        if (!c.made) {
            c.waiting.push_back(std::move(action));
            return;
        }
        if (*c.made != PageSupply::huge_pages) return;
    }
    action();
}

void advise_page_supply(void* data, std::size_t bytes) {
    if (whole_huge_pages(data, bytes).bytes == 0) return;
    advise_page_supply(data, bytes, chosen_page_supply());
}

} // namespace common
