#pragma once
// 2 MiB pages for the malloc heaps of the solver's threads.
//
// A first touch of a 4 KiB page costs a page fault, and on some virtual
// machines a fault costs tens of microseconds: a run that fills some
// megabytes of vectors, strings and tables spends more in faults than in
// writing them. Here the heap a thread's small and middle-sized
// allocations come from is made in one stretch and, where the process chose
// huge pages by their cost (common/page_supply.h), marked for transparent
// huge pages (advice only: the kernel gives small pages where it cannot), so
// that such a thread faults once per 2 MiB.
namespace platform {

// Sets the process's malloc so that a thread's heap is made in one long
// stretch and blocks up to 32 MiB come from the heap instead of mappings of
// their own. Call at the program's start, before any thread other than the
// main one is started.
void prepare_heaps_for_huge_pages();

// Marks the heap the calling thread allocates from for transparent huge
// pages (the whole anonymous mapping that holds it) once the process has
// chosen huge pages (common/page_supply.h): at once when it has, else when
// it does; never when it chooses small pages. Call at the start of a
// thread, after prepare_heaps_for_huge_pages.
void advise_huge_pages_for_thread_heap();

} // namespace platform
