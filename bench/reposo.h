// The core's CPU as the benchmarks that run it on their own thread read it, and the wait for
// the work a write schedules: what the core does after an action until it is idle again.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <ctime>

// The CPU time of this thread, in ms: the core of these benchmarks runs on it alone.
inline double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The CPU time of every thread of this process, in ms (a backend run as a child counts apart).
inline double cpuProcesoMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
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
