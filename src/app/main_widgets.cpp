// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: building its menus, tool bar, chip panel, tabs and status
// bar, each caption following the language.
#include "app/main.h"
#include "app/main_texts.h"
#include "ui/colours.h"

#include "catalogue/gui/info.h"
#include "catalogue/gui/option.h"
#include "catalogue/gui/spi_speed.h"
#include "common/feedback.h"
#include "common/wusb.h"
#include "config/gui/config2.h"
#include "engine/firmware.h"
#include "engine/gui/download.h"
#include "engine/gui/updata.h"
#include "engine/gui/usbInstall.h"
#include "engine/usb_send.h"
#include "engine/web_update.h"
#include "link/cusb.h"
#include "nand/gui/Nand_options.h"
#include "ui/painted_icons.h"
#include "uid/uid_derive.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <map>
#include <string>

namespace app {

// Builds the main window's menus, tool bar, chip panel, tabs and status bar in code and ties each
// control to its action. Translated texts go through caption(), which shows them at once and files
// the setter in captions_; LanguageSelectDisp runs that list again on a language switch. The build
// order matters: the tool bar shares the recent files menu and the Setting tab triggers a menu
// action, so buildMenus comes first, and buildPanel calls buildTabs once the tab control exists.
// Many controls write straight into the shared settings record wusb, so they are refused or
// disabled while an operation runs.
QString main::Caption::in(int language) const
{
    // The language is picked first and the mnemonic goes in afterwards, so one letter, chosen from
    // the English caption, serves the Chinese text too.
    return QString::fromStdString(withMnemonic(text.text(language).toStdString(), mnemonic));
}

// The setter is kept for the window's life and called again on each language switch. It must
// therefore capture widget pointers by value, and the widget must not be deleted while its entry
// stands in captions_; nothing here takes an entry out.
void main::caption(std::function<void(const QString&)> set, UiText text, char mnemonic)
{
    Caption c{std::move(set), text, mnemonic};
    // The text is shown now, through c.set because set has already been moved from. The settings
    // record is loaded later, in main_Load, which then calls LanguageSelectDisp to put the stored
    // language in place of this first choice.
    c.set(c.in(uiLanguage()));
    captions_.push_back(std::move(c));
}

// The title is optional. A box without one, such as groupBox7, adds nothing to captions_, so a
// language switch leaves its title alone; groupSpiIo uses this to set a fixed title of its own.
QGroupBox* main::groupBox(QWidget* parent, const char* name, UiText title)
{
    auto* box = new QGroupBox(parent);
    box->setObjectName(name);
    if (title.en) caption([box](const QString& s) { box->setTitle(s); }, title);
    return box;
}

namespace {

// The Setting tab's boxes: a selector, and the button that opens its dialog
// beside it.
QComboBox* settingSelector(QGroupBox* box, QHBoxLayout* row, const char* name, int stretch)
{
    // The selector comes back empty; its entries are filled by the caller or by
    // LanguageSelectDisp. A stretch of 1 lets it take the row's spare width beside a button, while
    // 0 gives it no claim on that width.
    auto* combo = new QComboBox(box);
    combo->setObjectName(name);
    row->addWidget(combo, stretch);
    return combo;
}

// The three dots tell a screen reader nothing, so the caller has to give the button an accessible
// name as well as its click handler.
QPushButton* dialogButton(QGroupBox* box, QHBoxLayout* row, const char* name)
{
    auto* button = new QPushButton("...", box);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------
void main::buildMenus()
{
    QMenuBar* bar = menuBar();
    // Alt plus a letter opens a menu, and a letter picks its entry, in both
    // languages: each entry takes the first letter of its English caption
    // that no entry before it in the same menu has taken.
    std::map<QMenu*, std::string> taken;
    QString barTaken;
    // The menu's letter is simply the first of its English caption, with no check for a clash. The
    // present ones are F, E, P, D, O, H and L, so a further menu needs an English caption that
    // starts with another letter.
    auto menu = [&](QMenu*& m, const char* name, UiText text) {
        m = bar->addMenu(QString());
        m->setObjectName(name);
        // m is a reference to the member, but capturing it by value copies the pointer it holds at
        // this moment. That is why the menu has to be created before its caption is registered.
        caption([m](const QString& s) { m->setTitle(s); }, text, text.en[0]);
    };
    // Creates the entry, stores it in the caller's pointer, registers its caption and connects its
    // handler. Letters depend on the order of the calls: in the Device menu Select Device takes S,
    // so Serial Number Setting falls to E. An entry put in between can change the letters of those
    // after it.
    auto item = [&](QMenu* m, QAction*& a, const char* name, UiText text, auto handler) {
        a = m->addAction(QString());
        a->setObjectName(name);
        // taken[m] starts as an empty string the first time a menu is seen, so each menu and
        // submenu has its own set of used letters.
        caption([a](const QString& s) { a->setText(s); }, text, pickMnemonic(text.en, taken[m]));
        // The window is the connection's context, so the handler is dropped with it. The signal
        // carries the checked state; handlers without a parameter ignore it, and the read-twice
        // entry uses it.
        connect(a, &QAction::triggered, this, handler);
    };
    // Makes a handler that posts one command code. The inner lambda holds the code by value
    // because it runs long after buildMenus has returned, when a reference to this parameter would
    // be dead.
    auto post = [this](uint32_t code) { return [this, code] { postCommand(code); }; };

    menu(fileToolStripMenuItem, "fileToolStripMenuItem", {"File", "文件"});
    item(fileToolStripMenuItem, loadFileToolStripMenuItem, "loadFileToolStripMenuItem",
         {"Load file", "加载文件"}, [this] { OpenfileBinHex(); });
    item(fileToolStripMenuItem, saveFileToolStripMenuItem, "saveFileToolStripMenuItem",
         {"Save File", "保存文件"}, [this] { SavefileBinHex(); });
    // The recent files, as in the tool bar's split button.
    recentMenu = new QMenu(this);
    recentMenu->setObjectName("recentMenu");
    // The list is brought up to date each time the menu is about to open, whether from the File
    // menu or from the tool bar's arrow button, since both show this one object.
    connect(recentMenu, &QMenu::aboutToShow, this, [this] { UpdateRecentMenu(); });
    // Adding an existing menu leaves it owned by the window and returns the action that stands for
    // it in the File menu. That action, not the menu, carries the caption.
    recentFilesAction = fileToolStripMenuItem->addMenu(recentMenu);
    recentFilesAction->setObjectName("recentFilesToolStripMenuItem");
    // This entry does not pass through item(), so it picks its letter here from the File menu's
    // same set. With L and S used by the two entries above, it gets R, and Exit below can still
    // have E.
    caption([this](const QString& s) { recentFilesAction->setText(s); }, {"Recent Files", "最近的文件"},
            pickMnemonic("Recent Files", taken[fileToolStripMenuItem]));
    fileToolStripMenuItem->addSeparator();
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
    item(programmerToolStripMenuItem, installingAUSBDriveToolStripMenuItem,
         "installingAUSBDriveToolStripMenuItem", {"Installing a USB Drive", "USB驱动安装"}, [this] {
             usbInstall dlg(this);
             dlg.exec();
         });
    item(programmerToolStripMenuItem, uSBVID0483PID1499ToolStripMenuItem,
         "uSBVID0483PID1499ToolStripMenuItem", {"&USB (VID:0483  &PID:1499)", "&USB (VID:0483  &PID:1499)"},
         [] {});
    // The project text box: hidden, and no control shows it.
    toolStripTextBox1 = new QLineEdit(this);
    toolStripTextBox1->setObjectName("toolStripTextBox1");
    toolStripTextBox1->setText("Input Project");
    toolStripTextBox1Action = new QWidgetAction(this);
    // The action takes ownership of the line edit here, so the field lives and is shown or hidden
    // with the action.
    toolStripTextBox1Action->setDefaultWidget(toolStripTextBox1);
    toolStripTextBox1Action->setVisible(false);
    programmerToolStripMenuItem->addAction(toolStripTextBox1Action);
    // textChanged also fires when code sets the text. The connection is made after the initial
    // text is in place, so that text does not reach projectTextChanged.
    connect(toolStripTextBox1, &QLineEdit::textChanged, this, &main::projectTextChanged);

    menu(deviceToolStripMenuItem, "deviceToolStripMenuItem", {"Device", "芯片"});
    item(deviceToolStripMenuItem, selectDeviceToolStripMenuItem, "selectDeviceToolStripMenuItem",
         {"Select Device", "选择芯片"}, [this] {
             // seldevice() does not check for a running operation itself, so each caller must,
             // here and at the tool bar's Device button. A chip change replaces the chip data and
             // settings that a command would be using.
             if (busyRefused()) return;
             seldevice();
         });
    item(deviceToolStripMenuItem, AutoDetectDeviceTypeToolStripMenuItem,
         "AutoDetectDeviceTypeToolStripMenuItem", {"Auto Detect Device Type", "自动检测型号"},
         [this] { AutoDetectDeviceTypeToolStripMenuItem_Click(); });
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
    // A submenu is shown and hidden through its action. It starts hidden; while a programmer is
    // connected, timer1_Tick sets its visibility on each tick according to
    // offLineDownLoad_isOn_Falg.
    OfflineDataManagementToolStripMenuItem->menuAction()->setVisible(false);
    item(OfflineDataManagementToolStripMenuItem, downOfflineDataToolStripMenuItem,
         "downOfflineDataToolStripMenuItem", {"Down Offline Data", "下载脱机数据"}, [this] {
             if (busyRefused()) return;
             // The first callback lets the dialog have new message lines written to this window's
             // information box; the other two are left empty.
             download dlg(this, {[this] { showMessageLines(); }, {}, {}});
             dlg.exec();
             // Its serial number settings may have written into the buffer.
             comboBox3->setCurrentIndex(wusb.serialNumEnable == 1 ? 1 : 0);
             // The dialog can close with a command still under way. The checksum is then not taken
             // again here, so the buffer is not summed in the middle of that command.
             if (usb_send_idle()) userDataCheckSum();
         });
    item(deviceToolStripMenuItem, sPISpeedSettingToolStripMenuItem, "sPISpeedSettingToolStripMenuItem",
         {"SPI speed Setting", "SPI速度设置 "}, [this] {
             if (busyRefused()) return;
             spi_speed dlg(this);
             dlg.exec();
             // Run for its side effect: it refills the speed selector and selects the entry that
             // matches the record, so the Setting tab shows what the dialog stored. The language
             // itself stays the same.
             LanguageSelectDisp(wusb.languageFlag);
         });
    item(deviceToolStripMenuItem, nandFlashOptionsToolStripMenuItem, "nandFlashOptionsToolStripMenuItem",
         {"Nand_Flash_Options", "Nand Flash烧录选项"}, [this] {
             // The dialog changes the settings record the worker is using.
             if (busyRefused()) return;
             Nand_options dlg(this);
             dlg.exec();
         });
    item(deviceToolStripMenuItem, uidSecureEncryptionToolStripMenuItem,
         "uidSecureEncryptionToolStripMenuItem", {"UID SecureEncryption", "UID安全加密"},
         [this] { uidSecureEncryptionToolStripMenuItem_Click(); });

    menu(operateToolStripMenuItem, "operateToolStripMenuItem", {"Operate", "操作"});
    item(operateToolStripMenuItem, optionToolStripMenuItem, "optionToolStripMenuItem", {"Option", "选项"},
         [this] {
             if (busyRefused()) return;
             option dlg(this);
             dlg.exec();
             // The dialog may have changed the record, so the programming items are set up again
             // from it, the same step that follows loading and a chip change.
             proItemDisp_init();
         });
    item(operateToolStripMenuItem, firmwareUpdateToolStripMenuItem, "firmwareUpdateToolStripMenuItem",
         {"Firmware Update", "固件刷新"}, [this] {
             // Rewrites the application: only while connected and idle, with
             // the link held from the status query on.
             usbLinkTry link;
             // Passing the link in keeps it held after the check returns, until this handler ends.
             // Without the argument the check would use a link object of its own that ends with
             // the check, leaving a gap before the update. A result other than 0 means refused,
             // and the reason is already in the information window.
             if (check_usb_connent_status(&link) != 0) return;
             firmware_update_app();
             // Shows the update's lines now instead of waiting up to 500 ms for the next timer1
             // tick.
             showMessageLines();
         });
    operateToolStripMenuItem->addSeparator();
    item(operateToolStripMenuItem, autoProgramToolStripMenuItem, "autoProgramToolStripMenuItem",
         {"Auto Program", "自动烧录"}, post(funcAutoProgram));
    item(operateToolStripMenuItem, massProductionToolStripMenuItem, "massProductionToolStripMenuItem",
         {"Mass Production", "量产烧录"}, [this] { mass_product(); });
    item(operateToolStripMenuItem, productionRecordToolStripMenuItem, "productionRecordToolStripMenuItem",
         {"Production Record...", "生产记录..."}, [this] { productionRecordSetting(); });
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
    item(operateToolStripMenuItem, writeSecurityRegisterToolStripMenuItem,
         "writeSecurityRegisterToolStripMenuItem", {"Write Security Register", "写安全寄存器"},
         post(funcWriteSecReg));
    operateToolStripMenuItem->addSeparator();
    item(operateToolStripMenuItem, readChipToolStripMenuItem, "readChipToolStripMenuItem",
         {"Read Chip", "读芯片"}, post(funcReadChip));
    // Reads read the chip twice and refuse a result whose passes differ.
    QAction* readTwice = nullptr;
    // No member keeps this action; the local pointer is there only to make it checkable below. The
    // handler turns the check mark into the number of passes: on gives 2, off gives 1.
    item(operateToolStripMenuItem, readTwice, "readTwiceToolStripMenuItem",
         {"Read Chip Twice and Compare", "读芯片两遍并比较"},
         [](bool on) { usb_send::readPasses.store(on ? 2 : 1); });
    // Needed for the handler to work: an entry that is not checkable always reports false, which
    // would leave the count at 1.
    readTwice->setCheckable(true);
    item(operateToolStripMenuItem, readConfigToolStripMenuItem, "readConfigToolStripMenuItem",
         {"Read Config", "读配置"}, post(funcReadConfig));
    item(operateToolStripMenuItem, readSecurityRegisterToolStripMenuItem,
         "readSecurityRegisterToolStripMenuItem", {"Read Security Register", "读安全寄存器"},
         post(funcReadSecReg));
    item(operateToolStripMenuItem, readIDToolStripMenuItem, "readIDToolStripMenuItem", {"Read ID", "读ID"},
         post(funcReadId));
    item(operateToolStripMenuItem, readPinsToolStripMenuItem, "readPinsToolStripMenuItem",
         {"Read Pins", "读引脚"}, [this] { readPinsToolStripMenuItem_Click(); });

    menu(helpToolStripMenuItem, "helpToolStripMenuItem", {"Help", "帮助"});
    item(helpToolStripMenuItem, contentToolStripMenuItem, "contentToolStripMenuItem", {"Content", "帮助主题"},
         [this] { contentToolStripMenuItem_Click(); });
    item(helpToolStripMenuItem, updataCheckToolStripMenuItem, "updataCheckToolStripMenuItem",
         {"Updata Check", "更新检查"}, [this] {
             // The flag is shared with the update dialog and is cleared first, so that a 1 left by
             // an earlier check cannot close the window below.
             webUpdataSta = 0;
             updata dlg(WebUpdateConfig::fromSettings(QString::fromStdString(AppPath),
                                                      webProgramVersion(TORVA32_ProjName)),
                        this);
             dlg.setWindowTitle("Updata Check ");
             dlg.exec();
             // A value of 1 after the dialog asks the window to close. It goes through close(),
             // like the Exit entry, so the usual closing steps still run.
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
    // The entries of this menu are added directly, not through item(). They keep their English
    // captions in both languages and have no mnemonic.
    readsCoreToolStripMenuItem = manufacturerToolStripMenuItem->addAction("Reads Core");
    readsCoreToolStripMenuItem->setObjectName("readsCoreToolStripMenuItem");
    readsDeviceCoreToolStripMenuItem = manufacturerToolStripMenuItem->addAction("Reads_Device_Core");
    readsDeviceCoreToolStripMenuItem->setObjectName("readsDeviceCoreToolStripMenuItem");
    readsCoreWorkToolStripMenuItem = manufacturerToolStripMenuItem->addAction("Reads CoreWork");
    readsCoreWorkToolStripMenuItem->setObjectName("readsCoreWorkToolStripMenuItem");
    readsCoreWorkToolStripMenuItem->setEnabled(false);
    // Both read entries share one method; the flag tells it which of the two was chosen.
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
    // The table holds copies of the action pointers, so it must stand below the item() calls that
    // fill them. An action used before its call would not point to a menu entry yet.
    for (const auto& [action, key] : keys)
        action->setShortcut(key);
    buildDiagnostics();
    // These keys change the chip at once, without a dialog: they ask first.
    for (QAction* a : {autoProgramToolStripMenuItem, eraseToolStripMenuItem, programToolStripMenuItem})
        a->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Tool bar
// ---------------------------------------------------------------------------
void main::buildToolBar()
{
    toolStrip1 = addToolBar("toolStrip1");
    toolStrip1->setObjectName("toolStrip1");
    toolStrip1->setMovable(false);
    toolStrip1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Creates a button, stores it in the caller's pointer and adds it at the right end of the bar,
    // so the order of the calls is the order on screen. A negative icon number leaves the button
    // without a picture, and a text without English leaves it without a caption.
    auto button = [&](QToolButton*& b, const char* name, UiText text, int icon, auto handler) {
        b = new QToolButton(this);
        b->setObjectName(name);
        // Set on each button because one that is added as a widget does not take over the style of
        // the bar.
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        if (icon >= 0) b->setIcon(paintToolIcon(icon));
        if (text.en) caption([b](const QString& s) { b->setText(s); }, text);
        connect(b, &QToolButton::clicked, this, handler);
        toolStrip1->addWidget(b);
    };
    button(toolbLoad, "toolbLoad", {"Load", "加载文件"}, 0, [this] { OpenfileBinHex(); });
    toolStripSplitButton1 = new QToolButton(this);
    toolStripSplitButton1->setObjectName("toolStripSplitButton1");
    // A click opens the menu at once, so this button needs no click handler.
    toolStripSplitButton1->setPopupMode(QToolButton::InstantPopup);
    toolStripSplitButton1->setArrowType(Qt::DownArrow);
    // The menu made in buildMenus is shared, not copied, and stays owned by the window. If the
    // tool bar were built first there would be no menu to attach.
    toolStripSplitButton1->setMenu(recentMenu);
    // The button shows only an arrow, so its translated text becomes the accessible name instead
    // of a visible caption.
    caption([this](const QString& s) { toolStripSplitButton1->setAccessibleName(s); },
            {"Recent Files", "最近的文件"});
    toolStrip1->addWidget(toolStripSplitButton1);
    button(toolbSave, "toolbSave", {"Save", "保存文件"}, 1, [this] { SavefileBinHex(); });
    button(toolbBuff, "toolbBuff", {"Buffer", "缓冲区"}, 2, [this] { dataBufferToolStripMenuItem_Click(); });
    button(toolbDevice, "toolbDevice", {"Device", "芯片"}, 3, [this] {
        if (busyRefused()) return;
        seldevice();
    });
    toolStripSplitButton2 = new QToolButton(this);
    toolStripSplitButton2->setObjectName("toolStripSplitButton2");
    toolStripSplitButton2->setArrowType(Qt::DownArrow);
    // It has no function: no Tab stop, and a name that says so.
    toolStripSplitButton2->setFocusPolicy(Qt::NoFocus);
    caption([this](const QString& s) { toolStripSplitButton2->setAccessibleName(s); },
            {"No function", "无功能"});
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
    // This button opens the about box; the help pages are reached through the Help menu's Content
    // entry.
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
    groupBox7 = groupBox(central, "groupBox7");
    auto* chip = new QGridLayout(groupBox7);
    // For fixed texts that follow the language. The label pointer is copied into the setter, so
    // the label has to be created before it is registered.
    auto capLabel = [&](QLabel*& l, const char* name, UiText text) {
        l = new QLabel(groupBox7);
        l->setObjectName(name);
        caption([l](const QString& s) { l->setText(s); }, text);
    };
    // For values, which are data and not captions: they stay out of captions_ and a language
    // switch does not touch them. fillChipLabels writes the maker, type, adapter and size, and
    // disp_WorkVolt writes label3.
    auto valLabel = [&](QLabel*& l, const char* name) {
        l = new QLabel(groupBox7);
        l->setObjectName(name);
        colourText(l, TextMeaning::Information);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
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
    // Captions stand in columns 0 and 2 and values in 1 and 3. Only the value columns stretch, in
    // equal parts, so the captions stay next to their values as the window widens.
    chip->setColumnStretch(1, 1);
    chip->setColumnStretch(3, 1);

    groupBox8 = groupBox(central, "groupBox8");
    auto* files = new QGridLayout(groupBox8);
    // Adds a label and a read-only field as one row. The fields are outputs filled by the program:
    // a completed chip change clears the file name and file checksum and shows the new buffer
    // checksum.
    auto fileRow = [&](int row, QLabel*& l, QLineEdit*& e, const char* lname, const char* ename,
                       UiText text) {
        l = new QLabel(groupBox8);
        l->setObjectName(lname);
        caption([l](const QString& s) { l->setText(s); }, text);
        e = new QLineEdit(groupBox8);
        e->setObjectName(ename);
        e->setReadOnly(true);
        l->setBuddy(e); // the field is read by its label
        files->addWidget(l, row, 0);
        files->addWidget(e, row, 1);
    };
    fileRow(0, labDataFile, textDatafile, "labDataFile", "textDatafile", {"Data File:", "数据文件:"});
    fileRow(1, labFileSum, textFileSum, "labFileSum", "textFileSum", {"File Checksum:", "文件累加和:"});
    fileRow(2, labBuffSum, textBuffSum, "labBuffSum", "textBuffSum", {"Buffer Checksum:", "缓冲区累加和:"});

    groupBox6 = groupBox(central, "groupBox6");
    auto* infoLay = new QVBoxLayout(groupBox6);
    auto* pics = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        pictures[i] = new QLabel(groupBox6);
        pictures[i]->setObjectName(QString("pictureBox%1").arg(i + 1));
        pictures[i]->setPixmap(paintChipPicture(i));
        // All three start hidden. After main_Load starts timer2, its ticks at about 1, 2 and 3
        // seconds show pictures 0, 1 and 2 in turn, and the fourth hides them all and stops the
        // timer.
        pictures[i]->setVisible(false);
        pics->addWidget(pictures[i]);
    }
    pics->addStretch();
    infoLay->addLayout(pics);
    // Messages from all over the window are written here, so it has to exist before a command, a
    // timer tick or main_Load runs. The constructor ensures this by building the panel before it
    // starts the timers.
    richTextBox1 = new InfoWindow(groupBox6);
    caption([this](const QString& s) { richTextBox1->setAccessibleName(s); }, {"Information", "信息窗口"});
    infoLay->addWidget(richTextBox1, 1);
    // A double click asks the programmer for its versions, after the usual connection check.
    connect(richTextBox1, &InfoWindow::doubleClicked, this, &main::richTextBox1_DoubleClick);

    left->addWidget(groupBox7);
    // Only the information box takes spare height; the chip data above it and the file fields
    // below keep the height they need.
    left->addWidget(groupBox6, 1);
    left->addWidget(groupBox8);

    groupBox1 = groupBox(central, "groupBox1");
    auto* tabLay = new QVBoxLayout(groupBox1);
    tabControl1 = new QTabWidget(groupBox1);
    tabControl1->setObjectName("tabControl1");
    tabLay->addWidget(tabControl1);
    buildTabs();

    // The factors 3 and 2 share the spare width, so the left column gets about three fifths of it
    // and the tabs about two fifths.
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
    // Each button posts its command code through postCommand, as the matching Operate entry does.
    // The code is captured by value because the click comes after buildTabs has returned.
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
    // Tabs are named by position: 0 here, then 1 and 2 below. The page must be added first,
    // because caption() sets the text at once and a position without a page is ignored. A tab put
    // in between would move the later numbers.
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
    // The items box spans rows 0 to 6 of the page's grid and both columns. The buttons and
    // counters below use fixed rows from 7 on, so a change to this span means renumbering them.
    al->addWidget(items, 0, 0, 7, 2);
    label1 = new QLabel(items);
    label1->setObjectName("label1");
    caption([this](const QString& s) { label1->setText(s); }, {"Item:", "编程项目："});
    il->addWidget(label1, 0, 0, 1, 2);
    // Holds the address of the member pointer, so that the loop can create each check box and
    // store it in its member.
    struct Box {
        QCheckBox** box;
        const char* name;
        UiText text;
    };
    // The order here is the order and the number on screen: index 0, Erase, is shown as 1 in grid
    // row 1, and index 5, SecurityReg, as 6 in row 6. Row 0 belongs to the heading. The loop's
    // bound has to match the length of this table.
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
    // clicked fires for the user's clicks but not for setChecked, so when code sets these boxes
    // from the record, nothing is written back to it.
    connect(checkBoxErase, &QCheckBox::clicked, this, [](bool on) { wusb.autoErase = on; });
    connect(checkBoxBlank, &QCheckBox::clicked, this, [](bool on) { wusb.autoBlank = on; });
    connect(checkBoxProgram, &QCheckBox::clicked, this, [](bool on) { wusb.autoProgram = on; });
    connect(checkBoxVerify, &QCheckBox::clicked, this, [](bool on) { wusb.autoVerify = on; });
    // The same choice appears as checkBox3 on the Setting tab, so that box is kept in step.
    // Ticking also enables it, while unticking only clears it. setChecked does not emit clicked,
    // so the two handlers cannot call each other. checkBox3 is created further down, which is fine
    // because the member is read only when a click arrives.
    connect(checkBoxWritConfig, &QCheckBox::clicked, this, [this](bool on) {
        wusb.autoWriteCfg = on ? 1 : 0;
        if (on) checkBox3->setEnabled(true);
        checkBox3->setChecked(on);
    });
    // Works like the handler above, with the security register setting and checkBox2 as the pair.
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
    // Adds a label and a read-only counter that starts at 00000. The row is given by the caller
    // and must lie below the two buttons in rows 7 and 8.
    auto counter = [&](QLabel*& l, QLineEdit*& e, const char* lname, const char* ename, UiText text,
                       int row) {
        l = new QLabel(autoTab);
        l->setObjectName(lname);
        caption([l](const QString& s) { l->setText(s); }, text);
        e = new QLineEdit("00000", autoTab);
        e->setObjectName(ename);
        e->setReadOnly(true);
        l->setBuddy(e); // the counter is read by its label
        // The window's eventFilter sees the counter's events before the field does, so a change to
        // that method can affect these fields too.
        e->installEventFilter(this);
        al->addWidget(l, row, 0);
        al->addWidget(e, row, 1);
    };
    counter(labSuccess, textSuccess, "labSuccess", "textSuccess", {"Success:", "成功:"}, 9);
    counter(labFail, textFail, "labFail", "textFail", {"Fail:", "失败:"}, 10);
    colourText(textSuccess, TextMeaning::Success);
    colourText(textFail, TextMeaning::Failure);
    for (QLineEdit* e : {textSuccess, textFail}) {
        QFont bold = e->font();
        bold.setBold(true);
        e->setFont(bold);
    }
    // Row 11 is empty and takes the spare height, which keeps rows 0 to 10 together at the top.
    al->setRowStretch(11, 1);
    tabControl1->addTab(autoTab, QString());
    caption([this](const QString& s) { tabControl1->setTabText(1, s); }, {"Auto", "自动烧录"});

    // Setting
    auto* setTab = new QWidget;
    setTab->setObjectName("tabPage3");
    auto* sl = new QVBoxLayout(setTab);
    groupSpiIo = groupBox(setTab, "groupSpiIo");
    groupSpiIo->setTitle("SPI IO");
    auto* io = new QHBoxLayout(groupSpiIo);
    // The entries are not added here, since which modes there are depends on the chip.
    comboBox1 = settingSelector(groupSpiIo, io, "comboBox1", 1);
    button1 = new QPushButton(groupSpiIo);
    button1->setObjectName("button1");
    caption([this](const QString& s) { button1->setText(s); }, {"Nand Flaash Options", "Nand Flash烧录选项"});
    // Triggers the menu entry instead of opening the dialog itself, so the busy check is written
    // once and a disabled entry also stops the button. nandSetup enables both for SPI NAND chips
    // only. The action must already exist when this line runs.
    connect(button1, &QPushButton::clicked, nandFlashOptionsToolStripMenuItem, &QAction::trigger);
    io->addWidget(button1);
    sl->addWidget(groupSpiIo);
    // textActivated reports the user's choice and not a change made by code, so the correction
    // below does not call this handler again.
    connect(comboBox1, &QComboBox::textActivated, this, [this](const QString& text) {
        if (isSpiChip(wusb.chipType)) {
            wusb.spiIoMode = spiIoModeOf(text.toStdString());
            // Brings the selector in line with the record: when a text that is not spiIoX1 still
            // gives mode 1, the selector is set to spiIoX1.
            if (wusb.spiIoMode == 1 && text != spiIoX1) comboBox1->setCurrentText(spiIoX1);
        } else {
            // For a chip that is not SPI the choice has no meaning, so the selector is disabled
            // and the mode goes back to 0.
            comboBox1->setEnabled(false);
            wusb.spiIoMode = 0;
        }
    });

    groupArea = groupBox(setTab, "groupArea", {"Progragming Area", "烧录区域"});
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
    caption([this](const QString& s) { button3->setAccessibleName(s); }, {"Config Option", "配置/选项"});
    connect(button3, &QPushButton::clicked, this, [this] {
        if (!busyRefused()) openConfigRegisterEditor(this);
    });
    ar->addWidget(checkBox1, 0, 0, 1, 2);
    ar->addWidget(checkBox2, 1, 0);
    ar->addWidget(label15, 1, 1);
    ar->addWidget(checkBox3, 2, 0);
    ar->addWidget(button3, 2, 1);
    sl->addWidget(groupArea);
    // The main area cannot be deselected: a click that clears the box is undone at once, and the
    // record is set to 1 each time.
    connect(checkBox1, &QCheckBox::clicked, this, [this] {
        checkBox1->setChecked(true);
        wusb.areaFlashSel = 1;
    });
    // One click sets both fields of the record to the same value. The Auto tab's SecurityReg box
    // also writes secRegArea, so the last click on either box decides it.
    connect(checkBox2, &QCheckBox::clicked, this, [](bool on) { wusb.secRegArea = wusb.areaSecRegSel = on; });
    // With configRegCount at 0 there is no register to write, so the click leaves both fields of
    // the record as they are.
    connect(checkBox3, &QCheckBox::clicked, this, [](bool on) {
        if (wusb.configRegCount != 0) wusb.autoWriteCfg = wusb.areaConfigSel = on;
    });

    groupSpiSpeed = groupBox(setTab, "groupSpiSpeed", {"SPI Speed", "SPI烧录速度"});
    auto* sp = new QHBoxLayout(groupSpiSpeed);
    comboBox2 = settingSelector(groupSpiSpeed, sp, "comboBox2", 0);
    sl->addWidget(groupSpiSpeed);
    // The choice is recognised by its text in the current language, so the selector must hold the
    // texts that L() returns; LanguageSelectDisp refills it on a switch. The order of this table
    // is fast, normal, slow: choosing the normal speed matches at i = 1 and stores
    // spiSpeedCodeAt(1).
    connect(comboBox2, &QComboBox::textActivated, this, [this](const QString& text) {
        const UiText* items[] = {&t::speedFast, &t::speedNormal, &t::speedSlow};
        for (int i = 0; i < 3; ++i)
            if (text == L(*items[i])) wusb.spiSpeedCode = spiSpeedCodeAt(i);
        // An empty text matches no speed and changes nothing in the record; the selector goes back
        // to the speed stored there.
        if (text.isEmpty()) comboBox2->setCurrentIndex(spiSpeedShow(wusb));
    });

    groupAutoSn = groupBox(setTab, "groupAutoSn", {"Auto S/N", "自动滚动码"});
    auto* sn = new QHBoxLayout(groupAutoSn);
    comboBox3 = settingSelector(groupAutoSn, sn, "comboBox3", 1);
    // The selector serves as a display and has no handler here: LanguageSelectDisp sets it from
    // wusb.serialNumEnable, and the button beside it opens the settings.
    comboBox3->setEnabled(false);
    button2 = dialogButton(groupAutoSn, sn, "button2");
    // The "..." buttons are read by the window they open.
    caption([this](const QString& s) { button2->setAccessibleName(s); },
            {"Serial Number Setting", "滚动码设置"});
    connect(button2, &QPushButton::clicked, this, [this] { serialNumberSetting(); });
    sl->addWidget(groupAutoSn);

    groupUid = groupBox(setTab, "groupUid", {"UID Encryption", "UID安全加密"});
    auto* ud = new QHBoxLayout(groupUid);
    comboBox4 = settingSelector(groupUid, ud, "comboBox4", 1);
    // Position 0 must stay Disable and 1 Enable: the handler below and timer1_Tick both go by the
    // position and not by the text, which is the same in both languages.
    comboBox4->addItems({"Disable", "Enable"});
    // Starts disabled, as does the button beside it. timer1_Tick enables both while a programmer
    // is connected, and disables them and shows position 0 again when it is gone.
    comboBox4->setEnabled(false);
    button4 = dialogButton(groupUid, ud, "button4");
    caption([this](const QString& s) { button4->setAccessibleName(s); },
            {"UID SecureEncryption", "UID安全加密"});
    button4->setEnabled(false);
    connect(button4, &QPushButton::clicked, this, [this] { uidSecureEncryptionToolStripMenuItem_Click(); });
    // The selector switches encryption like the dialog's Enable / Disable(Off),
    // but not over a lock (the dialog's entry asks about that) or a command.
    connect(comboBox4, &QComboBox::activated, this, [this](int index) {
        // The lock is tested first, so busyRefused is not asked when the record is locked. Either
        // one leaves the setting as it was.
        if (!uid_controls(wusb).locked && !busyRefused()) uid_set_enable(wusb, index == 1);
        // The selector is set from the record and not from the click, so a refused choice jumps
        // back. For example, choosing Enable with encryption off and locked puts it back to
        // position 0.
        comboBox4->setCurrentIndex(uid_controls(wusb).enabled ? 1 : 0);
    });
    sl->addWidget(groupUid);
    sl->addStretch();
    // Everything on this tab edits the settings record or opens a window
    // that does.
    for (QWidget* g : {(QWidget*)groupSpiIo, (QWidget*)groupArea, (QWidget*)groupSpiSpeed,
                       (QWidget*)groupAutoSn, (QWidget*)groupUid})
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
    // The link's target is only a placeholder that makes the text clickable. The real address is
    // read from the settings file at the click, and an empty setting opens nothing.
    toolStripStatusLabel3 = new QLabel("<a href=\"maker\">Vendrel</a>", this);
    toolStripStatusLabel3->setObjectName("toolStripStatusLabel3");
    connect(toolStripStatusLabel3, &QLabel::linkActivated, this,
            [this] { openUrlSetting("links/makerPage"); });
    toolStripStatusLabel4 = new QLabel("<a href=\"mail\">E-Mail</a>", this);
    toolStripStatusLabel4->setObjectName("toolStripStatusLabel4");
    connect(toolStripStatusLabel4, &QLabel::linkActivated, this,
            [this] { openUrlSetting("links/mailPage"); });
    toolStripProgressBar1 = new QProgressBar(this);
    toolStripProgressBar1->setObjectName("toolStripProgressBar1");
    // timer10Ms_Tick writes the shown progress into this bar as a percentage, and only when the
    // value has changed.
    toolStripProgressBar1->setRange(0, 100);
    toolStripProgressBar1->setValue(0);
    toolStripProgressBar1->setMaximumWidth(260);
    caption([this](const QString& s) { toolStripProgressBar1->setAccessibleName(s); }, {"Progress", "进度"});
    toolStripStatusLabel1 = new QLabel(this);
    toolStripStatusLabel1->setObjectName("toolStripStatusLabel1");
    colourText(toolStripStatusLabel1, TextMeaning::Failure);
    toolStripStatusLabel5 = new QLabel(this);
    toolStripStatusLabel5->setObjectName("toolStripStatusLabel5");
    toolStripStatusLabel6 = new QLabel(this);
    toolStripStatusLabel6->setObjectName("toolStripStatusLabel6");
    colourText(toolStripStatusLabel6, TextMeaning::Success);
    // This label and toolStripStatusLabel1 take turns: timer1_Tick shows one and hides the other
    // according to UsbConnectStatus. Until the first tick the window shows that there is no
    // device.
    toolStripStatusLabel6->setVisible(false);
    // These two texts are not registered with caption(), because they depend on state as well as
    // language. timer1_Tick writes them on each tick and may replace this one with the message for
    // a programmer that cannot be opened.
    toolStripStatusLabel1->setText(L(t::notConnected));
    toolStripStatusLabel6->setText(L(t::connected));
    sb->addWidget(toolStripStatusLabel3);
    sb->addWidget(toolStripStatusLabel4);
    // The bar is the only item with a stretch factor, so it takes the spare width, but no more
    // than the maximum of 260 set above.
    sb->addWidget(toolStripProgressBar1, 1);
    sb->addWidget(toolStripStatusLabel1);
    sb->addWidget(toolStripStatusLabel5);
    sb->addWidget(toolStripStatusLabel6);
}

} // namespace app
