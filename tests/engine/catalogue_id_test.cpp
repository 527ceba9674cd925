// SPDX-License-Identifier: GPL-3.0-or-later
// Every chip of the shipped catalogue, in the emulated socket, passes its
// own ID check through the host's ID step: the catalogue, the emulated
// programmer and the host agree on the bytes and their order.
#include "catalogue/app_dir.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "common/buffers.h"
#include "common/wusb.h"
#include "emulator/chip_catalogue.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"
#include "engine/usb_send.h"
#include "link/cusb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

TEST(ShippedCatalogueIds, EveryChipPassesItsOwnIdCheck)
{
    catalogue_reset();
    work_set_appDir(TORVA32_APPDIR);
    ASSERT_NE(LoadDeviceFile(), 0u);

    link_reset();
    emu::InProcessBus bus;
    auto prog = std::make_shared<emu::Programmer>(emu::ProgrammerConfig{});
    bus.addDevice(usbVendorId, usbProductId, prog);
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
    ASSERT_TRUE(cusb.Connent());

    std::set<uint8_t> typesChecked;
    std::set<std::tuple<uint8_t, uint8_t, uint32_t>> seen;
    std::string failures;
    int checked = 0;
    manuf_def m;
    for (uint32_t i = 0; catalogue_manuf_at(i, m); ++i) {
        device_def d;
        for (uint32_t j = 0; catalogue_device_at(m, j, d); ++j) {
            if (d.chipId == 0) continue; // no ID in the catalogue: nothing to check
            // Packages and sizes of one part answer the same ID: check each once.
            if (!seen.insert({d.chipType, d.idCommand, uint32_t(d.chipId)}).second) continue;
            ASSERT_TRUE(catalogue_select(i, j));
            wusb_reset();
            fhead_devive_manuf_to_wusb();
            wusb.checkIdEnable = 1;

            std::string why;
            // The ID answer does not depend on the array: a small one keeps
            // the catalogue's 26 GiB of chips out of memory.
            emu::ChipParams params = emu::chipParamsFor(m.manufName, devi);
            params.size = std::min<uint32_t>(params.size, 1u << 20);
            auto chip = emu::Chip::create(params, &why);
            ASSERT_TRUE(chip) << m.manufName << "/" << devi.deviceName << ": " << why;
            prog->removeChip();
            prog->insertChip(std::move(chip));
            ASSERT_EQ(cusb.OptionDownLoad(), 0u);

            uint32_t id = 0;
            const uint32_t r = usb_send::usb_check_id(id);
            // I2C and MicroWire EEPROMs have no ID to read.
            const bool hasIdRead = devi.chipType != chipTypeI2cEeprom && devi.chipType != chipTypeMicroWire;
            if (hasIdRead && (r != 0 || id != devi.chipId)) {
                char line[160];
                std::snprintf(line, sizeof line, "%s/%s: step %u, read 0x%06X, catalogue 0x%06X\n",
                              m.manufName, devi.deviceName, r, id, unsigned(devi.chipId));
                failures += line;
            }
            typesChecked.insert(devi.chipType);
            ++checked;
        }
    }
    link_reset();
    setUsbTransport(nullptr);
    EXPECT_EQ(failures, "");
    EXPECT_GT(checked, 100);
    for (uint8_t type : {1, 2, 5})
        EXPECT_TRUE(typesChecked.count(type)) << "no chip of type " << int(type);
}
