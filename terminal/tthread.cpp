// SPDX-License-Identifier: MIT
#include "terminal/tthread.h"

#include <stdexcept>

struct TThread::Handoff
{
    enum class State
    {
        Pending,
        Running,
        Done,
        Dropped
    };

    explicit Handoff(std::function<void()> job) : Job(std::move(job)) {}

    std::function<void()> Job;
    State Progress = State::Pending;
    std::exception_ptr Error;
};

TThread::TThread() = default;

TThread::~TThread()
{
    // Releasing a running thread would destroy what its body still uses.
    Q_ASSERT(!isRunning());
}

void TThread::Start()
{
    start();
    // QThread::start only warns when the thread cannot be created; a poller that never
    // runs must fail the start-up instead.
    if (!isRunning() && !isFinished())
        throw std::runtime_error("Thread creation error");
}

void TThread::Terminate()
{
    // Under the hand-off lock, so a hand-off made at this moment is either seen and
    // dropped here or sees the flag itself.
    std::lock_guard lock(HandoffMutex);
    StopFlag.store(true);
    if (Pending && Pending->Progress == Handoff::State::Pending) {
        Pending->Progress = Handoff::State::Dropped;
        HandoffDone.notify_all();
    }
}

void TThread::SetIdlePriority()
{
    setPriority(QThread::IdlePriority);
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        // An error inside the thread body ends the thread quietly: the window goes on
        // without it, and its shutdown finds the thread ended.
    }
}

void TThread::Synchronize(std::function<void()> job)
{
    auto handoff = std::make_shared<Handoff>(std::move(job));
    {
        std::lock_guard lock(HandoffMutex);
        if (StopFlag.load())
            return;
        Pending = handoff;
    }
    // The thread object lives on the GUI thread, so the job is queued there; if the object
    // is gone before the GUI thread gets to it, Qt discards the call.
    QMetaObject::invokeMethod(
        this, [this, handoff] { RunHandoff(handoff); }, Qt::QueuedConnection);

    std::unique_lock lock(HandoffMutex);
    HandoffDone.wait(lock, [&] {
        return handoff->Progress == Handoff::State::Done ||
               handoff->Progress == Handoff::State::Dropped;
    });
    Pending.reset();
    if (handoff->Error)
        std::rethrow_exception(handoff->Error);
}

void TThread::RunHandoff(const std::shared_ptr<Handoff> &handoff)
{
    {
        std::lock_guard lock(HandoffMutex);
        if (handoff->Progress != Handoff::State::Pending)
            return;
        handoff->Progress = Handoff::State::Running;
    }
    std::exception_ptr error;
    try {
        handoff->Job();
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(HandoffMutex);
    handoff->Error = error;
    handoff->Progress = Handoff::State::Done;
    HandoffDone.notify_all();
}
