// SPDX-License-Identifier: GPL-3.0-or-later
// update-check: the window's web update check without the window. The
// manifest is always checked; the installer is fetched and checked only
// with --fetch, and never started. Any refusal ends with status 1.
#include "catalogue/app_dir.h"
#include "commands.h"
#include "common/feedback.h"
#include "engine/net/web_update_run.h"
#include "engine/web_update.h"
#include "output.h"
#include "run_state.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>

int cmdUpdateCheck(CommandContext& c)
{
    const std::string dir = commandAppDir(c);
    if (dir.empty()) return exitUsage;
    // Qt Network needs an application object and an event loop.
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "torva32-cli";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

    const int lang = c.opt.language.value_or(0);
    WebUpdateConfig cfg =
        WebUpdateConfig::fromSettings(QString::fromStdString(dir), webProgramVersion(webProgramVersionText));
    WebUpdateRun run(cfg);
    QEventLoop loop;
    bool done = false;
    WebUpdateRun::Outcome outcome = WebUpdateRun::Outcome::failed;
    QObject::connect(&run, &WebUpdateRun::line, [&](const Bilingual& l) { c.printer.line(l.text(lang), 0); });
    QObject::connect(&run, &WebUpdateRun::offered, [&](uint32_t v) {
        JsonObject o;
        o.add("event", "offered").add("version", v).add("url", run.installerUrl().toStdString());
        c.printer.record(o, "newer version " + webVersionText(v) + ": " + run.installerUrl().toStdString());
        if (c.opt.fetch)
            run.fetchInstaller();
        else
            run.cancel();
    });
    QObject::connect(&run, &WebUpdateRun::progress, [&](uint32_t percent) { c.printer.progress(percent); });
    QObject::connect(&run, &WebUpdateRun::finished, [&](WebUpdateRun::Outcome o) {
        c.printer.endProgress();
        outcome = o;
        done = true;
        loop.quit();
    });
    // Ctrl-C (or SIGTERM) ends the check; the partial installer goes with it.
    QTimer stopPoll;
    bool stopped = false;
    QObject::connect(&stopPoll, &QTimer::timeout, [&] {
        if (!cliStopRequested()) return;
        stopped = true;
        run.cancel();
    });
    stopPoll.start(100);
    run.start();
    if (!done) loop.exec();
    if (stopped) {
        c.printer.line(lang == 1 ? "更新检查已中断" : "update check interrupted", 1, "updateStopped");
        return exitFailed;
    }

    switch (outcome) {
    case WebUpdateRun::Outcome::noUpdate:
        c.printer.line("no newer version", 0, "noUpdate");
        return exitOk;
    case WebUpdateRun::Outcome::cancelled: // offered, not fetched
        return exitOk;
    case WebUpdateRun::Outcome::verified: {
        JsonObject o;
        o.add("event", "installer").add("path", run.installerPath().toStdString());
        c.printer.record(o, "installer checked (not started): " + run.installerPath().toStdString());
        return exitOk;
    }
    case WebUpdateRun::Outcome::failed:
        break;
    }
    return exitFailed;
}
