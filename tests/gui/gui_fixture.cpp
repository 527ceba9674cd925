// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui_fixture.h"

#include "buffer/user_buff.h"
#include "catalogue/app_dir.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "catalogue/records.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "emulator/chip_catalogue.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/msgbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;

namespace guitest {

// Builds the surroundings of a window test: a run folder copied from the application directory, a
// catalogue saved with the wanted chip, and an emulated programmer behind the link's transport.
// The core keeps its state in globals, so WindowTest resets it before and after a test. chooseChip
// resets it too once it has saved, which leaves the catalogue file as the carrier of the choice;
// it therefore has to come before open(), where the window loads that file.
QApplication* testApp()
{
    // QApplication keeps references to argc and argv for its whole life, so these must be static.
    // The object itself is never deleted.
    static int argc = 1;
    static char name[] = "torva32_gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return a;
}

void resetAll()
{
    engine_reset();
    link_reset();
    catalogue_reset();
    buffer_reset();
    wusb_reset();
    msgstr = {};
}

bool waitFor(const std::function<bool()>& cond, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // timeout of 0.
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

QStringList items(QListWidget* l)
{
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

emu::ChipParams spiNorChip(const char* name, uint32_t id, uint32_t size)
{
    emu::ChipParams p;
    p.kind = emu::ChipKind::SpiNor;
    p.name = name;
    p.id = id;
    p.size = size;
    p.secRegSize = 768;
    p.statusRegs = 3;
    return p;
}

RunFolder::RunFolder()
{
    if (!dir_.isValid()) return;
    std::error_code ec;
    fs::copy(TORVA32_APPDIR, dir_.path().toStdString(), fs::copy_options::recursive, ec);
    // old_ stays empty when the temporary folder could not be made, which tells the destructor
    // that there is no folder to go back to.
    old_ = QDir::currentPath();
    valid_ = !ec && QDir::setCurrent(dir_.path());
}

RunFolder::~RunFolder()
{
    // This body runs before dir_ is destroyed, so the process has left the folder when
    // QTemporaryDir removes it.
    if (!old_.isEmpty()) QDir::setCurrent(old_);
}

std::shared_ptr<emu::Programmer> attachProgrammer(emu::InProcessBus& bus, const emu::ChipParams& p,
                                                  const emu::ProgrammerConfig& config)
{
    auto programmer = std::make_shared<emu::Programmer>(config);
    programmer->insertChip(emu::Chip::create(p));
    bus.addDevice(0x0483, 0x1499, programmer);
    setUsbTransport(std::make_unique<emu::InProcessTransport>(bus));
    return programmer;
}

std::unique_ptr<app::main> openMainWindow()
{
    auto window = std::make_unique<app::main>("TORVA-X2 [1GBIT] V4.47");
    window->show();
    window->main_Load();
    return window;
}

QStringList texts(const app::main& window)
{
    QStringList out;
    for (const auto& l : window.richTextBox1->lines())
        out << l.text;
    return out;
}

void loadChip(const std::string& maker, const std::string& device, uint8_t language)
{
    AppPath = QDir::currentPath().toStdString();
    work_take_AppPath();
    ASSERT_NE(LoadDeviceFile(), 0u);
    uint32_t mi = 0, di = 0;
    ASSERT_TRUE(catalogue_find(maker, device, mi, di)) << maker << "/" << device;
    ASSERT_TRUE(catalogue_select(mi, di));
    fhead.languageFlag = language;
    fhead_devive_manuf_to_wusb();
    wusb.languageFlag = language;
}

void chooseChip(const std::string& maker, const std::string& device, uint8_t language,
                const std::function<void()>& change)
{
    loadChip(maker, device, language);
    if (change) change();
    // Zero means success here, while LoadDeviceFile reports failure with zero.
    ASSERT_EQ(SaveDeviceFile(), 0u);
    resetAll();
}

void WindowTest::SetUp()
{
    testApp();
    ASSERT_TRUE(dir_.isValid());
    resetAll();
}

void WindowTest::TearDown()
{
    // The window goes first, then usb_send is closed, and only then is the transport under it
    // taken away.
    window_.reset();
    usb_send::usb_Colse();
    setUsbTransport(nullptr);
    resetAll();
}

app::main& WindowTest::open()
{
    window_ = openMainWindow();
    return *window_;
}

void WindowTest::attach(const emu::ChipParams& p, const emu::ProgrammerConfig& config)
{
    auto bus = std::make_unique<emu::InProcessBus>();
    programmer_ = attachProgrammer(*bus, p, config);
    // The transport already points at the new bus, so the old bus can be destroyed by this
    // assignment.
    bus_ = std::move(bus);
}

emu::ChipParams WindowTest::catalogueChip(const std::string& name)
{
    emu::ChipParams p;
    std::string error;
    EXPECT_TRUE(emu::chipFromCatalogue(dir_.path().toStdString(), name, p, &error)) << error;
    return p;
}

bool WindowTest::runCommand(uint32_t code, int timeoutMs)
{
    // A "TIME: " line left by the previous command would end the wait below at once.
    window_->richTextBox1->clear();
    window_->postCommand(code);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QTest::qWait(20);
        for (const QString& s : texts())
            if (s.startsWith("TIME: ")) return true;
    }
    return false;
}

} // namespace guitest
