// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/timer.h"

#include <chrono>

static int64_t nowCount()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void Get_time_start()
{
    getTimeFeq = 1000000000;
    getTime1 = nowCount();
}

double Get_time_end()
{
    getTime2 = nowCount();
    return getTimeFeq ? double(getTime2 - getTime1) / double(getTimeFeq) : 0.0;
}

void Get_time_start1()
{
    getTimeFeq1 = 1000000000;
    getTime11 = nowCount();
}

double Get_time_end1()
{
    getTime21 = nowCount();
    return getTimeFeq1 ? double(getTime21 - getTime11) / double(getTimeFeq1) : 0.0;
}
