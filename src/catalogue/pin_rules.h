// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The standard pin-outs the dialogs draw and how a pin result byte colours
// them. No display needed.
#include <cstdint>
#include <string>
#include <vector>

enum class PinDrawing { none, spi8, spi16, i2c, microwire };
enum class PinColour { ok, shortCircuit, open, notUsed };

struct PinDef {
    int pin;          // package pin number, 1-based
    std::string name; // signal
    int bit;          // result bit, -1 for pins without a signal
};
// Pins in package order.
std::vector<PinDef> pinDefs(PinDrawing d);
// The result value of an empty socket: only the ground pin answers.
uint8_t noChipValue(PinDrawing d);
// The drawing the pin dialog colours: type 1 with 16 pins the 16-pin SPI,
// types 1 and 2 otherwise the 8-pin SPI, 3 I2C, 4 MicroWire, anything else
// (MCU/MPU) none.
PinDrawing drawingFor(uint8_t chipType, uint8_t pinsMode);
// The pin-out the information dialog shows: as above, except that a 16-pin
// SPI NAND part also gets the 16-pin drawing.
PinDrawing infoDrawingFor(uint8_t chipType, uint8_t pinsMode);

struct PinResult {
    std::vector<PinColour> colours; // by package order
    bool notIc = false;             // the no-chip value
};
PinResult colourPins(PinDrawing d, uint8_t result);
