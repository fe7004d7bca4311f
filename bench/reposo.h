// The core's CPU as the benchmarks that run it on their own thread read it, and the wait for
// the work a write schedules: what the core does after an action until it is idle again.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <ctime>

// The CPU time of this thread, in ms: the core of these benchmarks runs on it alone.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop for `ms` (live queries wait at most 30 ms; the fake backend answers on
// the next turn) and answers the CPU it took.
inline double asentar(int ms = 120)
{
    const double antes = cpuMs();
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
    return cpuMs() - antes;
}
