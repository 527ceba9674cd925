// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM and SIGHUP (logout, `systemctl --user stop`, a closed terminal)
// close a window the way its own close does, so that what it writes back on
// closing is written and what it asks during an operation is asked. The
// handler only writes a byte into a pipe; the window thread does the rest.
#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QWidget;

class CloseOnSignal : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers for window; the earlier handlers come back when
    // this object goes.
    explicit CloseOnSignal(QWidget* window);
    ~CloseOnSignal() override;
    CloseOnSignal(const CloseOnSignal&) = delete;
    CloseOnSignal& operator=(const CloseOnSignal&) = delete;

  private:
    void signalled();
    void closeWhenNoDialog(int triesLeft);
    QPointer<QWidget> window_;
    QSocketNotifier* notifier_ = nullptr;
};
