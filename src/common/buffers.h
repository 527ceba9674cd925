// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The large process-wide byte images and their capacities. Each is defined
// once by the subsystem that owns it (the catalogue image by the catalogue,
// the data buffer by the buffer code); they are zero-filled BSS, so pages
// nobody touches never become resident.
#include <cstddef>
#include <cstdint>

constexpr size_t deviceBuffSize = 4u << 20;  // catalogue image, 4 MiB
constexpr size_t UserBuffSize = 512u << 20;  // data buffer, 512 MiB
constexpr size_t scratchBuffSize = 2u << 20; // user_buff, user2_buff

extern uint8_t device_buff[deviceBuffSize]; // defined in catalogue/
extern uint8_t UserBuff[UserBuffSize];      // defined in buffer/
extern uint8_t user_buff[scratchBuffSize];
extern uint8_t user2_buff[scratchBuffSize];

// Copies between the images and the scratch buffers. A range that would leave
// either buffer is refused (false) and nothing is copied.
bool copy_data(uint32_t offset, uint32_t len);   // device_buff -> user_buff
bool paste_data(uint32_t offset, uint32_t len);  // user_buff -> device_buff
bool copy_data1(uint32_t offset, uint32_t len);  // UserBuff -> user2_buff
bool paste_data1(uint32_t offset, uint32_t len); // user2_buff -> UserBuff
bool copy_data2(uint32_t offset, uint32_t len);
bool paste_data2(uint32_t offset, uint32_t len);
