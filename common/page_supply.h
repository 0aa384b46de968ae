#pragma once
// Which pages the program's large blocks of memory are supplied in: 2 MiB
// transparent huge pages or plain 4 KiB pages, chosen once per process by
// what a first touch of each costs on the machine it runs on.
//
// Neither is the cheaper everywhere. Where the system supplies a fresh huge
// page quickly, one fault per 2 MiB beats 512 faults of 4 KiB, and on some
// virtual machines a 4 KiB fault costs tens of microseconds. Where the host
// of a virtual machine takes the guest's free 2 MiB blocks back, every fresh
// huge page is supplied anew by the host, at tens of milliseconds each,
// while small pages come from memory the guest still holds, at a microsecond
// or two each: a run that asks for huge pages then spends several times its
// work in the system.
//
// The choice is made when the program first asks for large blocks (a run
// whose arrays all stay small never measures), or taken from the setting
// TARNVALE_HUGE_PAGES: "yes" or "no" forces it, anything else measures.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace common {

enum class PageSupply { small_pages, huge_pages };

// The first-touch costs the choice is made from, in milliseconds of wall
// time: of each fresh huge page probed (in the order touched; a probe stops
// at the first that costs more than the small pages), and of fresh small
// pages, per 512 of them (2 MiB; the smaller of two probes, one before and
// one after the huge pages, so that a probe the thread was preempted in
// counts less).
struct PageTouchCosts {
    std::span<const double> huge_page_ms;
    double small_pages_ms = 0;
};

// Huge pages when every huge page probed cost less than a quarter of 512
// small pages, small pages otherwise (also when no huge page was probed).
// A huge page supplied from memory the process or the system has just
// freed is cheap in either state of the machine: only one supplied anew
// tells the states apart, so a single costly one decides, and a clear
// margin is asked for because the probe may meet only freed ones.
PageSupply cheaper_page_supply(const PageTouchCosts& costs) noexcept;

// The forced choice a value of TARNVALE_HUGE_PAGES names ("yes" huge pages,
// "no" small pages); nothing for any other value (measure).
std::optional<PageSupply> forced_page_supply(std::string_view setting) noexcept;

// Touches fresh memory in both kinds of pages (up to 8 huge pages, twice
// 128 small ones) and returns the choice cheaper_page_supply makes from the
// costs. A few milliseconds; some tens where huge pages are costly.
PageSupply measure_page_supply();

// The process's choice: the setting's, or measured at the first call; the
// same for every later call, from any thread. Actions kept by
// when_huge_pages_chosen run when the choice is huge pages.
PageSupply chosen_page_supply();

// Runs `action` once the process's choice is huge pages: now when it was
// made so, kept until the choice otherwise (and dropped when it is small
// pages). For memory advised before anything asks for large blocks (a
// thread's heap at the thread's start), so that such a start measures
// nothing.
void when_huge_pages_chosen(std::function<void()> action);

// Asks for huge pages over the whole 2 MiB pages inside [data, data +
// bytes) when the process's choice is huge pages, and for small pages
// otherwise (so that a system that gives huge pages unasked, "always"
// mode, supplies small ones). Advice only; a block of less than one whole
// huge page is left alone and decides nothing.
void advise_page_supply(void* data, std::size_t bytes);

// The same with a given choice (for the choice itself and its tests).
void advise_page_supply(void* data, std::size_t bytes, PageSupply supply) noexcept;

} // namespace common
