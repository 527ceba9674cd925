// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the main window that its construction and its language switch
// both show (defined in main_state.cpp).
#include "ui/texts.h"

namespace app::t {
extern const UiText notConnected;
extern const UiText connected;
extern const UiText speedFast;
extern const UiText speedNormal;
extern const UiText speedSlow;
} // namespace app::t
