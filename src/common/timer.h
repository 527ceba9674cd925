// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Interval timers on a steady clock (nanosecond counts). Two independent
// slots; Get_time_end may be called several times after one start.
#include <cstdint>

extern int64_t getTimeFeq, getTime1, getTime2;
extern int64_t getTimeFeq1, getTime11, getTime21;

void Get_time_start();
double Get_time_end();
void Get_time_start1();
double Get_time_end1();
