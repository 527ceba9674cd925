// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the GUI tests share: the one application object, the reset of the
// core's state, waiting on the event loop, answering modal dialogs, and the
// fixture that runs the main window in a copy of the application directory
// against the in-process emulated programmer.
// The emulator headers name a member emit: before any Qt header.
#include "emulator/chip.h"
#include "emulator/inprocess_transport.h"
#include "emulator/programmer.h"

#include "app/main.h"

#include <QApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QListWidget;

namespace guitest {

// The test program's application object, made on the first call.
QApplication* testApp();

// The engine, link, catalogue, buffer, settings record and message lines back
// to their start.
void resetAll();

// Runs the event loop until cond holds (true) or timeoutMs passed (false).
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 20000);

// The texts of a list's rows.
QStringList items(QListWidget* l);

// An SPI NOR chip of the emulator with the usual security registers (768
// bytes) and three status registers.
emu::ChipParams spiNorChip(const char* name, uint32_t id, uint32_t size);

// Answers every modal dialog of type T that comes up while it lives, by fn,
// and closes it if fn left it open. Any other modal dialog is closed and
// noted, so an unexpected question can never hang a test.
template <typename T> class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(T*)> fn) : fn_(std::move(fn))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    int answered() const { return answered_; }
    const QStringList& strays() const { return strays_; }

  private:
    void poll()
    {
        if (busy_) return;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) return;
        busy_ = true;
        if (auto* d = qobject_cast<T*>(w)) {
            ++answered_;
            fn_(d);
            if (d->isVisible()) d->close();
        } else {
            strays_ << w->windowTitle();
            w->close();
        }
        busy_ = false;
    }
    std::function<void(T*)> fn_;
    QTimer timer_;
    int answered_ = 0;
    bool busy_ = false;
    QStringList strays_;
};

// A copy of the built application directory made the current folder while
// it lives.
class RunFolder {
  public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    bool isValid() const { return valid_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    QString old_;
    bool valid_ = false;
};

// An emulated programmer holding chip p, alone on bus, which becomes the
// link's transport.
std::shared_ptr<emu::Programmer> attachProgrammer(emu::InProcessBus& bus, const emu::ChipParams& p,
                                                  const emu::ProgrammerConfig& config = {});

// The main window as the program starts it.
std::unique_ptr<app::main> openMainWindow();

// The lines of the information window.
QStringList texts(const app::main& window);

// Makes maker/device current in the catalogue file of the current folder,
// with the given language, the settings record derived from it.
void loadChip(const std::string& maker, const std::string& device, uint8_t language = 0);
// The same, stored in the file, and the core reset: the window starts on it.
// change, when given, alters the catalogue's header before it is stored.
void chooseChip(const std::string& maker, const std::string& device, uint8_t language = 0,
                const std::function<void()>& change = {});

// A run folder with the built application directory, the core reset before
// and after; the main window and an emulated programmer where a test asks.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void chooseChip(const std::string& maker, const std::string& device, uint8_t language = 0,
                    const std::function<void()>& change = {})
    {
        guitest::chooseChip(maker, device, language, change);
    }
    app::main& open();
    // A new bus with a programmer holding chip p.
    void attach(const emu::ChipParams& p, const emu::ProgrammerConfig& config = {});
    // The chip of that name from the run folder's catalogue.
    emu::ChipParams catalogueChip(const std::string& name);
    QStringList texts() const { return guitest::texts(*window_); }
    // Runs one command through the window and waits for its completion step
    // (the elapsed-time line).
    bool runCommand(uint32_t code, int timeoutMs = 60000);

    RunFolder dir_;
    std::unique_ptr<app::main> window_;
    std::unique_ptr<emu::InProcessBus> bus_ = std::make_unique<emu::InProcessBus>();
    std::shared_ptr<emu::Programmer> programmer_;
};

} // namespace guitest
