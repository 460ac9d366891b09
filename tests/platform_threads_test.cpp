// The platform layer's threads, lock and condition, the same cases on every
// system that has them (POSIX here, Windows under wine): what the pipeline
// counts on when it hands files to its workers and frees what they used.
//
// No case waits for a time. Each one that a fault could make hang or race
// holds its threads in handshakes under the layer's own lock, so a correct
// layer passes however the threads are scheduled, and the build under
// ThreadSanitizer sees any access that the layer failed to order.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

// The state that a case's threads share; every field but the one a case
// reads after a join is read and written under lock.
struct shared_state {
    platform_mutex* lock;
    platform_condition* changed;
    int turn;       // whose move it is in a handshake
    int count;      // what the threads add up
    int waiting;    // threads that wait for the gate
    int gate_open;
    int slot;       // a value handed over, 0 when the slot is empty
    int taken_sum;
    int finished;   // written without the lock, read after the join
};

void wait_until_turn(shared_state* state, int whose)
{
    while (state->turn != whose)
        condition_wait(state->changed, state->lock);
}

// Two threads pass the turn back and forth this many times; each pass
// needs the other thread to have run, so the body that does them cannot
// return before the other has run as often.
constexpr int handovers = 2000;

void pass_turns(shared_state* state, int self, int other)
{
    mutex_lock(state->lock);
    for (int i = 0; i < handovers; i++) {
        wait_until_turn(state, self);
        state->turn = other;
        condition_wake_all(state->changed);
    }
    mutex_unlock(state->lock);
}

void partner_body(void* argument)
{
    pass_turns(static_cast<shared_state*>(argument), 2, 1);
}

void handover_body(void* argument)
{
    auto* state = static_cast<shared_state*>(argument);
    pass_turns(state, 1, 2);
    state->finished = 1;
}

// thread_join must not return before the body has: the body's last act,
// after thousands of handovers with a second thread, is a plain write that
// the main thread reads as soon as the join returns. A join that does not
// wait reads it unwritten (and ThreadSanitizer reports the race).
void join_waits_for_the_body(shared_state* state)
{
    state->turn = 1;
    platform_thread* partner = thread_start(partner_body, state);
    ASSERT_NE(partner, nullptr);
    platform_thread* body = thread_start(handover_body, state);
    ASSERT_NE(body, nullptr);
    thread_join(body);
    EXPECT_EQ(state->finished, 1) << "thread_join returned before the body did";
    thread_join(partner);
    EXPECT_EQ(state->turn, 1);
}

constexpr int adders = 4;
constexpr int additions = 20000;

void adder_body(void* argument)
{
    auto* state = static_cast<shared_state*>(argument);
    for (int i = 0; i < additions; i++) {
        mutex_lock(state->lock);
        const int seen = state->count;
        state->count = seen + 1;
        mutex_unlock(state->lock);
    }
}

// The lock keeps the threads out of one another's read and write: no
// addition is lost. Each thread starts its body with its own argument.
void lock_excludes(shared_state* state)
{
    platform_thread* threads[adders];
    for (auto& thread : threads) {
        thread = thread_start(adder_body, state);
        ASSERT_NE(thread, nullptr);
    }
    for (auto* thread : threads)
        thread_join(thread);
    EXPECT_EQ(state->count, adders * additions);
}

constexpr int handed_values = 500;

void taker_body(void* argument)
{
    auto* state = static_cast<shared_state*>(argument);
    mutex_lock(state->lock);
    for (int taken = 0; taken < handed_values; taken++) {
        while (state->slot == 0)
            condition_wait(state->changed, state->lock);
        state->taken_sum += state->slot;
        state->slot = 0;
        condition_wake_one(state->changed);
    }
    mutex_unlock(state->lock);
}

// A wait returns holding the lock, after a wake that followed a change, and
// wake_one reaches the one thread that waits: values handed one at a time
// through a slot all arrive, none twice.
void wake_one_hands_over(shared_state* state)
{
    platform_thread* taker = thread_start(taker_body, state);
    ASSERT_NE(taker, nullptr);
    mutex_lock(state->lock);
    for (int value = 1; value <= handed_values; value++) {
        while (state->slot != 0)
            condition_wait(state->changed, state->lock);
        state->slot = value;
        condition_wake_one(state->changed);
    }
    mutex_unlock(state->lock);
    thread_join(taker);
    EXPECT_EQ(state->taken_sum, handed_values * (handed_values + 1) / 2);
    EXPECT_EQ(state->slot, 0);
}

constexpr int gate_waiters = 5;

void gate_body(void* argument)
{
    auto* state = static_cast<shared_state*>(argument);
    mutex_lock(state->lock);
    state->waiting++;
    condition_wake_all(state->changed);
    while (!state->gate_open)
        condition_wait(state->changed, state->lock);
    state->count++;
    mutex_unlock(state->lock);
}

// One wake_all reaches every thread that waits: all of them wait before
// the gate opens, and each one passes it. A wake_all that woke only one
// would leave the joins waiting for ever (the test's time limit ends it).
void wake_all_wakes_every_waiter(shared_state* state)
{
    platform_thread* threads[gate_waiters];
    for (auto& thread : threads) {
        thread = thread_start(gate_body, state);
        ASSERT_NE(thread, nullptr);
    }
    mutex_lock(state->lock);
    while (state->waiting < gate_waiters)
        condition_wait(state->changed, state->lock);
    state->gate_open = 1;
    condition_wake_all(state->changed);
    mutex_unlock(state->lock);
    for (auto* thread : threads)
        thread_join(thread);
    EXPECT_EQ(state->count, gate_waiters);
}

const struct {
    const char* name;
    void (*check)(shared_state*);
} cases[] = {
    {"thread_join waits for the body to return", join_waits_for_the_body},
    {"the lock keeps threads out of each other's updates", lock_excludes},
    {"wait and wake_one hand values over one at a time", wake_one_hands_over},
    {"one wake_all wakes every waiting thread", wake_all_wakes_every_waiter},
};

TEST(PlatformThreads, StartJoinLockWaitAndWake)
{
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        shared_state state{};
        state.lock = mutex_create();
        state.changed = condition_create();
        ASSERT_NE(state.lock, nullptr);
        ASSERT_NE(state.changed, nullptr);
        row.check(&state);
        condition_destroy(state.changed);
        mutex_destroy(state.lock);
    }
}

}  // namespace
