// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Interval timers on a steady clock (nanosecond counts). Two independent
// slots; Get_time_end may be called several times after one start.
#include "session/session.h"

#include <cstdint>

#define getTimeFeq SESSION_VALUE(getTimeFeq_)
#define getTime1 SESSION_VALUE(getTime1_)
#define getTime2 SESSION_VALUE(getTime2_)
#define getTimeFeq1 SESSION_VALUE(getTimeFeq1_)
#define getTime11 SESSION_VALUE(getTime11_)
#define getTime21 SESSION_VALUE(getTime21_)

void Get_time_start();
double Get_time_end();
void Get_time_start1();
double Get_time_end1();
