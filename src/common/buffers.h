// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The large byte images of a session and their capacities: the catalogue
// image, the data buffer and two scratch buffers. Each is an anonymous
// mapping made with the session, so pages nobody touches never become
// resident.
#include "session/session.h"

#include <cstddef>
#include <cstdint>

constexpr size_t deviceBuffSize = 4u << 20;  // catalogue image, 4 MiB
constexpr size_t UserBuffSize = 512u << 20;  // data buffer, 512 MiB
constexpr size_t scratchBuffSize = 2u << 20; // user_buff, user2_buff

#define device_buff SESSION_ARRAY(uint8_t, [deviceBuffSize], device_buff_)
#define UserBuff SESSION_ARRAY(uint8_t, [UserBuffSize], UserBuff_)
#define user_buff SESSION_ARRAY(uint8_t, [scratchBuffSize], user_buff_)
#define user2_buff SESSION_ARRAY(uint8_t, [scratchBuffSize], user2_buff_)

// Copies between the images and the scratch buffers. A range that would leave
// either buffer is refused (false) and nothing is copied.
bool copy_data(uint32_t offset, uint32_t len);   // device_buff -> user_buff
bool paste_data(uint32_t offset, uint32_t len);  // user_buff -> device_buff
bool copy_data1(uint32_t offset, uint32_t len);  // UserBuff -> user2_buff
bool paste_data1(uint32_t offset, uint32_t len); // user2_buff -> UserBuff
bool copy_data2(uint32_t offset, uint32_t len);
bool paste_data2(uint32_t offset, uint32_t len);
