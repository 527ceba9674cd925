// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window `main`: menus, tool bar, chip panel, information window,
// the Manual / Auto / Setting tabs and the status bar. Split by concern:
// main_widgets.cpp (building the controls), main_state.cpp (start-up, chip
// changes, language, timers, status),
// main_ops.cpp (operation commands, completion, mass production),
// main_files.cpp (data files and the recent list), main_busy.cpp (what the
// window refuses while an operation runs, closing, dropped files).
#include "app/window_rules.h"
#include "buffer/file_commands.h"
#include "buffer/info_line.h"
#include "buffer/recent_files.h"
#include "engine/link_job.h"
#include "engine/mass_production.h"
#include "record/station.h"
#include "ui/close_on_signal.h"
#include "ui/info_window.h"
#include "ui/texts.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidgetAction;
class usbLinkTry;
struct FrontEndLoad;

extern char TORVA32_ProjName[128];
extern uint8_t main_load_flag;

namespace app {

class main : public QMainWindow {
    Q_OBJECT
  public:
    explicit main(const QString& title, QWidget* parent = nullptr);
    ~main() override;

    // ---- state (main_state.cpp) ------------------------------------------
    void main_Load();
    void LanguageSelectDisp(int language);
    void seldevice();
    void AutoDetectDeviceTypeToolStripMenuItem_Click();
    void englishToolStripMenuItem_Click();
    void chinesToolStripMenuItem_Click();
    void timer1_Tick();
    void timer2_Tick();
    void timer10Ms_Tick();
    void msg_diaplay_devive_info();
    void disp_WorkVolt();
    // The command precheck. The status query takes the link into link (or
    // for itself when none is given) without waiting for the worker: a link
    // it holds reads as the busy status "usb busy.. !".
    uint32_t check_usb_connent_status(usbLinkTry* link = nullptr);
    void richTextBox1_DoubleClick();
    void contentToolStripMenuItem_Click();
    void aboutBox();
    std::unique_ptr<QMessageBox> makeAboutBox();
    void main_FormClosed();
    bool startupComplete() const { return workerStarted_; }

    // ---- the busy rule (main_busy.cpp) ---------------------------------------
    // While a command is in the mailbox the worker owns the data buffer, the
    // current chip, the settings record and the catalogue image.
    // A stretch of exchanges of the window's own (the programmer's versions,
    // the maker's core reads) counts as well, until its result is shown.
    bool operationRunning() const;
    // Every action that would change one of them starts with this: true,
    // after the red "usb busy Sending!" line, when it must not go on.
    bool busyRefused();
    // The earlier name of the same rule, kept for entries written against it.
    bool usb_idle_for_buffer() { return !busyRefused(); }
    // A control that edits one of them in place: disabled while an operation
    // runs, enabled again when it ends. Give it a group or container whose
    // children keep their own enabled state, or a control whose enabled
    // state nothing else sets.
    void disableWhileBusy(QWidget* w);
    // Follows the mailbox: the controls above, and the close that waits for
    // a stopped operation (run by the 10 ms timer and after every post).
    void showBusyState();
    bool stoppingToClose() const { return stoppingToClose_; }

    // ---- operations (main_ops.cpp) -----------------------------------------
    void postCommand(uint32_t code);
    void readPinsToolStripMenuItem_Click();
    void completionStep();
    void read_id_usb();
    void disp_count_ok_fail();
    void proItemDisp_init();
    void disp_secReg_flash();
    void SPI_Qund_Dual_Select();
    void retI2cKeyLoat();
    void retSpiKeyLoat();
    void mass_product();
    void timerMass_Auto_Program_Tick();

    // ---- production record (main_record.cpp) ------------------------------
    // The setting's dialog (Operate > Production Record...): a record file
    // or postgresql:// string, and the pool the chips are numbered from.
    void productionRecordSetting();
    void setProductionRecord(const QString& target, const QString& pool);
    void storeProductionRecordSetting();
    QString productionRecordTarget() const { return recordTarget_; }
    QString productionRecordPool() const { return recordPool_; }
    void uidSecureEncryptionToolStripMenuItem_Click();
    void projectTextChanged(const QString& text);

    // ---- files (main_files.cpp) --------------------------------------------
    void OpenfileBinHex();
    void SavefileBinHex();
    void userDataCheckSum();
    void serialNumberSetting();
    void OnRecentFileClick(const QString& path);
    void UpdateRecentMenu();
    void fileMergingToolStripMenuItem_Click();
    // The buffer editor; the checksums follow what it changed.
    void dataBufferToolStripMenuItem_Click();
    // The dialogs' work once a path is chosen (tests call these directly).
    void loadFilePath(const QString& path, int filterIndex);
    void saveFilePath(const QString& path, int filterIndex);
    RecentFiles& recent();
    // Replaces the recent list (tests point it at a folder of their own).
    void setRecentFiles(std::unique_ptr<RecentFiles> r) { recentFiles_ = std::move(r); }
    // ---- diagnostics (main_diagnostics.cpp) --------------------------------
    // Writes the support bundle of this window's state; false (reason shown) on failure.
    bool saveSupportBundle(const QString& path);
    // Where the diagnostics entries save, instead of asking (tests).
    void setDiagnosticsSavePathForTests(std::function<QString(const QString&)> f)
    {
        diagnosticsSavePathForTests_ = std::move(f);
    }
    // The log's warnings stop reaching this window.
    void endDiagnostics();
    void showInfoLines(const InfoLines& lines);

  signals:
    void windowClosed();

  public:
    // ---- settings of the application directory ---------------------------
    static QString setting(const QString& key);

    // Counters (Part of the window; not stored).
    uint32_t ok_number = 0;
    uint32_t fail_number = 0;
    uint8_t dispflag = 0;
    int32_t weoFalg = 0;
    MassProduction mass;
    MassProbe massProbe; // the loop's status and pin queries, off this thread
    ProgressPacer pacer;

    // ---- controls (names as the system calls them) ---------------------------
    InfoWindow* richTextBox1 = nullptr;
    // menus
    QMenu *fileToolStripMenuItem, *editEToolStripMenuItem, *programmerToolStripMenuItem,
        *deviceToolStripMenuItem, *operateToolStripMenuItem, *helpToolStripMenuItem,
        *LanguageToolStripMenuItem, *OfflineDataManagementToolStripMenuItem, *manufacturerToolStripMenuItem;
    QAction *loadFileToolStripMenuItem, *saveFileToolStripMenuItem, *exitToolStripMenuItem;
    QAction *dataBufferToolStripMenuItem, *clearInfoWondowToolStripMenuItem, *fileMergingToolStripMenuItem;
    QAction *reConnectToolStripMenuItem, *selfCheckToolStripMenuItem, *installingAUSBDriveToolStripMenuItem,
        *uSBVID0483PID1499ToolStripMenuItem;
    QWidgetAction* toolStripTextBox1Action = nullptr;
    QLineEdit* toolStripTextBox1 = nullptr;
    QAction *selectDeviceToolStripMenuItem, *AutoDetectDeviceTypeToolStripMenuItem,
        *ConfigOptionToolStripMenuItem, *SerialNumberSettingToolStripMenuItem, *informationToolStripMenuItem,
        *downOfflineDataToolStripMenuItem, *sPISpeedSettingToolStripMenuItem,
        *nandFlashOptionsToolStripMenuItem, *uidSecureEncryptionToolStripMenuItem;
    QAction *optionToolStripMenuItem, *firmwareUpdateToolStripMenuItem, *autoProgramToolStripMenuItem,
        *massProductionToolStripMenuItem, *eraseToolStripMenuItem, *blankCheckToolStripMenuItem,
        *programToolStripMenuItem, *verifyToolStripMenuItem, *writeConfigToolStripMenuItem,
        *writeSecurityRegisterToolStripMenuItem, *readChipToolStripMenuItem, *readConfigToolStripMenuItem,
        *readSecurityRegisterToolStripMenuItem, *readIDToolStripMenuItem, *readPinsToolStripMenuItem;
    QAction *contentToolStripMenuItem, *updataCheckToolStripMenuItem, *aboutToolStripMenuItem;
    QAction* productionRecordToolStripMenuItem = nullptr;
    QAction *englishToolStripMenuItem, *chinesToolStripMenuItem;
    QAction *readsCoreToolStripMenuItem, *readsDeviceCoreToolStripMenuItem, *readsCoreWorkToolStripMenuItem;
    // tool bar
    QToolBar* toolStrip1 = nullptr;
    QToolButton *toolbLoad, *toolStripSplitButton1, *toolbSave, *toolbBuff, *toolbDevice,
        *toolStripSplitButton2, *toolbConfig, *toolbInfo, *toolbOption, *toolbHelp;
    QMenu* recentMenu = nullptr;
    // chip panel
    QGroupBox *groupBox7, *groupBox8, *groupBox6, *groupBox1;
    QLabel *labManufCaption, *labTypeCaption, *labAdapCaption, *labSizeCaption, *label3Caption;
    QLabel *labManuf, *labType, *labAdap, *labSize, *label3;
    QLabel *labDataFile, *labFileSum, *labBuffSum;
    QLineEdit *textDatafile, *textFileSum, *textBuffSum;
    QLabel* pictures[3] = {};
    // tabs
    QTabWidget* tabControl1 = nullptr;
    QPushButton *bErase, *bBlankCheck, *bProgram, *bVerify, *bWriteConfig, *bReadChip, *bReadConfig;
    QLabel* label1 = nullptr;
    QLabel* itemNumbers[6] = {};
    QCheckBox *checkBoxErase, *checkBoxBlank, *checkBoxProgram, *checkBoxVerify, *checkBoxWritConfig,
        *checkBoxSecurityReg;
    QPushButton *bAutoStart, *bMassProduct;
    QLabel *labSuccess, *labFail;
    QLineEdit *textSuccess, *textFail;
    QGroupBox *groupSpiIo, *groupArea, *groupSpiSpeed, *groupAutoSn, *groupUid;
    QComboBox *comboBox1, *comboBox2, *comboBox3, *comboBox4;
    QPushButton *button1, *button2, *button3, *button4;
    QCheckBox *checkBox1, *checkBox2, *checkBox3;
    QLabel* label15 = nullptr;
    // status bar
    QLabel *toolStripStatusLabel3, *toolStripStatusLabel4, *toolStripStatusLabel1, *toolStripStatusLabel5,
        *toolStripStatusLabel6;
    QProgressBar* toolStripProgressBar1 = nullptr;
    // timers
    QTimer *timer1, *timer2, *timer10Ms, *timerMass;

    QAction* recentFilesAction = nullptr; // the recent list in the File menu

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void makerReadCore(bool deviceCore);
    void showMakerCoreRead(bool deviceCore, bool ok, const std::vector<uint8_t>& data);
    // The window's own exchanges beyond the precheck run here, off its thread.
    LinkJob linkJob_;
    void nandSetup();
    void buildMenus();
    void buildDiagnostics();
    QString diagnosticsSavePath(const QString& name, const QString& filter);
    std::function<QString(const QString&)> diagnosticsSavePathForTests_;
    void buildToolBar();
    void buildPanel();
    void buildTabs();
    void buildStatusBar();
    // A caption that follows the language; mnemonic, when given, is the
    // letter Alt reaches it by in both languages.
    void caption(std::function<void(const QString&)> set, UiText text, char mnemonic = 0);
    // A group box of the window on parent, named name; its title follows
    // the language where one is given.
    QGroupBox* groupBox(QWidget* parent, const char* name, UiText title = {});
    void showLoadFailure(const FrontEndLoad& r);
    void showLoadWarnings(const FrontEndLoad& r);
    void fillChipLabels();
    // After a selection or detection dialog: the core's chip change when a
    // chip was committed, else what follows every selection; then the
    // window's labels and controls.
    void showChipChange(bool chosen);
    void showMessageLines();
    void applyItemSetup(const ItemSetup& s);
    void openUrlSetting(const QString& key);
    void notYetAvailable();

    struct Caption {
        std::function<void(const QString&)> set;
        UiText text;
        char mnemonic = 0;
        QString in(int language) const;
    };
    // Keys that change the chip at once ask first; true to go on.
    bool confirmChipChangeByKey(QAction* a);
    // The first window fits the screen it opens on.
    void fitToScreen();
    bool fitted_ = false;
    ShownProgress shownProgress_;
    CloseOnSignal* closeOnSignal_ = nullptr;
    std::vector<Caption> captions_;
    bool workerStarted_ = false;
    bool catalogueLoaded_ = false;
    bool accessLineShown_ = false; // the no-access line is in the information window
    bool closed_ = false;
    bool i2cLayout_ = false;
    // A command this window posted still owes its completion step. Lists
    // started otherwise (the detection dialog's application check, the
    // worker's own firmware check) have none: completing them would repeat
    // the last command's step with its stale result.
    bool completionDue_ = false;
    // Mass production's post of the automatic sequence for the chip found.
    void massPost();
    // The production record of mass production: the run opened when it is
    // switched on (false: it stays off, the reason shown), ended when it is
    // switched off; before each chip its number (wait: the record is away,
    // stop: the pool ran out), after it its row.
    bool recordSwitchOn();
    void recordSwitchOff();
    enum class RecordReady { go, numbered, wait, stop };
    RecordReady recordBeforeChip();
    void recordAfterChip(uint32_t code);
    QString recordTarget_, recordPool_;
    std::unique_ptr<record::Station> station_;
    std::optional<record::Taken> stationNumber_;
    uint32_t stationChips_ = 0;
    // The line about bytes of the loaded file past the chip, before a command that writes or compares them.
    void showPastChipLine(uint32_t code);
    QString lastChipSerialLine_; // "Serial: ..." of the last automatic run that numbered a chip
    // Posts through the core's checks as the command line does: true when
    // the code went into the mailbox.
    bool postChecked(uint32_t code);
    std::unique_ptr<RecentFiles> recentFiles_;
    void applyLoad(const FileLoadOutcome& o);
    bool askToStopForClose();
    std::vector<QPointer<QWidget>> busyDisabled_;
    bool busyShown_ = false;
    bool stoppingToClose_ = false;
};

} // namespace app
