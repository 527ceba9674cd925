// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fills the core's sound and message-box hooks: sounds play through ALSA on a
// thread of their own (silently nothing without an audio device), message
// boxes are modal on the UI thread whichever thread asks.
void installQtFeedback();
