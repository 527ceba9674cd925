// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: start-up, chip changes, language, timers and
// the status bar.
#include "app/main.h"
#include "app/main_texts.h"

#include "catalogue/app_dir.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "catalogue/display_text.h"
#include "catalogue/gui/devect_device.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/records.h"
#include "catalogue/user_app_dir.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "ui/msgbox.h"
#include "ui/qt_translations.h"
#include "uid/uid_derive.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include <cstring>

// Runs the window's life from construction through main_Load to main_FormClosed, and polls shared
// state in between. The constructor builds the widgets and starts the 500 ms and 10 ms timers;
// main_Load then loads the catalogue, fills the window from devi and wusb and starts the worker.
// From then on the timers carry results back: the 10 ms tick follows the busy state and the
// progress value, and the 500 ms tick shows connection changes and message lines and decides when
// completionStep runs. Chip changes refresh the same labels and settings through showChipChange.
char TORVA32_ProjName[128];
uint8_t main_load_flag = 0;

namespace app {

namespace t {
const UiText infoManuf{"Manufacturer: ", "供应商名: "};
const UiText infoType{"Device Type : ", "芯片型号: "};
const UiText infoSize{"Device Size : ", "内存大小: "};
// Both columns hold the same text, so the confirmation appears in the language just chosen,
// whichever column is picked.
const UiText langEnglish{"The current language is English!", "The current language is English!"};
const UiText langChinese{"当前语言为简体中文!", "当前语言为简体中文!"};
const UiText notConnected{"no device!", "没有设备！!"};
const UiText connected{"dev connent!", "设备已连接!"};
const UiText enable{"Enable", "开启"};
const UiText disable{"Disable", "关闭"};
const UiText aboutTitle{"about", "关于我们"};
const UiText notInThisBuild{"This window is not part of this build yet.", "此窗口在此版本中尚不可用。"};
const UiText speedFast{"Fast 42MHz", "快速 42MHz"};
const UiText speedNormal{"Normal 21MHz", "正常 21MHz"};
const UiText speedSlow{"Slow 10.5MHz", "慢速 10.5MHz"};
} // namespace t

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

main::main(const QString& title, QWidget* parent) : QMainWindow(parent)
{
    setObjectName("main");
    setWindowTitle(title);
    buildMenus();
    buildToolBar();
    buildPanel();
    buildStatusBar();

    timer1 = new QTimer(this);
    timer1->setInterval(500);
    connect(timer1, &QTimer::timeout, this, &main::timer1_Tick);
    timer2 = new QTimer(this);
    timer2->setInterval(1000);
    connect(timer2, &QTimer::timeout, this, &main::timer2_Tick);
    timer10Ms = new QTimer(this);
    timer10Ms->setInterval(10);
    timer10Ms->setTimerType(Qt::PreciseTimer);
    connect(timer10Ms, &QTimer::timeout, this, &main::timer10Ms_Tick);
    timerMass = new QTimer(this);
    timerMass->setInterval(800);
    connect(timerMass, &QTimer::timeout, this, &main::timerMass_Auto_Program_Tick);
    // The 10 ms and 500 ms timers run for the window's whole life.
    timer1->start();
    timer10Ms->start();
    setAcceptDrops(true);
    resize(1000, 720);
    closeOnSignal_ = new CloseOnSignal(this);
}

void main::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!fitted_) {
        fitted_ = true;
        fitToScreen();
    }
}

void main::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // A link takes its colour when its text is read: a new theme's link
    // colour reaches the status bar's links only by reading them again.
    if (e->type() == QEvent::PaletteChange && toolStripStatusLabel3) {
        for (QLabel* l : {toolStripStatusLabel3, toolStripStatusLabel4}) {
            const QString text = l->text();
            l->clear();
            l->setText(text);
        }
    }
}

void main::fitToScreen()
{
    // With a large scale factor the window's size may exceed the screen:
    // it takes what the screen offers and stays whole on it.
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    const QSize frameExtra = frameGeometry().size() - geometry().size();
    QSize want = size().boundedTo(avail.size() - frameExtra);
    want = want.expandedTo(minimumSize());
    if (want != size()) resize(want);
    QRect frame = frameGeometry();
    if (!avail.contains(frame)) {
        frame.moveLeft(std::clamp(frame.left(), avail.left(),
                                  std::max(avail.left(), avail.right() - frame.width() + 1)));
        frame.moveTop(
            std::clamp(frame.top(), avail.top(), std::max(avail.top(), avail.bottom() - frame.height() + 1)));
        move(frame.topLeft());
    }
}

main::~main()
{
    endDiagnostics();
}

void main::notYetAvailable()
{
    richTextBox1->rich_msg_ye(L(t::notInThisBuild));
}

// The ini file is opened anew on each call, so a changed setting is seen at the next read. AppPath
// must be set first, and a missing key gives an empty string.
QString main::setting(const QString& key)
{
    QSettings s(QDir(QString::fromStdString(AppPath)).filePath("torva32.ini"), QSettings::IniFormat);
    return s.value(key).toString();
}

void main::openUrlSetting(const QString& key)
{
    QString url = setting(key);
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

// ---------------------------------------------------------------------------
// Language
// ---------------------------------------------------------------------------
void main::LanguageSelectDisp(int language)
{
    int lang = language == 1 ? 1 : 0;
    // Qt's own texts (file chooser, standard buttons) follow.
    setQtLanguage(lang);
    for (const Caption& c : captions_)
        c.set(c.in(lang));
    toolStripStatusLabel1->setText(t::notConnected.text(lang));
    toolStripStatusLabel6->setText(t::connected.text(lang));

    comboBox2->clear();
    comboBox2->addItems({t::speedFast.text(lang), t::speedNormal.text(lang), t::speedSlow.text(lang)});
    comboBox2->setCurrentIndex(spiSpeedShow(wusb));
    comboBox3->clear();
    comboBox3->addItems({t::disable.text(lang), t::enable.text(lang)});
    comboBox3->setCurrentIndex(wusb.serialNumEnable == 1 ? 1 : 0);
}

void main::englishToolStripMenuItem_Click()
{
    if (busyRefused()) return; // the language is part of the settings record
    // The flag is kept in two records and both must change together: showChipChange restores the
    // captions from fhead, while front-end lines such as the busy message take their language from
    // wusb.
    fhead.languageFlag = 0;
    wusb.languageFlag = 0;
    LanguageSelectDisp(0);
    richTextBox1->clear();
    richTextBox1->rich_msg_ok(L(t::langEnglish));
}

void main::chinesToolStripMenuItem_Click()
{
    if (busyRefused()) return;
    fhead.languageFlag = 1;
    wusb.languageFlag = 1;
    LanguageSelectDisp(1);
    richTextBox1->clear();
    richTextBox1->rich_msg_ok(L(t::langChinese));
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------
// The core's load steps report a failing file with its message first.
void main::showLoadFailure(const FrontEndLoad& r)
{
    richTextBox1->clear();
    if (!r.lines.empty()) richTextBox1->rich_msg_ng(textOf(r.lines.front()));
}

// Picks out the lines with state 2 and appends them without clearing. It therefore has to run
// after msg_diaplay_devive_info, which empties the window.
void main::showLoadWarnings(const FrontEndLoad& r)
{
    for (const FrontEndLine& l : r.lines)
        if (l.state == 2) richTextBox1->rich_msg_ye(textOf(l));
}

void main::fillChipLabels()
{
    labManuf->setText(fromNarrow(manuf.manufName, sizeof manuf.manufName));
    labType->setText(fromNarrow(ret_Type_name(devi.deviceName).c_str()));
    labAdap->setText(fromNarrow(ret_Type_packing(devi.deviceName).c_str()));
    labSize->setText(qs(ret_flash_size(int32_t(uint32_t(devi.chipSize)))));
}

void main::main_Load()
{
    downlod_off_time = 0;
    dispflag = 0;
    weoFalg = 0;
    projectFlag = 0;
    memset(device_buff, 0, deviceBuffSize);
    const AppDirChoice appDir = chooseAppDirForUser();
    AppPath = appDir.path;
    AppDataFallback = appDir.installedData;
    work_take_AppPath();

    // The core loads the files and sets up the settings record, exactly as
    // for the command line; the window shows the outcome.
    const FrontEndLoad r = front_end_load();
    if (r.failed == FrontEndLoadStep::deviceFile) {
        // Both languages: the language is stored in the file that failed.
        richTextBox1->clear();
        richTextBox1->rich_msg_ng(qs(r.lines.front().text(0)));
        richTextBox1->rich_msg_ng(qs(r.lines.front().text(1)));
        for (size_t i = 1; i < r.lines.size(); ++i)
            richTextBox1->rich_msg_ye(qs(r.lines[i].text(0)));
        // Why the user's folder could not be set up, when that is the cause.
        for (const FrontEndLine& l : front_end_app_dir_lines(appDir))
            if (l.state != 0) richTextBox1->rich_msg_ye(qs(l.text(0)));
        return;
    }
    catalogueLoaded_ = true;
    setProductionRecord(setting("production/record"), setting("production/pool"));
    LanguageSelectDisp(wusb.languageFlag);
    // Where the files come from, below the lines that clear the window.
    auto showAppDirLines = [&] {
        for (const FrontEndLine& l : front_end_app_dir_lines(appDir))
            l.state == 0 ? richTextBox1->rich_msg_ok(textOf(l)) : richTextBox1->rich_msg_ye(textOf(l));
    };
    fillChipLabels();
    if (!r.ok()) {
        showLoadFailure(r);
        showAppDirLines();
        return;
    }
    nandSetup();
    proItemDisp_init();
    ok_number = fail_number = 0;
    if (devi.chipType == chipTypeI2cEeprom) retI2cKeyLoat();
    msg_diaplay_devive_info();
    disp_secReg_flash();
    disp_WorkVolt();
    showAppDirLines();
    showLoadWarnings(r);
    SPI_Qund_Dual_Select();
    uidSecureEncryptionToolStripMenuItem->setEnabled(false);
    comboBox4->setCurrentIndex(0);
    comboBox4->setEnabled(false);
    button4->setEnabled(false);
    textBuffSum->setText(qs(r.bufferSum));
    usb_send::usb_load();
    workerStarted_ = true;
    timer2->start();
}

void main::nandSetup()
{
    // The NAND options button and entry belong to SPI NAND chips.
    bool nand = devi.chipType == chipTypeSpiNand;
    button1->setVisible(nand);
    button1->setEnabled(nand);
    nandFlashOptionsToolStripMenuItem->setEnabled(nand);
}

// Takes its text from the labels, so fillChipLabels must have run for the current chip.
void main::msg_diaplay_devive_info()
{
    richTextBox1->clear();
    richTextBox1->rich_msg_bl(L(t::infoManuf) + labManuf->text());
    richTextBox1->rich_msg_bl(L(t::infoType) + labType->text());
    richTextBox1->rich_msg_bl(L(t::infoSize) + labSize->text());
}

void main::disp_WorkVolt()
{
    label3->setText(qs(voltText(wusb.voltageCode)));
}

// ---------------------------------------------------------------------------
// Chip changes
// ---------------------------------------------------------------------------
void main::showChipChange(bool chosen)
{
    FrontEndLoad r;
    if (chosen) {
        fillChipLabels();
        // Comes before nandSetup and proItemDisp_init, which set up their controls for the chip
        // this call has just put in force.
        r = front_end_chip_change();
        if (r.failed == FrontEndLoadStep::configFile) {
            // The change stopped before the settings: they, the items and
            // the buffer are still those of the chip before.
            showLoadFailure(r);
            showLoadWarnings(r);
            textBuffSum->setText(qs(r.bufferSum));
            SPI_Qund_Dual_Select();
            return;
        }
        nandSetup();
        proItemDisp_init();
        if (devi.chipType == chipTypeI2cEeprom)
            retI2cKeyLoat();
        else
            retSpiKeyLoat();
    } else {
        r = front_end_chip_kept();
    }
    msg_diaplay_devive_info();
    // A missing application image does not stop the change (commands wait
    // for a chip whose image loads): said after the chip's lines, where it
    // stays in view.
    if (r.failed == FrontEndLoadStep::appFile) richTextBox1->rich_msg_ng(textOf(r.lines.front()));
    // Reads the size from labSize, so the labels must already belong to the current chip.
    disp_secReg_flash();
    disp_WorkVolt();
    LanguageSelectDisp(fhead.languageFlag);
    // The file name and its sum are dropped even when the chip was kept; a file has to be loaded
    // again to fill them.
    textDatafile->clear();
    textFileSum->clear();
    showLoadWarnings(r);
    textBuffSum->setText(qs(r.bufferSum));
    SPI_Qund_Dual_Select();
}

void main::seldevice()
{
    select_device dlg(this);
    dlg.exec();
    // Leaving the dialog without choosing still goes through showChipChange, as a kept chip.
    showChipChange(devSelButton == 1);
}

void main::AutoDetectDeviceTypeToolStripMenuItem_Click()
{
    if (busyRefused()) return;
    devect_device dlg(this);
    dlg.exec();
    if (AutoDetectDeviceFlag != 1) return;
    // Cleared once taken, so a later detection that finds nothing does not repeat this chip
    // change.
    AutoDetectDeviceFlag = 0;
    showChipChange(true);
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------
void main::timer1_Tick()
{
    int lang = uiLanguage();
    if (UsbConnectStatus == 1) {
        toolStripStatusLabel1->setVisible(false);
        toolStripStatusLabel6->setVisible(true);
        uidSecureEncryptionToolStripMenuItem->setEnabled(true);
        button4->setEnabled(true);
        comboBox4->setEnabled(true);
        // Set from the record on each connected tick, so the box follows a change made elsewhere
        // within about half a second.
        comboBox4->setCurrentIndex(wusb_uid_byte(wusb, wusb_uidEnableOffset) == 1 ? 1 : 0);
        OfflineDataManagementToolStripMenuItem->menuAction()->setVisible(offLineDownLoad_isOn_Falg == 1);
    } else {
        uidSecureEncryptionToolStripMenuItem->setEnabled(false);
        comboBox4->setCurrentIndex(0);
        comboBox4->setEnabled(false);
        button4->setEnabled(false);
        toolStripStatusLabel1->setVisible(true);
        toolStripStatusLabel6->setVisible(false);
    }
    // A programmer that is there but cannot be opened is told apart from
    // none at all, once in the information window and for as long as it
    // lasts in the status bar.
    const bool noAccess = front_end_programmer_inaccessible();
    toolStripStatusLabel1->setText(noAccess ? textOf(front_end_access_status()) : t::notConnected.text(lang));
    toolStripStatusLabel6->setText(t::connected.text(lang));
    // Reported only when access is first lost. accessLineShown_ falls back to false once access
    // returns, so a later loss is reported again.
    if (noAccess && !accessLineShown_) richTextBox1->rich_msg_ng(textOf(front_end_access_line()));
    accessLineShown_ = noAccess;

    // The mailbox is looked at before the lines, so a result that arrives
    // during this pass is completed on the next tick with all its lines.
    bool idle = usb_send_idle();
    showMessageLines();
    // Completion needs three things: the worker idle before the lines were read, a list that
    // started since the last completion, and no line left to show. If the worker ends just after
    // the idle check, idle is still false and completionStep runs 500 ms later.
    if (idle && dispflag == 1 && msglist_all_shown()) {
        dispflag = 0;
        // Set by postChecked and massPost, so a list that no post announced is shown without a
        // completion step. Clearing it first gives one completion per posted command.
        if (completionDue_) {
            completionDue_ = false;
            completionStep();
        }
    }
}

void main::showMessageLines()
{
    std::vector<MsgLine> lines = msglist_read_new();
    if (lines.empty()) return;
    // A list that restarted is a new command's report.
    if (lines.front().index == 0) dispflag = 1;
    for (const MsgLine& l : lines) {
        QString text = fromNarrow(l.text.c_str());
        if (l.shownState == 0)
            richTextBox1->rich_msg_ok(text);
        else
            richTextBox1->rich_msg_ng(text);
    }
}

// Counts seconds from the end of main_Load: ticks 1, 2 and 3 each show a picture, the second with
// a sound, and tick 4 hides them all and stops the timer. It relies on main_Load having set
// weoFalg to 0.
void main::timer2_Tick()
{
    ++weoFalg;
    if (weoFalg == 1) {
        pictures[0]->setVisible(true);
    } else if (weoFalg == 2) {
        pictures[1]->setVisible(true);
        spk(3);
    } else if (weoFalg == 3) {
        pictures[2]->setVisible(true);
    } else {
        for (QLabel* p : pictures)
            p->setVisible(false);
        timer2->stop();
    }
}

void main::timer10Ms_Tick()
{
    TimerMsCount += 10;
    showBusyState();
    uint32_t progress = usb_progress_value;
    uint32_t before = progress;
    const uint32_t mailbox = usb_send_func.load();
    uint32_t shown = shownProgress_.show(mailbox, pacer.tick(mailbox, progress));
    if (progress != before) usb_progress_value = progress;
    if (toolStripProgressBar1->value() != int(shown)) toolStripProgressBar1->setValue(int(shown));
}

// ---------------------------------------------------------------------------
// Precheck, programmer information, help, about
// ---------------------------------------------------------------------------
uint32_t main::check_usb_connent_status(usbLinkTry* link)
{
    usbLinkTry own;
    usbLinkTry& hold = link ? *link : own;
    FrontEndLine why;
    // An exchange of the window's own still running holds the link: busy.
    uint32_t r = front_end_precheck(&why, [this, &hold] { return !linkJob_.running() && hold.acquire(); });
    if (r != 0) richTextBox1->rich_msg_state(qs(why.text(wusb.languageFlag)), why.state);
    return r;
}

void main::richTextBox1_DoubleClick()
{
    if (check_usb_connent_status() != 0) return;
    // The query runs off the window's thread; its lines come when it ends.
    linkJob_.start([this](bool linkHeld) {
        VersionsReply reply;
        // Without the link no query is sent, and ok stays false.
        const bool ok = linkHeld && readProgrammerVersions(reply);
        // Widgets may be touched only on the window's thread, so the result is queued to it, with
        // the reply copied because the job's own variables are gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, ok, reply] {
                // Called before the test of ok, so that a failed query also ends the busy state;
                // otherwise the window would go on refusing commands.
                linkJob_.finish();
                if (!ok) return;
                richTextBox1->rich_msg_ok(fromNarrow(reply.appName.c_str()));
                richTextBox1->rich_msg_ok(fromNarrow(reply.infoText.c_str()));
                // Going through uint32_t keeps a capacity with its top bit set positive:
                // 0x80000000 is shown as 2147483648 bytes and not as a negative size.
                richTextBox1->rich_msg_ng(fromNarrow(reply.versionText.c_str()) + " = " +
                                          qs(ret_user_flash_size(int64_t(uint32_t(reply.capacity)))));
            },
            Qt::QueuedConnection);
    });
}

void main::contentToolStripMenuItem_Click()
{
    // The help pages lie in the application directory (or the installed tree
    // below the user's folder); a missing page is left to the desktop to report.
    const char* page = uiLanguage() == 1 ? "help/TORVA32_cn.html" : "help/TORVA32_en.html";
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(appDataFile(page))));
}

std::unique_ptr<QMessageBox> main::makeAboutBox()
{
    auto box = std::make_unique<QMessageBox>(this);
    box->setObjectName("about");
    box->setWindowTitle(L(t::aboutTitle));
    box->setTextFormat(Qt::RichText);
    QString maker = setting("links/makerPage").toHtmlEscaped();
    QString mail = setting("links/mailPage").toHtmlEscaped();
    box->setText(QString("<b>%1</b><br>Vendrel Electronics<br>TORVA32 programmer software<br>"
                         "<a href=\"%2\">%2</a><br><a href=\"%3\">%3</a>")
                     .arg(QString::fromLocal8Bit(TORVA32_ProjName).toHtmlEscaped(), maker, mail));
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return box;
}

void main::aboutBox()
{
    makeAboutBox()->exec();
}

void main::main_FormClosed()
{
    // Runs once. closeEvent also tests closed_, so a further close event skips the question about
    // a running operation.
    if (closed_) return;
    closed_ = true;
    // Stopped before the worker is shut down, so no mass production tick can post another command
    // to it.
    timerMass->stop();
    usb_send::usb_Colse();
    main_load_flag = 0;
    // Only a catalogue that loaded is written back.
    if (catalogueLoaded_) SaveDeviceFile();
}

} // namespace app
