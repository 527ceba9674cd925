// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests of the catalogue dialogs share: a fixture that loads the run
// folder's catalogue, opens the main window with the window's own questions
// and puts a chip of that catalogue into the emulated programmer, and
// helpers that change the catalogue and read the dialogs back.
#include "gui_fixture.h"

#include "emulator/chip_catalogue.h"
#include "link/protocol.h"

#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "catalogue/gui/ReadID.h"
#include "catalogue/gui/devect_device.h"
#include "catalogue/gui/info.h"
#include "catalogue/gui/option.h"
#include "catalogue/gui/pin_widget.h"
#include "catalogue/gui/pins_read.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/gui/spi_speed.h"
#include "catalogue/records.h"
#include "catalogue/selection_rules.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/msgbox.h"
#include "ui/prompt_bridge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <atomic>
#include <thread>

#include <cstring>
#include <fstream>

namespace guitest {

// Offset of a device record in the loaded image.
inline uint32_t deviceOffset(const std::string& maker, const std::string& device)
{
    uint32_t mi = 0, di = 0;
    if (!catalogue_find(maker, device, mi, di)) return 0;
    manuf_def m;
    if (!catalogue_manuf_at(mi, m)) return 0;
    return uint32_t(m.firstDeviceOffset) + di * uint32_t(sizeof(device_def));
}

inline void setRecordId(uint32_t offset, uint32_t id)
{
    device_def d;
    std::memcpy(&d, device_buff + offset, sizeof d);
    d.chipId = id;
    std::memcpy(device_buff + offset, &d, sizeof d);
}

inline QStringList advice(QTextEdit* e)
{
    QStringList out;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

inline QColor adviceColour(QTextEdit* e)
{
    QTextCursor c(e->document()->begin());
    c.movePosition(QTextCursor::Right);
    return c.charFormat().foreground().color();
}

// A real double-click: the view wants the press of the first click on the
// same item before the double-click event.
inline void doubleClick(QListWidget* l, int row)
{
    l->scrollToItem(l->item(row));
    QRect r = l->visualItemRect(l->item(row));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, r.center());
}

// A run folder with the built application directory and the catalogue loaded.
class Dialogs : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        installQtPrompts();
    }
    void TearDown() override
    {
        window_.reset();
        setEnginePrompts(nullptr);
        WindowTest::TearDown();
    }
    // Loads the run folder's catalogue and makes maker/device current, with
    // wusb derived from it.
    void load(const std::string& maker, const std::string& device, uint8_t language = 0)
    {
        loadChip(maker, device, language);
    }
    // Stores the loaded catalogue (with any change made to it) for the window.
    void storeAndReset()
    {
        ASSERT_EQ(SaveDeviceFile(), 0u);
        resetAll();
    }
    app::main& open()
    {
        installQtPrompts(); // a reset put back the default answers
        return WindowTest::open();
    }
    void attachCatalogueChip(const std::string& name) { attach(catalogueChip(name)); }
    QStringList lines() const { return texts(); }
};

} // namespace guitest
