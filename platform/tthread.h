// SPDX-License-Identifier: MIT
// A worker thread with a stop flag and a synchronous hand-off to the GUI thread: the
// worker gives the GUI thread a job, waits until it has run, and never touches a widget.
#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class TThread : public QThread
{
public:
    TThread();
    // The thread must have ended (WaitFor) before it is released.
    ~TThread() override;

    // The stop request: returns at once. From now on no hand-off runs; one that is
    // pending is dropped and its waiting thread resumes.
    void Terminate();
    bool terminated() const { return m_stopFlag.load(); }
    void WaitFor() { wait(); }
    // The lowest priority the platform gives a thread (SCHED_IDLE on Linux).
    void setIdlePriority();

protected:
    // Starts the thread body; called at the end of the most derived constructor, so the
    // thread runs as soon as it exists.
    void launch();
    virtual void Execute() = 0;
    // Runs job on the GUI thread and returns once it has run; returns at once when the job
    // was dropped by the stop request. An exception thrown by the job is rethrown here.
    void Synchronize(std::function<void()> job);

private:
    struct Handoff;

    void run() final;
    void runHandoff(const std::shared_ptr<Handoff> &handoff);

    std::atomic<bool> m_stopFlag{false};
    std::mutex m_handoffMutex;
    std::condition_variable m_handoffDone;
    std::shared_ptr<Handoff> m_pending;
};
