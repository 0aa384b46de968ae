// The worker pool: every index of a job runs once, on the participants the
// job was given, also with several callers at once, and callers waiting for
// the pool take it in the order they asked, also against a thread that runs
// one job after another. Background jobs: each job alive at once runs on a
// thread of its own, the threads are kept from job to job, and what a job
// runs first runs before its tasks without waiting for the pool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/worker_pool.h"

using namespace common;

namespace {

struct JobCase {
    int count, threads;
};

TEST(WorkerPool, EveryIndexRunsOnceOnTheParticipantsGiven) {
    for (const JobCase c : {JobCase{0, 4}, JobCase{1, 4}, JobCase{5, 1}, JobCase{7, 4}, JobCase{1000, 3}}) {
        SCOPED_TRACE(testing::Message() << c.count << " tasks on " << c.threads << " threads");
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.count));
        std::atomic<int> bad_participant{0};
        parallel_for(c.count, c.threads, [&](int i, int participant) {
            runs[static_cast<std::size_t>(i)].fetch_add(1);
            if (participant < 0 || participant >= c.threads) bad_participant.fetch_add(1);
        });
        for (int i = 0; i < c.count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
        EXPECT_EQ(bad_participant.load(), 0);
    }
}

TEST(WorkerPool, JobsFromSeveralCallersEachRunEveryIndexOnce) {
    // Four threads call the pool at once, job after job, with counts below,
    // at and above the participants; two of them from background jobs, as
    // the element passes do. A worker that comes late to a job it was
    // called into must run nothing of it, nor of a later job it may not
    // join: each index runs once, on a participant of its own job.
    struct Caller {
        std::vector<int> counts, threads;
    };
    const std::vector<Caller> callers = {
        {{2, 3, 16, 1, 40}, {4, 4, 4, 4, 2}},
        {{5, 2, 9, 128, 4}, {3, 8, 2, 4, 4}},
        {{7, 1, 3, 64, 2}, {2, 4, 8, 3, 2}},
        {{33, 4, 2, 6, 100}, {8, 4, 2, 4, 3}},
    };
    constexpr int rounds = 150;
    std::atomic<int> wrong{0};
    const auto calls = [&](const Caller& c) {
        for (int round = 0; round < rounds; ++round)
            for (std::size_t j = 0; j < c.counts.size(); ++j) {
                const int count = c.counts[j], threads = c.threads[j];
                std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
                parallel_for(count, threads, [&](int i, int participant) {
                    runs[static_cast<std::size_t>(i)].fetch_add(1);
                    if (participant < 0 || participant >= threads) wrong.fetch_add(1);
                });
                for (const auto& r : runs)
                    if (r.load() != 1) wrong.fetch_add(1);
            }
    };
    {
        BackgroundFor first(1, 1, [&](int, int) { calls(callers[0]); });
        BackgroundFor second(1, 1, [&](int, int) { calls(callers[1]); });
        std::thread third([&] { calls(callers[2]); });
        calls(callers[3]);
        third.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pool_callers_waiting(), 0);
}

void wait_until(const std::function<bool()>& ready) {
    while (!ready()) std::this_thread::yield();
}

TEST(WorkerPool, ACallerWaitingForThePoolGoesBeforeTheNextJobOfABusyThread) {
    // A thread runs ten jobs one after another; while its first job runs,
    // two other callers ask for the pool in turn. They run next, in the
    // order they asked, before its second job: the busy thread cannot take
    // the pool again ahead of them.
    std::mutex m;
    std::vector<char> order;
    const auto note = [&](char who) {
        std::lock_guard lock(m);
        order.push_back(who);
    };
    std::atomic<bool> first_running{false}, release{false};
    std::thread busy([&] {
        for (int job = 0; job < 10; ++job)
            parallel_for(2, 2, [&](int i, int) {
                if (job == 0) {
                    first_running = true;
                    wait_until([&] { return release.load(); });
                }
                if (i == 0) note('h');
            });
    });
    wait_until([&] { return first_running.load(); });
    const auto caller = [&](char who) {
        return std::thread([&, who] { parallel_for(2, 2, [&](int i, int) { if (i == 0) note(who); }); });
    };
    std::thread a = caller('a');
    wait_until([] { return pool_callers_waiting() == 1; });
    std::thread b = caller('b');
    wait_until([] { return pool_callers_waiting() == 2; });
    release = true;
    busy.join();
    a.join();
    b.join();
    const std::vector<char> expected = {'h', 'a', 'b', 'h', 'h', 'h', 'h', 'h', 'h', 'h', 'h', 'h'};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(pool_callers_waiting(), 0);
}

TEST(BackgroundJobs, JobsAliveAtOnceRunSideBySideAndTheirThreadsAreKept) {
    // The first job cannot end before the second has run: a single thread
    // taking the jobs in turn would never finish them. Both run away from
    // the caller, and every index of each runs once.
    std::atomic<bool> second_ran{false};
    std::vector<std::atomic<int>> runs(6);
    std::atomic<int> on_caller{0};
    const auto caller = std::this_thread::get_id();
    {
        BackgroundFor first(1, 1, [&](int, int) {
            if (std::this_thread::get_id() == caller) on_caller.fetch_add(1);
            wait_until([&] { return second_ran.load(); });
            runs[0].fetch_add(1);
        });
        BackgroundFor second(5, 2, [&](int i, int) {
            runs[static_cast<std::size_t>(i + 1)].fetch_add(1);
            second_ran = true;
        });
        second.wait();
        second.wait();  // a second wait returns at once
    }
    for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(on_caller.load(), 0);
    // Jobs one after another (as an element pass starts one per block) are
    // run by threads kept from the jobs before (the system's thread numbers:
    // a new thread would have a new one).
    std::set<pid_t> threads;
    for (int job = 0; job < 20; ++job) {
        pid_t ran_on = 0;
        BackgroundFor one(1, 1, [&](int, int) { ran_on = gettid(); });
        one.wait();
        threads.insert(ran_on);
    }
    EXPECT_LE(threads.size(), 2u);
    EXPECT_EQ(threads.count(gettid()), 0u);
}

// What a background job runs first: on the job's thread, once, before any
// of its tasks, even while the pool is busy with another caller's job.
std::atomic<int> first_runs{0};
std::atomic<pid_t> first_thread{0};
std::atomic<bool> pool_held{false};

TEST(BackgroundJobs, WhatRunsFirstRunsOnceOnTheJobsThreadBeforeItsTasks) {
    std::atomic<int> early{0}, tasks{0};
    std::atomic<pid_t> task_thread{0};
    // Another caller holds the pool until the job's first piece has run:
    // the first piece may not wait for the pool's turn.
    std::thread holder([&] {
        parallel_for(2, 2, [&](int i, int) {
            if (i == 0) {
                pool_held = true;
                wait_until([&] { return first_runs.load() > 0; });
            }
        });
    });
    wait_until([] { return pool_held.load(); });
    {
        BackgroundFor job(
            4, 1,
            [&](int, int) {
                if (first_runs.load() != 1) early.fetch_add(1);
                tasks.fetch_add(1);
                task_thread = gettid();
            },
            [] {
                first_runs.fetch_add(1);
                first_thread = gettid();
            });
        job.wait();
    }
    holder.join();
    EXPECT_EQ(first_runs.load(), 1);
    EXPECT_EQ(tasks.load(), 4);
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(first_thread.load(), task_thread.load());
    EXPECT_NE(first_thread.load(), gettid());
}

} // namespace
