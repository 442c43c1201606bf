/*
 * Checks sys::channel through what its calls return: values sent on a Sender come out of the
 * Receiver in order, Disconnected comes only after every Sender copy is gone and the queue is
 * drained, and a send fails once the Receiver is gone. The tests move and copy senders across
 * scopes and threads, then read the status and value of each receive; the last one runs producer
 * threads against a single receiving loop.
 */
#include "sys/channel.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sys::RecvStatus;

// Takes exactly one value with try_recv; the ASSERTs end this helper before the dereference when
// no value came, so a wrong status never reads an empty optional.
template <class T>
void expect_value(sys::Receiver<T>& rx, const T& v) {
    auto r = rx.try_recv();
    ASSERT_EQ(r.status, RecvStatus::Value);
    ASSERT_TRUE(r.value.has_value());
    EXPECT_EQ(*r.value, v);
}

// Losing the last sender does not discard the queue: 1, 2 and 3 still come out in send order, and
// only then do try_recv, recv_for and recv all return Disconnected instead of waiting.
TEST(SysChannel, ValuesSentBeforeTheLastSenderLeftAreStillReceived) {
    auto [tx, rx] = sys::channel<int>();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    {
        sys::Sender<int> gone = std::move(tx);
        EXPECT_FALSE(tx.send(99));  // a moved-from sender sends nothing
        EXPECT_TRUE(gone.send(3));
    }
    expect_value(rx, 1);
    expect_value(rx, 2);
    expect_value(rx, 3);
    auto end = rx.try_recv();
    EXPECT_EQ(end.status, RecvStatus::Disconnected);
    EXPECT_FALSE(end.value.has_value());
    EXPECT_EQ(rx.recv_for(1ms).status, RecvStatus::Disconnected);
    EXPECT_EQ(rx.recv().status, RecvStatus::Disconnected);

    // Values that can only be moved travel too.
    auto [utx, urx] = sys::channel<std::unique_ptr<int>>();
    EXPECT_TRUE(utx.send(std::make_unique<int>(4)));
    auto u = urx.recv_for(1ms);
    ASSERT_EQ(u.status, RecvStatus::Value);
    ASSERT_TRUE(*u.value);
    EXPECT_EQ(**u.value, 4);
}

// Three senders are alive here at once: tx, the heap copy and assigned. Dropping tx and the copy
// still leaves assigned, so the receiver reports Empty until that one goes too.
TEST(SysChannel, DisconnectedOnlyWhenEveryCopyIsGone) {
    auto [tx, rx] = sys::channel<int>();
    auto copy = std::make_unique<sys::Sender<int>>(tx);
    sys::Sender<int> assigned = tx;
    assigned = *copy;  // copy-assignment keeps the count right
    {
        sys::Sender<int> drop = std::move(tx);
    }
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    copy.reset();
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    EXPECT_TRUE(assigned.send(7));
    assigned = sys::Sender<int>(std::move(assigned));  // self-sourced move must not drop it
    expect_value(rx, 7);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    { sys::Sender<int> last = std::move(assigned); }
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);
}

// The weak_ptrs show whether a shared_ptr value still has an owner: both the value queued before
// the receiver left and the value refused afterwards must be released.
TEST(SysChannel, SendFailsOnceTheReceiverIsGoneAndQueuedValuesAreFreed) {
    auto [tx, rx] = sys::channel<std::shared_ptr<int>>();
    auto kept = std::make_shared<int>(5);
    std::weak_ptr<int> watch = kept;
    EXPECT_TRUE(tx.send(std::move(kept)));
    {
        sys::Receiver<std::shared_ptr<int>> gone = std::move(rx);
        EXPECT_EQ(rx.try_recv().status, RecvStatus::Disconnected);  // moved-from
    }
    EXPECT_TRUE(watch.expired());  // the queued value died with the receiver
    auto late = std::make_shared<int>(6);
    std::weak_ptr<int> watch_late = late;
    EXPECT_FALSE(tx.send(std::move(late)));
    EXPECT_TRUE(watch_late.expired());  // a refused value is not kept anywhere
    sys::Sender<std::shared_ptr<int>> copy = tx;
    EXPECT_FALSE(copy.send(nullptr));
}

TEST(SysChannel, WaitingReceiveWakesForAValueOrTheLastSender) {
    {
        auto [tx, rx] = sys::channel<int>();
        EXPECT_EQ(rx.recv_for(20ms).status, RecvStatus::Empty);  // times out
        auto t = sys::spawn_thread("late-sender", [tx = std::move(tx)] {
            std::this_thread::sleep_for(20ms);
            tx.send(11);
        });
        ASSERT_TRUE(t.ok());
        auto r = rx.recv();
        ASSERT_EQ(r.status, RecvStatus::Value);
        EXPECT_EQ(*r.value, 11);
        EXPECT_EQ(rx.recv_for(10s).status, RecvStatus::Disconnected);
    }
    {
        auto [tx, rx] = sys::channel<int>();
        // mutable lets the body move the captured sender into a local, so the last sender ends
        // when the body returns rather than whenever the thread drops its closure; recv has to
        // wake for that.
        auto t = sys::spawn_thread("quitter", [tx = std::move(tx)]() mutable {
            std::this_thread::sleep_for(20ms);
            sys::Sender<int> drop = std::move(tx);
        });
        ASSERT_TRUE(t.ok());
        EXPECT_EQ(rx.recv().status, RecvStatus::Disconnected);  // must be woken, not left waiting
    }
}

TEST(SysChannel, ManyProducersLoseNothingAndKeepEachOnesOrder) {
    constexpr int kProducers = 8, kEach = 5000;
    struct Msg {
        int producer;
        int seq;
    };
    auto [tx, rx] = sys::channel<Msg>();
    std::vector<sys::Thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        // Each producer captures its own copy of tx. Once the original is dropped below,
        // Disconnected can only come after every producer thread has released its copy.
        auto r = sys::spawn_thread("producer", [p, tx] {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send(Msg{p, i}));
        });
        ASSERT_TRUE(r.ok());
        threads.push_back(std::move(r.thread));
    }
    { sys::Sender<Msg> original = std::move(tx); }  // only the producers' copies remain

    // next[p] is the sequence number expected next from producer p: messages from different
    // producers may interleave, but each producer's must arrive as 0, 1, 2 and so on.
    std::vector<int> next(kProducers, 0);
    int total = 0;
    for (;;) {
        auto r = rx.recv();
        if (r.status == RecvStatus::Disconnected) break;
        ASSERT_EQ(r.status, RecvStatus::Value);
        ASSERT_EQ(r.value->seq, next[r.value->producer]) << "producer " << r.value->producer;
        ++next[r.value->producer];
        ++total;
    }
    EXPECT_EQ(total, kProducers * kEach);
    for (auto& t : threads) t.join();
}

}  // namespace
