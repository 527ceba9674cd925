// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-merging window: a table of pieces merged into one image, and a
// cut page that takes a range out of one file. The rules and the file work
// are the core's (combination/); reading and saving run on a worker thread so
// the window never waits on a large file.
#include "combination/image.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QGroupBox;

class combination : public QWidget {
    Q_OBJECT
  public:
    explicit combination(QWidget* parent = nullptr);
    ~combination() override;

    // 0 English, 1 Chinese.
    void setLanguage(int languageFlag);

    // The merge page.
    // Adds rows once the files have been looked at (see busy()).
    void addPiece(const QString& path);
    void addPieces(const QStringList& paths);
    void setPieces(const Layout& layout);
    void setFill(const QString& text);
    void setTotalSize(const QString& text);
    // Starts saving the merged image; filterIndex 1 binary, 2 Intel HEX.
    void saveResultTo(const QString& path, int filterIndex);
    bool openProjectFile(const QString& path);
    bool saveProjectFile(const QString& path);

    // The cut page.
    void setCutInput(const QString& path);
    void setCutRange(const QString& start, const QString& lengthOrEnd, bool isEnd);
    void saveCutTo(const QString& path, int filterIndex);

    bool busy() const { return running_ || !jobs_.empty(); }
    QTableWidget* pieceTable() const { return table_; }
    QPushButton* saveResultButton() const { return saveResult_; }
    QPushButton* saveCutButton() const { return saveCut_; }
    QString problemText() const;
    QString summaryText() const;
    QString cutSummaryText() const;
    QString statusText() const;
    QTabWidget* pages() const { return tabs_; }

  signals:
    // Every finished refresh or save; tests wait on it.
    void jobFinished();

  protected:
    // Files dropped on the window: pieces on the merge page, the input on the
    // cut page.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct Job {
        std::function<void()> work; // on the worker thread
        std::function<void()> done; // back on the window thread
        int kind = 0;               // 1 merge refresh, 2 cut refresh, 0 any other
    };
    void post(Job job);
    // make() leaves an image in the data buffer on the worker; it is saved
    // there, then show() and the status line tell the outcome.
    template <typename Result>
    void postSave(std::function<Result()> make, const QString& chosen, int filterIndex,
                  std::function<void(const std::shared_ptr<Result>&)> show);
    void startNext();

    void buildMergePage(QWidget* page);
    void buildCutPage(QWidget* page);
    void retranslate();
    void refreshMerge();
    void refreshCut();
    void showMerge();
    void showCut();
    void setStatus(const InfoLine& line);
    // The layout the table spells; false with a line per cell it cannot read.
    bool readLayout(Layout& out, InfoLines& errors) const;
    bool readCut(CutRange& range, uint8_t& fill, InfoLines& errors) const;
    void addRow(const Piece& piece);
    void rememberExtent(int row, const PieceExtent& extent);
    uint64_t knownEnd() const;
    void removeSelected();
    void moveSelected(int delta);
    void chooseFiles();
    void chooseResultFile();
    void chooseProjectToOpen();
    void chooseProjectToSave();
    void chooseCutInput();
    void chooseCutOutput();

    QTabWidget* tabs_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton *add_ = nullptr, *remove_ = nullptr, *up_ = nullptr, *down_ = nullptr;
    QPushButton *openProject_ = nullptr, *saveProject_ = nullptr, *saveResult_ = nullptr;
    QLabel *fillLabel_ = nullptr, *sizeLabel_ = nullptr, *summary_ = nullptr, *problems_ = nullptr;
    QLineEdit *fill_ = nullptr, *totalSize_ = nullptr;

    QLabel *cutInputLabel_ = nullptr, *cutStartLabel_ = nullptr, *cutFillLabel_ = nullptr;
    QLabel *cutSummary_ = nullptr, *cutProblems_ = nullptr;
    QLineEdit *cutInput_ = nullptr, *cutStart_ = nullptr, *cutAmount_ = nullptr, *cutFill_ = nullptr;
    QRadioButton *cutByLength_ = nullptr, *cutByEnd_ = nullptr;
    QPushButton *cutBrowse_ = nullptr, *saveCut_ = nullptr;

    QLabel* status_ = nullptr;
    QProgressBar* working_ = nullptr;

    // What the window shows of the last refreshes.
    InfoLines mergeProblemLines_, cutProblemLines_;
    std::shared_ptr<BuildResult> merge_;
    std::shared_ptr<CutResult> cut_;
    InfoLine statusLine_;
    bool mergeInputOk_ = false, cutInputOk_ = false;

    std::deque<Job> jobs_;
    bool running_ = false;
    std::thread worker_;
};

// The program's window mode: a QApplication, the language, the window.
int runCombinationWindow(int argc, char** argv);
