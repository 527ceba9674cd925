// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: construction, start-up, chip changes, language, timers and
// the status bar.
#include "app/main.h"

#include "catalogue/app_dir.h"
#include "catalogue/companion_files.h"
#include "catalogue/derivation.h"
#include "catalogue/device_file.h"
#include "catalogue/display_text.h"
#include "catalogue/user_app_dir.h"
#include "catalogue/gui/devect_device.h"
#include "catalogue/gui/info.h"
#include "catalogue/gui/option.h"
#include "catalogue/gui/select_device.h"
#include "catalogue/gui/spi_speed.h"
#include "catalogue/records.h"
#include "common/buffers.h"
#include "common/feedback.h"
#include "common/gbk.h"
#include "common/routines.h"
#include "common/timer.h"
#include "common/wusb.h"
#include "config/config_file.h"
#include "config/gui/config2.h"
#include "engine/firmware.h"
#include "engine/front_end.h"
#include "engine/gui/download.h"
#include "engine/gui/updata.h"
#include "engine/gui/usbInstall.h"
#include "engine/web_update.h"
#include "engine/msglist.h"
#include "engine/usb_send.h"
#include "link/cusb.h"
#include "nand/gui/Nand_options.h"
#include "uid/uid_derive.h"
#include "ui/msgbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QKeySequence>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cstring>

char TORVA32_ProjName[128];
uint8_t main_load_flag = 0;

namespace app {

namespace t {
// Load errors of the start-up sequence.
const UiText deviceFileError{"device file load error,Please download and install again !",
                             "器件文件加载出错！ 请重新下载软件安装"};
const UiText appFileError{"app file load error,Please download and install again !",
                          "应用文件加载出错！ 请重新下载软件安装"};
const UiText mainCoreError{"Main Core file load error,Please download and install again !",
                           "主核芯文件加载出错！ 请重新下载软件安装"};
const UiText configFileError{"Config file load error,Please download and install again !",
                             "配置文件加载出错！ 请重新下载软件安装"};
const UiText infoManuf{"Manufacturer: ", "供应商名: "};
const UiText infoType{"Device Type : ", "芯片型号: "};
const UiText infoSize{"Device Size : ", "内存大小: "};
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

// Opening animation pictures and tool icons are drawn here, no artwork files.
QPixmap paintChipPicture(int step)
{
    QPixmap pm(96, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor body = step == 0 ? QColor(40, 40, 40) : step == 1 ? QColor(0, 90, 160) : QColor(0, 140, 60);
    p.setBrush(body);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(24, 12, 48, 40, 4, 4);
    p.setBrush(QColor(190, 190, 190));
    for (int i = 0; i < 4; ++i) {
        p.drawRect(14, 16 + i * 9, 10, 4);
        p.drawRect(72, 16 + i * 9, 10, 4);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(29, 17, 5, 5);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.drawText(QRect(24, 26, 48, 20), Qt::AlignCenter, step == 2 ? "OK" : "TORVA");
    return pm;
}

QIcon paintToolIcon(int kind)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor colours[] = {{0, 120, 200}, {0, 150, 80}, {200, 120, 0}, {120, 60, 160},
                                     {60, 60, 60},  {0, 140, 140}, {180, 40, 40}, {90, 90, 200}};
    p.setBrush(colours[kind % 8]);
    p.setPen(QPen(Qt::black, 1));
    switch (kind) {
    case 0:  // load: folder
        p.drawRect(3, 8, 18, 12);
        p.drawRect(3, 5, 8, 4);
        break;
    case 1:  // save: disk
        p.drawRect(4, 4, 16, 16);
        p.setBrush(Qt::white);
        p.drawRect(7, 4, 10, 6);
        break;
    case 2:  // buffer: hex grid
        p.drawRect(3, 3, 18, 18);
        p.setPen(Qt::white);
        for (int i = 1; i < 4; ++i) {
            p.drawLine(3, 3 + i * 4 + 1, 21, 3 + i * 4 + 1);
        }
        break;
    case 3:  // device: chip
        p.drawRect(7, 5, 10, 14);
        for (int i = 0; i < 3; ++i) {
            p.drawLine(3, 8 + i * 4, 7, 8 + i * 4);
            p.drawLine(17, 8 + i * 4, 21, 8 + i * 4);
        }
        break;
    case 4:  // config: gear-ish
        p.drawEllipse(5, 5, 14, 14);
        p.setBrush(Qt::white);
        p.drawEllipse(9, 9, 6, 6);
        break;
    case 5:  // info
        p.drawEllipse(3, 3, 18, 18);
        p.setPen(Qt::white);
        p.drawText(QRect(3, 3, 18, 18), Qt::AlignCenter, "i");
        break;
    case 6:  // option: check
        p.drawRect(4, 4, 16, 16);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(7, 12, 11, 16);
        p.drawLine(11, 16, 17, 8);
        break;
    default:  // help
        p.drawEllipse(3, 3, 18, 18);
        p.setPen(Qt::white);
        p.drawText(QRect(3, 3, 18, 18), Qt::AlignCenter, "?");
        break;
    }
    return QIcon(pm);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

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
}

main::~main() = default;

void main::caption(std::function<void(const QString&)> set, UiText text)
{
    set(text.text(uiLanguage()));
    captions_.push_back({std::move(set), text});
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------
void main::buildMenus()
{
    QMenuBar* bar = menuBar();
    auto menu = [&](QMenu*& m, const char* name, UiText text) {
        m = bar->addMenu(QString());
        m->setObjectName(name);
        caption([m](const QString& s) { m->setTitle(s); }, text);
    };
    auto item = [&](QMenu* m, QAction*& a, const char* name, UiText text, auto handler) {
        a = m->addAction(QString());
        a->setObjectName(name);
        caption([a](const QString& s) { a->setText(s); }, text);
        connect(a, &QAction::triggered, this, handler);
    };
    auto post = [this](uint32_t code) { return [this, code] { postCommand(code); }; };

    menu(fileToolStripMenuItem, "fileToolStripMenuItem", {"File", "文件"});
    item(fileToolStripMenuItem, loadFileToolStripMenuItem, "loadFileToolStripMenuItem", {"Load file", "加载文件"},
         [this] { OpenfileBinHex(); });
    item(fileToolStripMenuItem, saveFileToolStripMenuItem, "saveFileToolStripMenuItem", {"Save File", "保存文件"},
         [this] { SavefileBinHex(); });
    // Exit closes the window (the entry had no action of its own).
    item(fileToolStripMenuItem, exitToolStripMenuItem, "exitToolStripMenuItem", {"Exit", "退出"},
         [this] { close(); });

    menu(editEToolStripMenuItem, "editEToolStripMenuItem", {"Edit", "编辑"});
    item(editEToolStripMenuItem, dataBufferToolStripMenuItem, "dataBufferToolStripMenuItem",
         {"Data Buffer", "数据缓冲区"}, [this] { dataBufferToolStripMenuItem_Click(); });
    item(editEToolStripMenuItem, clearInfoWondowToolStripMenuItem, "clearInfoWondowToolStripMenuItem",
         {"Clear Info. Window", "清除信息窗口"}, [this] { richTextBox1->clear(); });
    item(editEToolStripMenuItem, fileMergingToolStripMenuItem, "fileMergingToolStripMenuItem",
         {"File Merging", "文件合并"}, [this] { fileMergingToolStripMenuItem_Click(); });

    menu(programmerToolStripMenuItem, "programmerToolStripMenuItem", {"Porgrammer", "编程器"});
    item(programmerToolStripMenuItem, reConnectToolStripMenuItem, "reConnectToolStripMenuItem",
         {"reConnect", "重新连接"}, [] {});
    item(programmerToolStripMenuItem, selfCheckToolStripMenuItem, "selfCheckToolStripMenuItem",
         {"self Check", "编程器自检"}, [] {});
    item(programmerToolStripMenuItem, installingAUSBDriveToolStripMenuItem, "installingAUSBDriveToolStripMenuItem",
         {"Installing a USB Drive", "USB驱动安装"}, [this] {
             usbInstall dlg(this);
             dlg.exec();
         });
    item(programmerToolStripMenuItem, uSBVID0483PID1499ToolStripMenuItem, "uSBVID0483PID1499ToolStripMenuItem",
         {"&USB (VID:0483  &PID:1499)", "&USB (VID:0483  &PID:1499)"}, [] {});
    // The project text box: hidden, and no control shows it.
    toolStripTextBox1 = new QLineEdit(this);
    toolStripTextBox1->setObjectName("toolStripTextBox1");
    toolStripTextBox1->setText("Input Project");
    toolStripTextBox1Action = new QWidgetAction(this);
    toolStripTextBox1Action->setDefaultWidget(toolStripTextBox1);
    toolStripTextBox1Action->setVisible(false);
    programmerToolStripMenuItem->addAction(toolStripTextBox1Action);
    connect(toolStripTextBox1, &QLineEdit::textChanged, this, &main::projectTextChanged);

    menu(deviceToolStripMenuItem, "deviceToolStripMenuItem", {"Device", "芯片"});
    item(deviceToolStripMenuItem, selectDeviceToolStripMenuItem, "selectDeviceToolStripMenuItem",
         {"Select Device", "选择芯片"}, [this] {
             if (busyRefused()) return;
             seldevice();
             refreshAfterChange();
         });
    item(deviceToolStripMenuItem, AutoDetectDeviceTypeToolStripMenuItem, "AutoDetectDeviceTypeToolStripMenuItem",
         {"Auto Detect Device Type", "自动检测型号"}, [this] { AutoDetectDeviceTypeToolStripMenuItem_Click(); });
    item(deviceToolStripMenuItem, ConfigOptionToolStripMenuItem, "ConfigOptionToolStripMenuItem",
         {"Config Option", "配置/选项"}, [this] {
        if (!busyRefused()) openConfigRegisterEditor(this);
    });
    item(deviceToolStripMenuItem, SerialNumberSettingToolStripMenuItem,
         "SerialNumberSettingToolStripMenuItem", {"Serial Number Setting", "滚动码设置"},
         [this] { serialNumberSetting(); });
    item(deviceToolStripMenuItem, informationToolStripMenuItem, "informationToolStripMenuItem",
         {"Information", "信息"}, [this] {
             info dlg(this);
             dlg.exec();
         });
    OfflineDataManagementToolStripMenuItem = deviceToolStripMenuItem->addMenu(QString());
    OfflineDataManagementToolStripMenuItem->setObjectName("OfflineDataManagementToolStripMenuItem");
    caption([this](const QString& s) { OfflineDataManagementToolStripMenuItem->setTitle(s); },
            {"Offline Data Management", "脱机数据管理"});
    OfflineDataManagementToolStripMenuItem->menuAction()->setVisible(false);
    item(OfflineDataManagementToolStripMenuItem, downOfflineDataToolStripMenuItem, "downOfflineDataToolStripMenuItem",
         {"Down Offline Data", "下载脱机数据"}, [this] {
             if (busyRefused()) return;
             download dlg(this, {[this] { showMessageLines(); }, {}, {}});
             dlg.exec();
             // Its serial number settings may have written into the buffer.
             comboBox3->setCurrentIndex(wusb.serialNumEnable == 1 ? 1 : 0);
             if (usb_send_idle()) userDataCheckSum();
         });
    item(deviceToolStripMenuItem, sPISpeedSettingToolStripMenuItem, "sPISpeedSettingToolStripMenuItem",
         {"SPI speed Setting", "SPI速度设置 "}, [this] {
             if (busyRefused()) return;
             spi_speed dlg(this);
             dlg.exec();
             LanguageSelectDisp(wusb.languageFlag);
         });
    item(deviceToolStripMenuItem, nandFlashOptionsToolStripMenuItem, "nandFlashOptionsToolStripMenuItem",
         {"Nand_Flash_Options", "Nand Flash烧录选项"}, [this] {
             // The dialog changes the settings record the worker is using.
             if (busyRefused()) return;
             Nand_options dlg(this);
             dlg.exec();
         });
    item(deviceToolStripMenuItem, uidSecureEncryptionToolStripMenuItem, "uidSecureEncryptionToolStripMenuItem",
         {"UID SecureEncryption", "UID安全加密"}, [this] { uidSecureEncryptionToolStripMenuItem_Click(); });

    menu(operateToolStripMenuItem, "operateToolStripMenuItem", {"Operate", "操作"});
    item(operateToolStripMenuItem, optionToolStripMenuItem, "optionToolStripMenuItem", {"Option", "选项"}, [this] {
        if (busyRefused()) return;
        option dlg(this);
        dlg.exec();
        proItemDisp_init();
    });
    item(operateToolStripMenuItem, firmwareUpdateToolStripMenuItem, "firmwareUpdateToolStripMenuItem",
         {"Firmware Update", "固件刷新"}, [this] {
             // Rewrites the application: only while connected and idle, with
             // the link held from the status query on.
             usbLinkTry link;
             if (check_usb_connent_status(&link) != 0) return;
             firmware_update_app();
             showMessageLines();
         });
    operateToolStripMenuItem->addSeparator();
    item(operateToolStripMenuItem, autoProgramToolStripMenuItem, "autoProgramToolStripMenuItem",
         {"Auto Program", "自动烧录"}, post(funcAutoProgram));
    item(operateToolStripMenuItem, massProductionToolStripMenuItem, "massProductionToolStripMenuItem",
         {"Mass Production", "量产烧录"}, [this] { mass_product(); });
    operateToolStripMenuItem->addSeparator();
    item(operateToolStripMenuItem, eraseToolStripMenuItem, "eraseToolStripMenuItem", {"Erase", "擦除"},
         post(funcErase));
    item(operateToolStripMenuItem, blankCheckToolStripMenuItem, "blankCheckToolStripMenuItem",
         {"blank Check", "查空"}, post(funcBlank));
    item(operateToolStripMenuItem, programToolStripMenuItem, "programToolStripMenuItem", {"Program", "编程"},
         post(funcProgram));
    item(operateToolStripMenuItem, verifyToolStripMenuItem, "verifyToolStripMenuItem", {"Verify", "校验"},
         post(funcVerify));
    item(operateToolStripMenuItem, writeConfigToolStripMenuItem, "writeConfigToolStripMenuItem",
         {"Write Config", "写配置"}, post(funcWriteConfig));
    item(operateToolStripMenuItem, writeSecurityRegisterToolStripMenuItem, "writeSecurityRegisterToolStripMenuItem",
         {"Write Security Register", "写安全寄存器"}, post(funcWriteSecReg));
    operateToolStripMenuItem->addSeparator();
    item(operateToolStripMenuItem, readChipToolStripMenuItem, "readChipToolStripMenuItem", {"Read Chip", "读芯片"},
         post(funcReadChip));
    // Reads read the chip twice and refuse a result whose passes differ.
    QAction* readTwice = nullptr;
    item(operateToolStripMenuItem, readTwice, "readTwiceToolStripMenuItem",
         {"Read Chip Twice and Compare", "读芯片两遍并比较"},
         [](bool on) { usb_send::readPasses.store(on ? 2 : 1); });
    readTwice->setCheckable(true);
    item(operateToolStripMenuItem, readConfigToolStripMenuItem, "readConfigToolStripMenuItem",
         {"Read Config", "读配置"}, post(funcReadConfig));
    item(operateToolStripMenuItem, readSecurityRegisterToolStripMenuItem, "readSecurityRegisterToolStripMenuItem",
         {"Read Security Register", "读安全寄存器"}, post(funcReadSecReg));
    item(operateToolStripMenuItem, readIDToolStripMenuItem, "readIDToolStripMenuItem", {"Read ID", "读ID"},
         post(funcReadId));
    item(operateToolStripMenuItem, readPinsToolStripMenuItem, "readPinsToolStripMenuItem", {"Read Pins", "读引脚"},
         [this] { readPinsToolStripMenuItem_Click(); });

    menu(helpToolStripMenuItem, "helpToolStripMenuItem", {"Help", "帮助"});
    item(helpToolStripMenuItem, contentToolStripMenuItem, "contentToolStripMenuItem", {"Content", "帮助主题"},
         [this] { contentToolStripMenuItem_Click(); });
    item(helpToolStripMenuItem, updataCheckToolStripMenuItem, "updataCheckToolStripMenuItem",
         {"Updata Check", "更新检查"}, [this] {
             webUpdataSta = 0;
             updata dlg(WebUpdateConfig::fromSettings(QString::fromStdString(AppPath),
                                                      webProgramVersion(TORVA32_ProjName)),
                        this);
             dlg.setWindowTitle("Updata Check ");
             dlg.exec();
             if (webUpdataSta == 1) close();
         });
    item(helpToolStripMenuItem, aboutToolStripMenuItem, "aboutToolStripMenuItem", {"About", "关于"},
         [this] { aboutBox(); });

    menu(LanguageToolStripMenuItem, "LanguageToolStripMenuItem", {"Language", "语言选择"});
    item(LanguageToolStripMenuItem, englishToolStripMenuItem, "englishToolStripMenuItem", {"English", "英文"},
         [this] { englishToolStripMenuItem_Click(); });
    item(LanguageToolStripMenuItem, chinesToolStripMenuItem, "chinesToolStripMenuItem", {"Chinese", "中文"},
         [this] { chinesToolStripMenuItem_Click(); });

    // The maker's menu: hidden until the access word is typed.
    manufacturerToolStripMenuItem = bar->addMenu("Manufacturer");
    manufacturerToolStripMenuItem->setObjectName("manufacturerToolStripMenuItem");
    manufacturerToolStripMenuItem->menuAction()->setVisible(false);
    readsCoreToolStripMenuItem = manufacturerToolStripMenuItem->addAction("Reads Core");
    readsCoreToolStripMenuItem->setObjectName("readsCoreToolStripMenuItem");
    readsDeviceCoreToolStripMenuItem = manufacturerToolStripMenuItem->addAction("Reads_Device_Core");
    readsDeviceCoreToolStripMenuItem->setObjectName("readsDeviceCoreToolStripMenuItem");
    readsCoreWorkToolStripMenuItem = manufacturerToolStripMenuItem->addAction("Reads CoreWork");
    readsCoreWorkToolStripMenuItem->setObjectName("readsCoreWorkToolStripMenuItem");
    readsCoreWorkToolStripMenuItem->setEnabled(false);
    connect(readsCoreToolStripMenuItem, &QAction::triggered, this, [this] { makerReadCore(false); });
    connect(readsDeviceCoreToolStripMenuItem, &QAction::triggered, this, [this] { makerReadCore(true); });

    // Keys for the file commands and the main operations; the menus show them.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {loadFileToolStripMenuItem, QKeySequence::Open},
        {saveFileToolStripMenuItem, QKeySequence::Save},
        {exitToolStripMenuItem, QKeySequence::Quit},
        {selectDeviceToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_D)},
        {autoProgramToolStripMenuItem, QKeySequence(Qt::Key_F5)},
        {eraseToolStripMenuItem, QKeySequence(Qt::Key_F6)},
        {blankCheckToolStripMenuItem, QKeySequence(Qt::Key_F7)},
        {programToolStripMenuItem, QKeySequence(Qt::Key_F8)},
        {verifyToolStripMenuItem, QKeySequence(Qt::Key_F9)},
        {readChipToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_R)},
        {readIDToolStripMenuItem, QKeySequence(Qt::CTRL | Qt::Key_I)},
    };
    for (const auto& [action, key] : keys) action->setShortcut(key);
}

void main::notYetAvailable() { richTextBox1->rich_msg_ye(L(t::notInThisBuild)); }

// ---------------------------------------------------------------------------
// Tool bar
// ---------------------------------------------------------------------------
void main::buildToolBar()
{
    toolStrip1 = addToolBar("toolStrip1");
    toolStrip1->setObjectName("toolStrip1");
    toolStrip1->setMovable(false);
    toolStrip1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    auto button = [&](QToolButton*& b, const char* name, UiText text, int icon, auto handler) {
        b = new QToolButton(this);
        b->setObjectName(name);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        if (icon >= 0) b->setIcon(paintToolIcon(icon));
        if (text.en) caption([b](const QString& s) { b->setText(s); }, text);
        connect(b, &QToolButton::clicked, this, handler);
        toolStrip1->addWidget(b);
    };
    button(toolbLoad, "toolbLoad", {"Load", "加载文件"}, 0, [this] { OpenfileBinHex(); });
    toolStripSplitButton1 = new QToolButton(this);
    toolStripSplitButton1->setObjectName("toolStripSplitButton1");
    toolStripSplitButton1->setPopupMode(QToolButton::InstantPopup);
    toolStripSplitButton1->setArrowType(Qt::DownArrow);
    recentMenu = new QMenu(toolStripSplitButton1);
    toolStripSplitButton1->setMenu(recentMenu);
    connect(recentMenu, &QMenu::aboutToShow, this, [this] { UpdateRecentMenu(); });
    toolStrip1->addWidget(toolStripSplitButton1);
    button(toolbSave, "toolbSave", {"Save", "保存文件"}, 1, [this] { SavefileBinHex(); });
    button(toolbBuff, "toolbBuff", {"Buffer", "缓冲区"}, 2, [this] { dataBufferToolStripMenuItem_Click(); });
    button(toolbDevice, "toolbDevice", {"Device", "芯片"}, 3, [this] {
        if (busyRefused()) return;
        seldevice();
        refreshAfterChange();
    });
    toolStripSplitButton2 = new QToolButton(this);
    toolStripSplitButton2->setObjectName("toolStripSplitButton2");
    toolStripSplitButton2->setArrowType(Qt::DownArrow);
    toolStrip1->addWidget(toolStripSplitButton2);
    button(toolbConfig, "toolbConfig", {"Config", "配置"}, 4, [this] {
        if (!busyRefused()) openConfigRegisterEditor(this);
    });
    button(toolbInfo, "toolbInfo", {"Info.", "信息"}, 5, [this] {
        info dlg(this);
        dlg.exec();
    });
    button(toolbOption, "toolbOption", {"Option", "选项"}, 6, [this] {
        if (busyRefused()) return;
        option dlg(this);
        dlg.exec();
        proItemDisp_init();
    });
    button(toolbHelp, "toolbHelp", {"Help", "帮助"}, 7, [this] { aboutBox(); });
}

// ---------------------------------------------------------------------------
// Main panel
// ---------------------------------------------------------------------------
void main::buildPanel()
{
    auto* central = new QWidget(this);
    central->setObjectName("groupBox9");
    auto* outer = new QHBoxLayout(central);

    auto* left = new QVBoxLayout;
    groupBox7 = new QGroupBox(central);
    groupBox7->setObjectName("groupBox7");
    auto* chip = new QGridLayout(groupBox7);
    auto capLabel = [&](QLabel*& l, const char* name, UiText text) {
        l = new QLabel(groupBox7);
        l->setObjectName(name);
        caption([l](const QString& s) { l->setText(s); }, text);
    };
    auto valLabel = [&](QLabel*& l, const char* name) {
        l = new QLabel(groupBox7);
        l->setObjectName(name);
        l->setStyleSheet("color: rgb(0,0,200); font-weight: bold;");
    };
    capLabel(labManufCaption, "labManufCaption", {"Manufacturer:", "厂商:"});
    capLabel(labTypeCaption, "labTypeCaption", {"Type:", "型号:"});
    capLabel(labAdapCaption, "labAdapCaption", {"Adapter:", "适配器:"});
    capLabel(labSizeCaption, "labSizeCaption", {"Size:", "大小:"});
    capLabel(label3Caption, "label3Caption", {"Work Volt:", "工作电压:"});
    valLabel(labManuf, "labManuf");
    valLabel(labType, "labType");
    valLabel(labAdap, "labAdap");
    valLabel(labSize, "labSize");
    valLabel(label3, "label3");
    chip->addWidget(labManufCaption, 0, 0);
    chip->addWidget(labManuf, 0, 1);
    chip->addWidget(labTypeCaption, 0, 2);
    chip->addWidget(labType, 0, 3);
    chip->addWidget(labAdapCaption, 1, 0);
    chip->addWidget(labAdap, 1, 1);
    chip->addWidget(labSizeCaption, 1, 2);
    chip->addWidget(labSize, 1, 3);
    chip->addWidget(label3Caption, 2, 0);
    chip->addWidget(label3, 2, 1);
    chip->setColumnStretch(1, 1);
    chip->setColumnStretch(3, 1);

    groupBox8 = new QGroupBox(central);
    groupBox8->setObjectName("groupBox8");
    auto* files = new QGridLayout(groupBox8);
    auto fileRow = [&](int row, QLabel*& l, QLineEdit*& e, const char* lname, const char* ename, UiText text) {
        l = new QLabel(groupBox8);
        l->setObjectName(lname);
        caption([l](const QString& s) { l->setText(s); }, text);
        e = new QLineEdit(groupBox8);
        e->setObjectName(ename);
        e->setReadOnly(true);
        files->addWidget(l, row, 0);
        files->addWidget(e, row, 1);
    };
    fileRow(0, labDataFile, textDatafile, "labDataFile", "textDatafile", {"Data File:", "数据文件:"});
    fileRow(1, labFileSum, textFileSum, "labFileSum", "textFileSum", {"File Checksum:", "文件累加和:"});
    fileRow(2, labBuffSum, textBuffSum, "labBuffSum", "textBuffSum", {"Buffer Checksum:", "缓冲区累加和:"});

    groupBox6 = new QGroupBox(central);
    groupBox6->setObjectName("groupBox6");
    auto* infoLay = new QVBoxLayout(groupBox6);
    auto* pics = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        pictures[i] = new QLabel(groupBox6);
        pictures[i]->setObjectName(QString("pictureBox%1").arg(i + 1));
        pictures[i]->setPixmap(paintChipPicture(i));
        pictures[i]->setVisible(false);
        pics->addWidget(pictures[i]);
    }
    pics->addStretch();
    infoLay->addLayout(pics);
    richTextBox1 = new InfoWindow(groupBox6);
    infoLay->addWidget(richTextBox1, 1);
    connect(richTextBox1, &InfoWindow::doubleClicked, this, &main::richTextBox1_DoubleClick);

    left->addWidget(groupBox7);
    left->addWidget(groupBox6, 1);
    left->addWidget(groupBox8);

    groupBox1 = new QGroupBox(central);
    groupBox1->setObjectName("groupBox1");
    auto* tabLay = new QVBoxLayout(groupBox1);
    tabControl1 = new QTabWidget(groupBox1);
    tabControl1->setObjectName("tabControl1");
    tabLay->addWidget(tabControl1);
    buildTabs();

    outer->addLayout(left, 3);
    outer->addWidget(groupBox1, 2);
    setCentralWidget(central);
}

void main::buildTabs()
{
    // Manual
    auto* manual = new QWidget;
    manual->setObjectName("tabPage1");
    auto* ml = new QVBoxLayout(manual);
    auto opButton = [&](QPushButton*& b, const char* name, UiText text, uint32_t code) {
        b = new QPushButton(manual);
        b->setObjectName(name);
        b->setMinimumHeight(34);
        caption([b](const QString& s) { b->setText(s); }, text);
        connect(b, &QPushButton::clicked, this, [this, code] { postCommand(code); });
        ml->addWidget(b);
    };
    opButton(bErase, "bErase", {"Erase", "擦除"}, funcErase);
    opButton(bBlankCheck, "bBlankCheck", {"Blank Check", "查空"}, funcBlank);
    opButton(bProgram, "bProgram", {"Program", "编程"}, funcProgram);
    opButton(bVerify, "bVerify", {"Verify", "校验"}, funcVerify);
    opButton(bWriteConfig, "bWriteConfig", {"Write Config", "写配置"}, funcWriteConfig);
    opButton(bReadChip, "bReadChip", {"Read Chip", "读芯片"}, funcReadChip);
    opButton(bReadConfig, "bReadConfig", {"Read Config", "读配置"}, funcReadConfig);
    ml->addStretch();
    tabControl1->addTab(manual, QString());
    caption([this](const QString& s) { tabControl1->setTabText(0, s); }, {"Manual", "手动烧录"});

    // Auto
    auto* autoTab = new QWidget;
    autoTab->setObjectName("tabPage2");
    auto* al = new QGridLayout(autoTab);
    // The items in a box of their own, which is disabled while an operation
    // runs; the boxes keep their own enabled state for the chip.
    auto* items = new QWidget(autoTab);
    items->setObjectName("autoItems");
    auto* il = new QGridLayout(items);
    il->setContentsMargins(0, 0, 0, 0);
    al->addWidget(items, 0, 0, 7, 2);
    label1 = new QLabel(items);
    label1->setObjectName("label1");
    caption([this](const QString& s) { label1->setText(s); }, {"Item:", "编程项目："});
    il->addWidget(label1, 0, 0, 1, 2);
    struct Box {
        QCheckBox** box;
        const char* name;
        UiText text;
    };
    Box boxes[] = {{&checkBoxErase, "checkBoxErase", {"Erase", "擦除"}},
                   {&checkBoxBlank, "checkBoxBlank", {"Blank", "查空"}},
                   {&checkBoxProgram, "checkBoxProgram", {"Program", "编程"}},
                   {&checkBoxVerify, "checkBoxVerify", {"Verify", "校验"}},
                   {&checkBoxWritConfig, "checkBoxWritConfig", {"WritConfig", "写配置"}},
                   {&checkBoxSecurityReg, "checkBoxSecurityReg", {"SecurityReg", "写安全寄存器"}}};
    for (int i = 0; i < 6; ++i) {
        itemNumbers[i] = new QLabel(QString::number(i + 1), items);
        QCheckBox* b = new QCheckBox(items);
        b->setObjectName(boxes[i].name);
        caption([b](const QString& s) { b->setText(s); }, boxes[i].text);
        *boxes[i].box = b;
        il->addWidget(itemNumbers[i], i + 1, 0);
        il->addWidget(b, i + 1, 1);
    }
    disableWhileBusy(items);
    connect(checkBoxErase, &QCheckBox::clicked, this, [](bool on) { wusb.autoErase = on; });
    connect(checkBoxBlank, &QCheckBox::clicked, this, [](bool on) { wusb.autoBlank = on; });
    connect(checkBoxProgram, &QCheckBox::clicked, this, [](bool on) { wusb.autoProgram = on; });
    connect(checkBoxVerify, &QCheckBox::clicked, this, [](bool on) { wusb.autoVerify = on; });
    connect(checkBoxWritConfig, &QCheckBox::clicked, this, [this](bool on) {
        wusb.autoWriteCfg = on ? 1 : 0;
        if (on) checkBox3->setEnabled(true);
        checkBox3->setChecked(on);
    });
    connect(checkBoxSecurityReg, &QCheckBox::clicked, this, [this](bool on) {
        wusb.secRegArea = on ? 1 : 0;
        if (on) checkBox2->setEnabled(true);
        checkBox2->setChecked(on);
    });
    bAutoStart = new QPushButton(autoTab);
    bAutoStart->setObjectName("bAutoStart");
    bAutoStart->setMinimumHeight(34);
    caption([this](const QString& s) { bAutoStart->setText(s); }, {"Auto Start", "单个烧录"});
    connect(bAutoStart, &QPushButton::clicked, this, [this] { postCommand(funcAutoProgram); });
    bMassProduct = new QPushButton(autoTab);
    bMassProduct->setObjectName("bMassProduct");
    bMassProduct->setMinimumHeight(34);
    caption([this](const QString& s) { bMassProduct->setText(s); }, {"Mass Product", "量产烧录"});
    connect(bMassProduct, &QPushButton::clicked, this, [this] { mass_product(); });
    al->addWidget(bAutoStart, 7, 0, 1, 2);
    al->addWidget(bMassProduct, 8, 0, 1, 2);
    auto counter = [&](QLabel*& l, QLineEdit*& e, const char* lname, const char* ename, UiText text, int row) {
        l = new QLabel(autoTab);
        l->setObjectName(lname);
        caption([l](const QString& s) { l->setText(s); }, text);
        e = new QLineEdit("00000", autoTab);
        e->setObjectName(ename);
        e->setReadOnly(true);
        e->installEventFilter(this);
        al->addWidget(l, row, 0);
        al->addWidget(e, row, 1);
    };
    counter(labSuccess, textSuccess, "labSuccess", "textSuccess", {"Success:", "成功:"}, 9);
    counter(labFail, textFail, "labFail", "textFail", {"Fail:", "失败:"}, 10);
    textSuccess->setStyleSheet("color: rgb(0,160,0); font-weight: bold;");
    textFail->setStyleSheet("color: rgb(220,0,0); font-weight: bold;");
    al->setRowStretch(11, 1);
    tabControl1->addTab(autoTab, QString());
    caption([this](const QString& s) { tabControl1->setTabText(1, s); }, {"Auto", "自动烧录"});

    // Setting
    auto* setTab = new QWidget;
    setTab->setObjectName("tabPage3");
    auto* sl = new QVBoxLayout(setTab);
    groupSpiIo = new QGroupBox("SPI IO", setTab);
    groupSpiIo->setObjectName("groupSpiIo");
    auto* io = new QHBoxLayout(groupSpiIo);
    comboBox1 = new QComboBox(groupSpiIo);
    comboBox1->setObjectName("comboBox1");
    io->addWidget(comboBox1, 1);
    button1 = new QPushButton(groupSpiIo);
    button1->setObjectName("button1");
    caption([this](const QString& s) { button1->setText(s); }, {"Nand Flaash Options", "Nand Flash烧录选项"});
    connect(button1, &QPushButton::clicked, nandFlashOptionsToolStripMenuItem, &QAction::trigger);
    io->addWidget(button1);
    sl->addWidget(groupSpiIo);
    connect(comboBox1, &QComboBox::textActivated, this, [this](const QString& text) {
        if (wusb.chipType == 1 || wusb.chipType == 2) {
            wusb.spiIoMode = spiIoModeOf(text.toStdString());
            if (wusb.spiIoMode == 1 && text != spiIoX1) comboBox1->setCurrentText(spiIoX1);
        } else {
            comboBox1->setEnabled(false);
            wusb.spiIoMode = 0;
        }
    });

    groupArea = new QGroupBox(setTab);
    groupArea->setObjectName("groupArea");
    caption([this](const QString& s) { groupArea->setTitle(s); }, {"Progragming Area", "烧录区域"});
    auto* ar = new QGridLayout(groupArea);
    checkBox1 = new QCheckBox(groupArea);
    checkBox1->setObjectName("checkBox1");
    checkBox1->setChecked(true);
    checkBox2 = new QCheckBox("B: Security Register", groupArea);
    checkBox2->setObjectName("checkBox2");
    label15 = new QLabel(groupArea);
    label15->setObjectName("label15");
    checkBox3 = new QCheckBox("C: Status Register", groupArea);
    checkBox3->setObjectName("checkBox3");
    button3 = new QPushButton("...", groupArea);
    button3->setObjectName("button3");
    button3->setAccessibleName("Config Option");
    connect(button3, &QPushButton::clicked, this, [this] {
        if (!busyRefused()) openConfigRegisterEditor(this);
    });
    ar->addWidget(checkBox1, 0, 0, 1, 2);
    ar->addWidget(checkBox2, 1, 0);
    ar->addWidget(label15, 1, 1);
    ar->addWidget(checkBox3, 2, 0);
    ar->addWidget(button3, 2, 1);
    sl->addWidget(groupArea);
    connect(checkBox1, &QCheckBox::clicked, this, [this] {
        checkBox1->setChecked(true);
        wusb.areaFlashSel = 1;
    });
    connect(checkBox2, &QCheckBox::clicked, this, [](bool on) { wusb.secRegArea = wusb.areaSecRegSel = on; });
    connect(checkBox3, &QCheckBox::clicked, this, [](bool on) {
        if (wusb.configRegCount != 0) wusb.autoWriteCfg = wusb.areaConfigSel = on;
    });

    groupSpiSpeed = new QGroupBox(setTab);
    groupSpiSpeed->setObjectName("groupSpiSpeed");
    caption([this](const QString& s) { groupSpiSpeed->setTitle(s); }, {"SPI Speed", "SPI烧录速度"});
    auto* sp = new QHBoxLayout(groupSpiSpeed);
    comboBox2 = new QComboBox(groupSpiSpeed);
    comboBox2->setObjectName("comboBox2");
    sp->addWidget(comboBox2);
    sl->addWidget(groupSpiSpeed);
    connect(comboBox2, &QComboBox::textActivated, this, [this](const QString& text) {
        const UiText* items[] = {&t::speedFast, &t::speedNormal, &t::speedSlow};
        for (int i = 0; i < 3; ++i)
            if (text == L(*items[i])) wusb.spiSpeedCode = spiSpeedCodeAt(i);
        if (text.isEmpty()) comboBox2->setCurrentIndex(spiSpeedShow(wusb));
    });

    groupAutoSn = new QGroupBox(setTab);
    groupAutoSn->setObjectName("groupAutoSn");
    caption([this](const QString& s) { groupAutoSn->setTitle(s); }, {"Auto S/N", "自动滚动码"});
    auto* sn = new QHBoxLayout(groupAutoSn);
    comboBox3 = new QComboBox(groupAutoSn);
    comboBox3->setObjectName("comboBox3");
    comboBox3->setEnabled(false);
    button2 = new QPushButton("...", groupAutoSn);
    button2->setObjectName("button2");
    button2->setAccessibleName("Serial Number Setting");
    connect(button2, &QPushButton::clicked, this, [this] { serialNumberSetting(); });
    sn->addWidget(comboBox3, 1);
    sn->addWidget(button2);
    sl->addWidget(groupAutoSn);

    groupUid = new QGroupBox(setTab);
    groupUid->setObjectName("groupUid");
    caption([this](const QString& s) { groupUid->setTitle(s); }, {"UID Encryption", "UID安全加密"});
    auto* ud = new QHBoxLayout(groupUid);
    comboBox4 = new QComboBox(groupUid);
    comboBox4->setObjectName("comboBox4");
    comboBox4->addItems({"Disable", "Enable"});
    comboBox4->setEnabled(false);
    button4 = new QPushButton("...", groupUid);
    button4->setObjectName("button4");
    button4->setEnabled(false);
    connect(button4, &QPushButton::clicked, this, [this] { uidSecureEncryptionToolStripMenuItem_Click(); });
    // The selector switches encryption like the dialog's Enable / Disable(Off),
    // but not over a lock (the dialog's entry asks about that) or a command.
    connect(comboBox4, &QComboBox::activated, this, [this](int index) {
        if (!uid_controls(wusb).locked && !busyRefused()) uid_set_enable(wusb, index == 1);
        comboBox4->setCurrentIndex(uid_controls(wusb).enabled ? 1 : 0);
    });
    ud->addWidget(comboBox4, 1);
    ud->addWidget(button4);
    sl->addWidget(groupUid);
    sl->addStretch();
    // Everything on this tab edits the settings record or opens a window
    // that does.
    for (QWidget* g : {(QWidget*)groupSpiIo, (QWidget*)groupArea, (QWidget*)groupSpiSpeed, (QWidget*)groupAutoSn,
                       (QWidget*)groupUid})
        disableWhileBusy(g);
    tabControl1->addTab(setTab, QString());
    caption([this](const QString& s) { tabControl1->setTabText(2, s); }, {"Setting", "设置"});
}

// ---------------------------------------------------------------------------
// Status bar
// ---------------------------------------------------------------------------
void main::buildStatusBar()
{
    QStatusBar* sb = statusBar();
    sb->setObjectName("statusStrip1");
    toolStripStatusLabel3 = new QLabel("<a href=\"maker\">Vendrel</a>", this);
    toolStripStatusLabel3->setObjectName("toolStripStatusLabel3");
    connect(toolStripStatusLabel3, &QLabel::linkActivated, this, [this] { openUrlSetting("links/makerPage"); });
    toolStripStatusLabel4 = new QLabel("<a href=\"mail\">E-Mail</a>", this);
    toolStripStatusLabel4->setObjectName("toolStripStatusLabel4");
    connect(toolStripStatusLabel4, &QLabel::linkActivated, this, [this] { openUrlSetting("links/mailPage"); });
    toolStripProgressBar1 = new QProgressBar(this);
    toolStripProgressBar1->setObjectName("toolStripProgressBar1");
    toolStripProgressBar1->setRange(0, 100);
    toolStripProgressBar1->setValue(0);
    toolStripProgressBar1->setMaximumWidth(260);
    toolStripStatusLabel1 = new QLabel(this);
    toolStripStatusLabel1->setObjectName("toolStripStatusLabel1");
    toolStripStatusLabel1->setStyleSheet("color: rgb(220,0,0);");
    toolStripStatusLabel5 = new QLabel(this);
    toolStripStatusLabel5->setObjectName("toolStripStatusLabel5");
    toolStripStatusLabel6 = new QLabel(this);
    toolStripStatusLabel6->setObjectName("toolStripStatusLabel6");
    toolStripStatusLabel6->setStyleSheet("color: rgb(0,160,0);");
    toolStripStatusLabel6->setVisible(false);
    toolStripStatusLabel1->setText(L(t::notConnected));
    toolStripStatusLabel6->setText(L(t::connected));
    sb->addWidget(toolStripStatusLabel3);
    sb->addWidget(toolStripStatusLabel4);
    sb->addWidget(toolStripProgressBar1, 1);
    sb->addWidget(toolStripStatusLabel1);
    sb->addWidget(toolStripStatusLabel5);
    sb->addWidget(toolStripStatusLabel6);
}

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
    for (const Caption& c : captions_) c.set(c.text.text(lang));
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
    if (busyRefused()) return;  // the language is part of the settings record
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
void main::loadError(const UiText& text)
{
    richTextBox1->clear();
    richTextBox1->rich_msg_ng(text.text(fhead.languageFlag == 1 ? 1 : 0));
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
    memset(&fhead, 0, sizeof fhead);
    memset(device_buff, 0, deviceBuffSize);
    const AppDirChoice appDir = chooseAppDirForUser();
    AppPath = appDir.path;
    work_take_AppPath();

    if (LoadDeviceFile() == 0) {
        // Both languages: the language is stored in the file that failed.
        richTextBox1->clear();
        richTextBox1->rich_msg_ng(t::deviceFileError.text(0));
        richTextBox1->rich_msg_ng(t::deviceFileError.text(1));
        const CatalogueMessage& why = deviceFileLoadStatus();
        if (!why.ok()) richTextBox1->rich_msg_ye(qs(why.text(0)));
        return;
    }
    catalogueLoaded_ = true;
    wusb.languageFlag = fhead.languageFlag == 1 ? 1 : 0;
    LanguageSelectDisp(fhead.languageFlag);
    for (const FrontEndLine& l : front_end_app_dir_lines(appDir))
        l.state == 0 ? richTextBox1->rich_msg_ok(textOf(l)) : richTextBox1->rich_msg_ye(textOf(l));
    fillChipLabels();
    if (LoadAppFile() == 0) {
        loadError(t::appFileError);
        return;
    }
    if (LoadMainCoreFile() == 0) {
        loadError(t::mainCoreError);
        return;
    }
    if (devi.configRegCount != 0) {
        if (LoadConfigFile() == 0) {
            loadError(t::configFileError);
            return;
        }
        wusb.configReg1 = devi.configDefault1;
        wusb.configReg2 = devi.configDefault2;
        wusb.configReg3 = devi.configDefault3;
    }
    fhead_devive_manuf_to_wusb();
    nandSetup();
    usb_send::FuncEnable = 0;
    TimerMsCount = 0;
    proItemDisp_init();
    ok_number = fail_number = 0;
    if (devi.chipType == 3) retI2cKeyLoat();
    msg_diaplay_devive_info();
    disp_secReg_flash();
    disp_WorkVolt();
    configCountCheck();
    Set_Config_Load();
    SPI_Qund_Dual_Select();
    uidSecureEncryptionToolStripMenuItem->setEnabled(false);
    comboBox4->setCurrentIndex(0);
    comboBox4->setEnabled(false);
    button4->setEnabled(false);
    clearBufferByRule();
    userDataCheckSum();
    usb_send::usb_load();
    workerStarted_ = true;
    timer2->start();
}

void main::nandSetup()
{
    // The NAND options button and entry belong to SPI NAND chips.
    bool nand = devi.chipType == 2;
    button1->setVisible(nand);
    button1->setEnabled(nand);
    nandFlashOptionsToolStripMenuItem->setEnabled(nand);
}

void main::configCountCheck()
{
    config_count_warning w = verify_current_config_byte_long();
    if (w.show) richTextBox1->rich_msg_ye(qs(w.text(wusb.languageFlag)));
}

void main::msg_diaplay_devive_info()
{
    richTextBox1->clear();
    richTextBox1->rich_msg_bl(L(t::infoManuf) + labManuf->text());
    richTextBox1->rich_msg_bl(L(t::infoType) + labType->text());
    richTextBox1->rich_msg_bl(L(t::infoSize) + labSize->text());
}

void main::disp_WorkVolt() { label3->setText(qs(voltText(wusb.voltageCode))); }

// ---------------------------------------------------------------------------
// Chip changes
// ---------------------------------------------------------------------------
bool main::afterChipChange()
{
    fillChipLabels();
    if (LoadAppFile() == 0) loadError(t::appFileError);
    if (devi.configRegCount != 0) {
        if (LoadConfigFile() == 0) {
            loadError(t::configFileError);
            return false;
        }
        wusb.configReg1 = devi.configDefault1;
        wusb.configReg2 = devi.configDefault2;
        wusb.configReg3 = devi.configDefault3;
    }
    fhead_devive_manuf_to_wusb();
    nandSetup();
    usb_send::FuncEnable = 0;
    proItemDisp_init();
    if (devi.chipType == 3)
        retI2cKeyLoat();
    else
        retSpiKeyLoat();
    return true;
}

void main::chipChangeCommon()
{
    Usb_devChangeDownLoadFalg = 1;
    msg_diaplay_devive_info();
    disp_secReg_flash();
    disp_WorkVolt();
    clearBufferByRule();
    LanguageSelectDisp(fhead.languageFlag);
    textDatafile->clear();
    textFileSum->clear();
}

void main::refreshAfterChange()
{
    userDataCheckSum();
    configCountCheck();
    Set_Config_Load();
    SPI_Qund_Dual_Select();
}

void main::seldevice()
{
    select_device dlg(this);
    dlg.exec();
    if (devSelButton == 1) {
        if (!afterChipChange()) return;
    }
    chipChangeCommon();
}

void main::AutoDetectDeviceTypeToolStripMenuItem_Click()
{
    if (busyRefused()) return;
    devect_device dlg(this);
    dlg.exec();
    if (AutoDetectDeviceFlag != 1) return;
    AutoDetectDeviceFlag = 0;
    if (afterChipChange()) chipChangeCommon();
    refreshAfterChange();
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
    if (noAccess && !accessLineShown_) richTextBox1->rich_msg_ng(textOf(front_end_access_line()));
    accessLineShown_ = noAccess;

    // The mailbox is looked at before the lines, so a result that arrives
    // during this pass is completed on the next tick with all its lines.
    bool idle = usb_send_idle();
    showMessageLines();
    if (idle && dispflag == 1 && msglist_all_shown()) {
        dispflag = 0;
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
        for (QLabel* p : pictures) p->setVisible(false);
        timer2->stop();
    }
}

void main::timer10Ms_Tick()
{
    TimerMsCount += 10;
    showBusyState();
    uint32_t progress = usb_progress_value;
    uint32_t before = progress;
    uint32_t shown = pacer.tick(usb_send_func.load(), progress);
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
    uint32_t r = front_end_precheck(&why, [&hold] { return hold.acquire(); });
    if (r != 0) richTextBox1->rich_msg_state(qs(why.text(wusb.languageFlag)), why.state);
    return r;
}

void main::richTextBox1_DoubleClick()
{
    usbLinkTry link;
    if (check_usb_connent_status(&link) != 0) return;
    uint8_t reply[64];
    if (cusb.ReadVersions() != 0) return;
    memcpy(reply, inBuff64, sizeof reply);
    for (int i = 38; i <= 53; ++i)
        if (reply[i] == ' ') reply[i] = 0;
    for (int i = 59; i <= 63; ++i)
        if (reply[i] == ' ') reply[i] = 0;
    auto field = [&](int from, int to) { return fromNarrow(std::string((char*)reply + from, strnlen((char*)reply + from, to - from)).c_str()); };
    richTextBox1->rich_msg_ok(field(32, 64));
    richTextBox1->rich_msg_ok(field(54, 64));
    uint64_t capacity = uint64_t(get_le32(reply + 16)) + get_le32(reply + 20);
    richTextBox1->rich_msg_ng(field(0, 32) + " = " + qs(ret_user_flash_size(int64_t(uint32_t(capacity)))));
}

void main::contentToolStripMenuItem_Click()
{
    // The help pages lie in the application directory; a missing page is
    // left to the desktop to report.
    QString page = uiLanguage() == 1 ? "help/TORVA32_cn.html" : "help/TORVA32_en.html";
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(QString::fromStdString(AppPath)).filePath(page)));
}

void main::aboutBox()
{
    QMessageBox box(this);
    box.setObjectName("about");
    box.setWindowTitle(L(t::aboutTitle));
    box.setTextFormat(Qt::RichText);
    QString maker = setting("links/makerPage").toHtmlEscaped();
    QString mail = setting("links/mailPage").toHtmlEscaped();
    box.setText(QString("<b>%1</b><br>Vendrel Electronics<br>TORVA32 programmer software<br>"
                        "<a href=\"%2\">%2</a><br><a href=\"%3\">%3</a>")
                    .arg(QString::fromLocal8Bit(TORVA32_ProjName).toHtmlEscaped(), maker, mail));
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    box.exec();
}

void main::main_FormClosed()
{
    if (closed_) return;
    closed_ = true;
    timerMass->stop();
    usb_send::usb_Colse();
    main_load_flag = 0;
    // Only a catalogue that loaded is written back.
    if (catalogueLoaded_) SaveDeviceFile();
}

} // namespace app
