// SPDX-License-Identifier: MIT
#include "platform/tthread.h"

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

    explicit Handoff(std::function<void()> job) : job(std::move(job)) {}

    std::function<void()> job;
    State progress = State::Pending;
    std::exception_ptr error;
};

TThread::TThread() = default;

TThread::~TThread()
{
    // Releasing a running thread would destroy what its body still uses.
    Q_ASSERT(!isRunning());
}

void TThread::launch()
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
    std::lock_guard lock(m_handoffMutex);
    m_stopFlag.store(true);
    if (m_pending && m_pending->progress == Handoff::State::Pending) {
        m_pending->progress = Handoff::State::Dropped;
        m_handoffDone.notify_all();
    }
}

void TThread::setIdlePriority()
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
        std::lock_guard lock(m_handoffMutex);
        if (m_stopFlag.load())
            return;
        m_pending = handoff;
    }
    // The thread object lives on the GUI thread, so the job is queued there; if the object
    // is gone before the GUI thread gets to it, Qt discards the call.
    QMetaObject::invokeMethod(
        this, [this, handoff] { runHandoff(handoff); }, Qt::QueuedConnection);

    std::unique_lock lock(m_handoffMutex);
    m_handoffDone.wait(lock, [&] {
        return handoff->progress == Handoff::State::Done ||
               handoff->progress == Handoff::State::Dropped;
    });
    m_pending.reset();
    if (handoff->error)
        std::rethrow_exception(handoff->error);
}

void TThread::runHandoff(const std::shared_ptr<Handoff> &handoff)
{
    {
        std::lock_guard lock(m_handoffMutex);
        if (handoff->progress != Handoff::State::Pending)
            return;
        handoff->progress = Handoff::State::Running;
    }
    std::exception_ptr error;
    try {
        handoff->job();
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(m_handoffMutex);
    handoff->error = error;
    handoff->progress = Handoff::State::Done;
    m_handoffDone.notify_all();
}
