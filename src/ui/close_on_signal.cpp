// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/close_on_signal.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Turns SIGTERM and SIGHUP into an ordinary close of a window. The handler writes one byte into a
// socket pair, a notifier on the other end wakes the event loop, and the slot it calls drains the
// pair and closes the window, dismissing a modal dialog first. The pair is shared by the whole
// process, so an object made while another holds it installs nothing.
int pipeEnds[2] = {-1, -1};
struct sigaction previous[2];
constexpr int handled[2] = {SIGTERM, SIGHUP};

extern "C" void onSignal(int)
{
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = 1;
    if (pipeEnds[0] >= 0) (void)!::write(pipeEnds[0], &byte, 1);
    errno = saved;
}

} // namespace

CloseOnSignal::CloseOnSignal(QWidget* window) : QObject(window), window_(window)
{
    if (pipeEnds[0] >= 0) return; // one window takes the signals
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::signalled);
    for (int i = 0; i < 2; ++i) {
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(handled[i], &sa, &previous[i]);
    }
}

CloseOnSignal::~CloseOnSignal()
{
    if (!notifier_) return;
    // Only the object that installed the handlers gets here. They go back before the ends are
    // closed, so that no late signal writes to a closed descriptor.
    for (int i = 0; i < 2; ++i)
        sigaction(handled[i], &previous[i], nullptr);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void CloseOnSignal::signalled()
{
    char bytes[16];
    // Several queued signals lead to one close; the non-blocking read ends the loop once the pair
    // is empty.
    while (::read(pipeEnds[1], bytes, sizeof bytes) > 0) {
    }
    closeWhenNoDialog(50);
}

void CloseOnSignal::closeWhenNoDialog(int triesLeft)
{
    if (!window_) return;
    // A modal dialog of ours is left first, as Escape would; the window's
    // close runs once the dialog's own loop has returned.
    QWidget* modal = QApplication::activeModalWidget();
    // Starting from 50 tries, 20 ms apart, a dialog that stays open holds the window back for
    // about a second; at 0 the window is told to close regardless.
    if (modal && modal != window_ && triesLeft > 0) {
        modal->close();
        QTimer::singleShot(20, this, [this, triesLeft] { closeWhenNoDialog(triesLeft - 1); });
        return;
    }
    window_->close();
}
