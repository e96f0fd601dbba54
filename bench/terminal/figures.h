// SPDX-License-Identifier: MIT
// What the terminal's benchmarks print: one line "name value unit" per figure, which
// bench/run-all.sh collects and compares with the targets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <fstream>
#include <time.h>
#include <unistd.h>
#include <vector>

inline void printFigure(const std::string &name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name.c_str(), value, unit);
    std::fflush(stdout);
}

// The nearest-rank percentile: the smallest sample with at least share (0 to 1) of all
// samples at or below it.
inline double percentile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return NAN;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(std::ceil(share * samples.size()));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// The process's resident memory in megabytes.
inline double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0) / 1024.0;
}

// The processor time the process has taken, in seconds.
inline double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}
