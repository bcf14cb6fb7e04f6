/*
 * Runs BaseThread through a small Worker whose body each test supplies, then checks the event that
 * waits are built from. The tests follow a worker through its life: idle, started, aborted or
 * ended by itself, waited for, and started again. A worker that is not running counts as
 * signalled, so Wait returns at once. Bodies run on another thread and capture the test's locals
 * by reference, so a test has to see the body end before it returns.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "Common/Threading/BaseThread.h"
#include "Tests/Support/Log.h"
#include "Tests/Support/Wait.h"

namespace {

class Worker final : public BaseThread {
public:
    explicit Worker(std::function<void(Worker&)> body) : BaseThread("worker"), m_body(std::move(body)) {}
    // Stopping has to happen here and not in the base destructor: by then m_body would be
    // destroyed and svc could no longer be reached as an override.
    ~Worker() override { StopThread(); }
    using BaseThread::WaitForAbort;

private:
    void svc() override {
        const auto body = m_body;  // A copy, as the body may destroy the worker.
        body(*this);
    }

    std::function<void(Worker&)> m_body;
};

TEST(Worker, RunsUntilItIsAborted) {
    Worker worker([](Worker& self) { self.WaitForAbort(INFINITE); });
    // Abort answers whether there was a run to abort, so it is false before the first start and
    // again after the end.
    EXPECT_FALSE(worker.Abort());
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_SIGNALLED);

    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(worker.Start());
        EXPECT_FALSE(worker.Start());
        EXPECT_EQ(worker.Wait(5), WAIT_TIMEOUT);
        EXPECT_TRUE(worker.Abort());
        EXPECT_EQ(worker.Wait(INFINITE), WAIT_SIGNALLED);
        EXPECT_FALSE(worker.Abort());
    }
}

TEST(Worker, ABodyThatEndsAtOnceCanBeStartedAgainWithoutAWait) {
    int runs = 0;
    Worker worker([&](Worker&) { ++runs; });
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(worker.Start());
        // Polls instead of calling Wait, so the next Start meets a thread that has ended but that
        // nobody has waited for.
        ASSERT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
    }
    EXPECT_EQ(runs, 100);
}

TEST(Worker, IsStoppedBeforeItsMembersGo) {
    auto member = std::make_shared<int>();
    // Taken before the move below, and weak, so that watching adds no owner to the count.
    const std::weak_ptr watched = member;
    long ownersAtTheEnd = 0;
    {
        Worker worker([&, member = std::move(member)](Worker& self) {
            self.WaitForAbort(INFINITE);
            ownersAtTheEnd = watched.use_count();
        });
        worker.Start();
    }
    EXPECT_EQ(ownersAtTheEnd, 2) << "the worker's copy, and the running body's";
}

TEST(Worker, MayStopAndDestroyItselfFromItsBody) {
    std::atomic<bool> gone = false;
    std::unique_ptr<Worker> worker;
    worker = std::make_unique<Worker>([&](Worker& self) {
        // A worker that waited for itself would never return, so the call gives up even with
        // INFINITE.
        EXPECT_EQ(self.Wait(INFINITE), WAIT_TIMEOUT);
        worker.reset();
        gone = true;
    });
    worker->Start();
    EXPECT_TRUE(WaitUntil([&] { return gone.load(); }));
}

TEST(Worker, KeepsAnExceptionFromTheHost) {
    const LogWatch log;
    Worker worker([](Worker&) { throw std::runtime_error("out of luck"); });
    worker.Start();
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_SIGNALLED);
    EXPECT_TRUE(log.Has("exception in worker: out of luck"));
}

TEST(Worker, StaysIdleWhenNoThreadCanBeCreated) {
    pthread_attr_t usual, impossible;
    pthread_getattr_default_np(&usual);
    pthread_attr_init(&impossible);
    // No address space holds a stack of 2^60 bytes, so creating a thread with these defaults
    // fails. They apply to the whole process and are put back before anything is checked.
    pthread_attr_setstacksize(&impossible, size_t{1} << 60);

    Worker worker([](Worker&) {});
    pthread_setattr_default_np(&impossible);
    const bool started = worker.Start();
    pthread_setattr_default_np(&usual);
    EXPECT_FALSE(started);
    EXPECT_EQ(worker.Wait(INFINITE), WAIT_SIGNALLED);
    EXPECT_TRUE(worker.Start());
}

TEST(Event, ResetsItselfOnlyIfItIsMadeTo) {
    posix_event automatic;
    SyncEvent manual(SyncEvent::kManualReset);
    for (SyncEvent* event : {&automatic, &manual}) {
        EXPECT_EQ(event->Wait(1), WAIT_TIMEOUT);
        const std::jthread setter([event] { event->Set(); });
        EXPECT_EQ(event->Wait(INFINITE), WAIT_SIGNALLED);
    }
    // The wait in the loop used up the automatic event's signal, while the manual one stays set
    // until Reset.
    EXPECT_EQ(automatic.Wait(0), WAIT_TIMEOUT);
    EXPECT_EQ(manual.Wait(0), WAIT_SIGNALLED);
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
}

}  // namespace
