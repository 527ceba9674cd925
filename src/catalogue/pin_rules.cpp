// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/pin_rules.h"

#include "common/chip_type.h"

// Chooses a pin drawing from chip type and package, and turns a result byte into one colour per
// pin. drawingFor or infoDrawingFor gives the drawing, whose entries here tie package pins to bits
// of the byte. colourPins walks these entries in order, so colour i belongs to entry i.
std::vector<PinDef> pinDefs(PinDrawing d)
{
    switch (d) {
    case PinDrawing::spi8:
        return {{1, "CS", 0}, {2, "DO", 1},  {3, "WP", 2},   {4, "GND", 3},
                {5, "DI", 4}, {6, "CLK", 5}, {7, "Hold", 6}, {8, "VCC", 7}};
    case PinDrawing::spi16:
        return {{1, "Hold", 6}, {2, "VCC", 7}, {3, "", -1},   {4, "", -1},    {5, "", -1},  {6, "", -1},
                {7, "CS", 0},   {8, "DO", 1},  {9, "WP", 2},  {10, "GND", 3}, {11, "", -1}, {12, "", -1},
                {13, "", -1},   {14, "", -1},  {15, "DI", 4}, {16, "CLK", 5}};
    case PinDrawing::i2c:
        return {{1, "A0", 0},  {2, "A1", 1},  {3, "A2", 2}, {4, "GND", 3},
                {5, "SDA", 4}, {6, "SCL", 5}, {7, "WP", 6}, {8, "VCC", 7}};
    case PinDrawing::microwire:
        return {{1, "CS", 0},  {2, "CLK", 1}, {3, "DI", 2},    {4, "DO", 3},
                {5, "GND", 4}, {6, "ORG", 5}, {7, "pe/NC", 6}, {8, "VCC", 7}};
    case PinDrawing::none:
        break;
    }
    return {};
}

// The value is the GND bit of pinDefs on its own: 1 << 3 = 8 for SPI and I2C, 1 << 4 = 16 for
// MicroWire. Moving GND to another bit there means changing it here.
uint8_t noChipValue(PinDrawing d)
{
    return d == PinDrawing::microwire ? 16 : 8;
}

PinDrawing drawingFor(uint8_t chipType, uint8_t pinsMode)
{
    switch (chipType) {
    case chipTypeSpiNor:
        return pinsMode == 16 ? PinDrawing::spi16 : PinDrawing::spi8;
    case chipTypeSpiNand:
        return PinDrawing::spi8;
    case chipTypeI2cEeprom:
        return PinDrawing::i2c;
    case chipTypeMicroWire:
        return PinDrawing::microwire;
    default:
        return PinDrawing::none;
    }
}

PinDrawing infoDrawingFor(uint8_t chipType, uint8_t pinsMode)
{
    if (chipType == chipTypeSpiNand && pinsMode == 16) return PinDrawing::spi16;
    return drawingFor(chipType, pinsMode);
}

// For spi8, r = 0xF7 has only bit 3 clear, so pin 4 is open and the rest are ok. With r = 8 every
// pin turns open, the ground pin included.
PinResult colourPins(PinDrawing d, uint8_t r)
{
    PinResult out;
    out.notIc = d != PinDrawing::none && r == noChipValue(d);
    for (const PinDef& p : pinDefs(d)) {
        // Tested first because a shift by -1 is undefined; such pins also stay notUsed when no
        // chip is found.
        if (p.bit < 0)
            out.colours.push_back(PinColour::notUsed);
        else if (out.notIc)
            out.colours.push_back(PinColour::open);
        else
            out.colours.push_back((r >> p.bit) & 1 ? PinColour::ok : PinColour::open);
    }
    return out;
}
