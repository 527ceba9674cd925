// SPDX-License-Identifier: GPL-3.0-or-later
#include "combination/gui/combination.h"

#include "combination/gui/combination_texts.h"

#include "buffer/buffer_sums.h"
#include "combination/project_file.h"
#include "combination/tool_language.h"
#include "common/buffers.h"
#include "common/routines.h"
#include "common/wusb.h"
#include "ui/texts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace combination_texts;

combination::combination(QWidget* parent) : QWidget(parent)
{
    setObjectName("combination");
    auto* top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("pages");
    auto* mergePage = new QWidget(tabs_);
    auto* cutPage = new QWidget(tabs_);
    buildMergePage(mergePage);
    buildCutPage(cutPage);
    tabs_->addTab(mergePage, QString());
    tabs_->addTab(cutPage, QString());
    top->addWidget(tabs_);
    auto* bottom = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    working_ = new QProgressBar(this);
    working_->setAccessibleName(L({"Working", "处理中"}));
    working_->setRange(0, 0);
    working_->setMaximumWidth(160);
    working_->setVisible(false);
    bottom->addWidget(status_, 1);
    bottom->addWidget(working_);
    top->addLayout(bottom);
    setAcceptDrops(true);
    resize(900, 560);
    retranslate();
    refreshMerge();
    refreshCut();
}

// Queued jobs are dropped, and the one already running is waited for, because its thread uses this
// object and destroying a joinable std::thread ends the program. Its done part may still sit in
// the event queue at that point; Qt discards it together with the destroyed QObject, so it does
// not run on a dead window.
combination::~combination()
{
    jobs_.clear();
    if (worker_.joinable()) worker_.join();
}

void combination::buildMergePage(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    table_ = new QTableWidget(0, columnCount, page);
    table_->setObjectName("pieces");
    table_->setTabKeyNavigation(false); // one Tab stop; the arrows move between cells
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->horizontalHeader()->setSectionResizeMode(colFileIx, QHeaderView::Stretch);
    for (int c = colFormatIx; c < columnCount; ++c)
        table_->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table_->verticalHeader()->setVisible(true);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == colOffsetIx || item->column() == colLengthIx) refreshMerge();
    });
    v->addWidget(table_, 1);

    auto* rowButtons = new QHBoxLayout;
    add_ = new QPushButton(page);
    remove_ = new QPushButton(page);
    up_ = new QPushButton(page);
    down_ = new QPushButton(page);
    for (QPushButton* b : {add_, remove_, up_, down_})
        rowButtons->addWidget(b);
    rowButtons->addStretch(1);
    connect(add_, &QPushButton::clicked, this, &combination::chooseFiles);
    connect(remove_, &QPushButton::clicked, this, &combination::removeSelected);
    connect(up_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    auto* ins = new QShortcut(QKeySequence(Qt::Key_Insert), table_);
    connect(ins, &QShortcut::activated, this, &combination::chooseFiles);
    auto* del = new QShortcut(QKeySequence::Delete, table_);
    connect(del, &QShortcut::activated, this, &combination::removeSelected);
    v->addLayout(rowButtons);

    auto* grid = new QGridLayout;
    fillLabel_ = new QLabel(page);
    fill_ = new QLineEdit("FF", page);
    fill_->setObjectName("fill");
    fill_->setMaximumWidth(60);
    sizeLabel_ = new QLabel(page);
    totalSize_ = new QLineEdit(page);
    totalSize_->setObjectName("totalSize");
    fillLabel_->setBuddy(fill_);
    sizeLabel_->setBuddy(totalSize_);
    grid->addWidget(fillLabel_, 0, 0);
    grid->addWidget(fill_, 0, 1);
    grid->addWidget(sizeLabel_, 0, 2);
    grid->addWidget(totalSize_, 0, 3);
    grid->setColumnStretch(3, 1);
    connect(fill_, &QLineEdit::textChanged, this, &combination::refreshMerge);
    connect(totalSize_, &QLineEdit::textChanged, this, &combination::refreshMerge);
    v->addLayout(grid);

    summary_ = new QLabel(page);
    summary_->setObjectName("summary");
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problems_ = new QLabel(page);
    problems_->setObjectName("problems");
    problems_->setWordWrap(true);
    problems_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintLabel(problems_, red);
    v->addWidget(summary_);
    v->addWidget(problems_);

    auto* fileButtons = new QHBoxLayout;
    openProject_ = new QPushButton(page);
    saveProject_ = new QPushButton(page);
    saveResult_ = new QPushButton(page);
    saveResult_->setObjectName("saveResult");
    fileButtons->addWidget(openProject_);
    fileButtons->addWidget(saveProject_);
    fileButtons->addStretch(1);
    fileButtons->addWidget(saveResult_);
    connect(openProject_, &QPushButton::clicked, this, &combination::chooseProjectToOpen);
    connect(saveProject_, &QPushButton::clicked, this, &combination::chooseProjectToSave);
    connect(saveResult_, &QPushButton::clicked, this, &combination::chooseResultFile);
    v->addLayout(fileButtons);
}

// Any value other than 1 selects English. The flag is kept in the global wusb, not in the window,
// and the texts already on screen change only through the retranslate() that follows.
void combination::setLanguage(int languageFlag)
{
    wusb.languageFlag = languageFlag == 1 ? 1 : 0;
    retranslate();
}

void combination::retranslate()
{
    setWindowTitle(L(title));
    tabs_->setTabText(0, L(mergeTab));
    tabs_->setTabText(1, L(cutTab));
    table_->setHorizontalHeaderLabels({L(colFile), L(colFormat), L(colOffset), L(colLength), L(colRange)});
    table_->setAccessibleName(L(title));
    add_->setText(L(addText));
    remove_->setText(L(removeText));
    up_->setText(L(upText));
    down_->setText(L(downText));
    openProject_->setText(L(openProjectText));
    saveProject_->setText(L(saveProjectText));
    saveResult_->setText(L(saveResultText));
    fillLabel_->setText(L(fillText));
    sizeLabel_->setText(L(sizeText_));
    totalSize_->setPlaceholderText(L(sizeAuto));
    // The ampersand marks the keyboard shortcut in a label; a screen reader should not get it as
    // part of the name.
    fill_->setAccessibleName(L(fillText).remove('&'));
    totalSize_->setAccessibleName(L(sizeText_).remove('&'));
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (auto* box = qobject_cast<QComboBox*>(table_->cellWidget(r, colFormatIx))) {
            box->setItemText(0, L(fmtAuto));
            box->setItemText(1, L(fmtBin));
            box->setItemText(2, L(fmtHex));
            box->setAccessibleName(L(colFormat));
        }
        if (QTableWidgetItem* len = table_->item(r, colLengthIx)) {
            // Rewriting the word for the whole length is no edit of the layout, so the signal that
            // would start a new merge is held back. A length typed as a number matches neither
            // language's word and stays as it is.
            const QSignalBlocker quiet(table_);
            if (len->text() == lengthAll.text(0) || len->text() == lengthAll.text(1))
                len->setText(L(lengthAll));
        }
    }
    cutInputLabel_->setText(L(cutInputText));
    cutBrowse_->setText(L(browseText));
    cutStartLabel_->setText(L(cutStartText));
    cutByLength_->setText(L(cutLengthText));
    cutByEnd_->setText(L(cutEndText));
    cutAmount_->setPlaceholderText(L(cutToEnd));
    cutAmount_->setAccessibleName(cutByEnd_->isChecked() ? L(cutEndText).remove('&')
                                                         : L(cutLengthText).remove('&'));
    cutFillLabel_->setText(L(fillText));
    saveCut_->setText(L(saveCutText));
    // These redraw from the stored results, so a change of language needs no new job. The status
    // line likewise keeps both languages in statusLine_ and is set again from there.
    showMerge();
    showCut();
    setStatus(statusLine_);
}

// ---- the worker ------------------------------------------------------------

void combination::post(Job job)
{
    // A newer refresh makes a queued one of the same page pointless.
    if (job.kind != 0)
        for (auto it = jobs_.begin(); it != jobs_.end();)
            it = it->kind == job.kind ? jobs_.erase(it) : it + 1;
    // Jobs run in the order they were posted. One that is already running has left the queue and
    // is not stopped by a newer refresh of its page; its result is shown first and then replaced.
    jobs_.push_back(std::move(job));
    startNext();
}

// Starts the next queued job if none is running, and is called both after a post and after a
// finished job. It runs on the window thread, as do all uses of jobs_ and running_, which is why
// neither needs a lock.
void combination::startNext()
{
    working_->setVisible(busy());
    if (running_ || jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    running_ = true;
    working_->setVisible(true);
    // The previous thread has already handed over its done part, so this wait is short. It cannot
    // be left out: assigning a new thread to a std::thread that is still joinable terminates the
    // program.
    if (worker_.joinable()) worker_.join();
    // One job at a time: they all use the data buffer for the image.
    worker_ = std::thread([this, job] {
        // Runs off the window thread, so work() must not touch widgets. What it needs is captured
        // by value beforehand, and what it produces travels to done() through a shared pointer.
        job.work();
        QMetaObject::invokeMethod(
            this,
            [this, job] {
                // Cleared before done(), since done() may post a job itself, as the one from
                // addPieces() does through refreshMerge(). That post then starts the thread
                // directly, and the startNext() below finds running_ set and leaves it alone.
                // busy() can therefore still be true when jobFinished() is emitted.
                running_ = false;
                job.done();
                startNext();
                emit jobFinished();
            },
            Qt::QueuedConnection);
    });
}

// ---- merge page ------------------------------------------------------------

void combination::addRow(const Piece& piece)
{
    // No refresh may run while the row is half filled, because readLayout() uses the offset and
    // length items of a row without a null test. Callers have to call refreshMerge() themselves
    // once their rows are in.
    const QSignalBlocker quiet(table_);
    int r = table_->rowCount();
    table_->insertRow(r);
    auto* file = new QTableWidgetItem(QFileInfo(qs(piece.path)).fileName());
    // The item shows the bare file name, while the full path kept under UserRole is what
    // readLayout() takes. UserRole + 1 and + 2 hold the extent set by rememberExtent().
    file->setData(Qt::UserRole, qs(piece.path));
    file->setToolTip(qs(piece.path));
    file->setFlags(file->flags() & ~Qt::ItemIsEditable);
    table_->setItem(r, colFileIx, file);
    auto* box = new QComboBox(table_);
    box->addItems({L(fmtAuto), L(fmtBin), L(fmtHex)});
    // The order of the box entries has to match the numeric values of PieceFormat, as readLayout()
    // turns the index back into one. The index is set before the signal is connected, so a new row
    // starts no refresh by this.
    box->setCurrentIndex(int(piece.format));
    box->setAccessibleName(L(colFormat));
    connect(box, &QComboBox::currentIndexChanged, this, &combination::refreshMerge);
    table_->setCellWidget(r, colFormatIx, box);
    table_->setItem(r, colOffsetIx, new QTableWidgetItem(qs(signedAddressText(piece.offset))));
    table_->setItem(r, colLengthIx,
                    new QTableWidgetItem(piece.length ? qs(addressText(*piece.length)) : L(lengthAll)));
    auto* range = new QTableWidgetItem;
    range->setFlags(range->flags() & ~Qt::ItemIsEditable);
    table_->setItem(r, colRangeIx, range);
}

// Rows keep the extent their file was last seen with, so pieces added
// before the next refresh still know where the others end.
void combination::rememberExtent(int row, const PieceExtent& e)
{
    QTableWidgetItem* item = table_->item(row, colFileIx);
    if (!item) return;
    // A file that could not be looked at gets an invalid start, which makes knownEnd() pass over
    // its row.
    item->setData(Qt::UserRole + 1, e.ok ? QVariant(qulonglong(e.start)) : QVariant());
    item->setData(Qt::UserRole + 2, qulonglong(e.size));
}

// Returns the address behind the highest piece, worked out from the remembered extents and the
// current cells without opening a file. A piece starting at 0 with offset 1000 and size 200 (all
// hex) ends at 1200. Rows without a known extent or with an unreadable offset do not count, and an
// empty table gives 0.
uint64_t combination::knownEnd() const
{
    uint64_t end = 0;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QTableWidgetItem* item = table_->item(r, colFileIx);
        QVariant start = item->data(Qt::UserRole + 1);
        auto offset = parseSignedHex(ss(table_->item(r, colOffsetIx)->text()));
        if (!start.isValid() || !offset) continue;
        auto length = parseHexNumber(ss(table_->item(r, colLengthIx)->text()));
        int64_t begin = int64_t(start.toULongLong()) + *offset;
        // A length cell that does not parse as a number, such as the word for the whole file,
        // counts with the full size of the file.
        uint64_t used = length ? *length : item->data(Qt::UserRole + 2).toULongLong();
        // A piece pushed below address 0 by a negative offset is left out, since its start would
        // turn into a huge number when made unsigned.
        if (begin >= 0) end = std::max(end, uint64_t(begin) + used);
    }
    return std::min<uint64_t>(end, combinationBound);
}

void combination::addPiece(const QString& path)
{
    addPieces({path});
}

void combination::addPieces(const QStringList& paths)
{
    if (paths.isEmpty()) return;
    auto pieces = std::make_shared<std::vector<Piece>>();
    for (const QString& path : paths) {
        Piece p;
        p.path = ss(QFileInfo(path).absoluteFilePath());
        pieces->push_back(p);
    }
    auto extents = std::make_shared<std::vector<PieceExtent>>();
    // The files are looked at on the worker (a large HEX file takes a while);
    // the rows appear when that is done.
    post({[pieces, extents] {
              for (const Piece& p : *pieces)
                  extents->push_back(inspectPiece(p.path, p.format));
          },
          [this, pieces, extents] {
              // A HEX file keeps its own addresses; a binary file goes behind
              // the others, on a 4 KiB boundary.
              uint64_t end = knownEnd();
              for (size_t i = 0; i < pieces->size(); ++i) {
                  Piece& p = (*pieces)[i];
                  const PieceExtent& e = (*extents)[i];
                  bool hex = pieceKind(p.path, p.format) == DataFileKind::IntelHex;
                  // Rounds up to the next multiple of 0x1000: an end of 0x1234 gives 0x2000, while
                  // 0x2000 and 0 stay as they are.
                  uint64_t at = hex ? e.start : (end + 0xFFF) & ~uint64_t(0xFFF);
                  p.offset = hex ? 0 : int64_t(std::min<uint64_t>(at, combinationBound));
                  // Carries the end forward, so several binary files added together are stacked in
                  // the given order. A file that could not be read still gets its row, but takes
                  // no room.
                  if (e.ok) end = std::max(end, at + e.size);
                  addRow(p);
                  rememberExtent(table_->rowCount() - 1, e);
              }
              table_->selectRow(table_->rowCount() - 1);
              refreshMerge();
          },
          0});
}

// Replaces the whole table along with the fill byte and total size. The signals of the table and
// both edits are held back so that one refresh runs at the end instead of one per change. The new
// rows have no remembered extent until that refresh is shown.
void combination::setPieces(const Layout& layout)
{
    {
        const QSignalBlocker quiet(table_);
        table_->setRowCount(0);
    }
    for (const Piece& p : layout.pieces)
        addRow(p);
    const QSignalBlocker a(fill_), b(totalSize_);
    fill_->setText(qs(decToHex1b(layout.fill, 2)));
    totalSize_->setText(layout.totalSize ? qs(addressText(*layout.totalSize)) : QString());
    refreshMerge();
}

// The refresh comes from the edit's textChanged signal, so setting the text it already holds
// starts none.
void combination::setFill(const QString& text)
{
    fill_->setText(text);
}
void combination::setTotalSize(const QString& text)
{
    totalSize_->setText(text);
}

// Reads fill, total size and rows into a Layout and goes on after an error, so all unreadable
// cells are reported together. Each row yields a piece even when a cell is bad, which keeps piece
// and row numbers equal; moveSelected() depends on that. When false is returned, errors holds at
// least one line.
bool combination::readLayout(Layout& out, InfoLines& errors) const
{
    out = {};
    auto fill = parseHexNumber(ss(fill_->text()));
    if (!fill || *fill > 0xFF)
        errors.push_back({badFill.en, badFill.cn, InfoColour::Red});
    else
        out.fill = uint8_t(*fill);
    // A blank field leaves the total size unset, which is not the same as a size of 0.
    if (!totalSize_->text().trimmed().isEmpty()) {
        auto total = parseHexNumber(ss(totalSize_->text()));
        if (!total)
            errors.push_back({badSize.en, badSize.cn, InfoColour::Red});
        else
            out.totalSize = *total;
    }
    for (int r = 0; r < table_->rowCount(); ++r) {
        Piece p;
        p.path = ss(table_->item(r, colFileIx)->data(Qt::UserRole).toString());
        // The clamp turns the index -1 of a box without a selection into 0, the first format.
        if (auto* box = qobject_cast<QComboBox*>(table_->cellWidget(r, colFormatIx)))
            p.format = PieceFormat(std::clamp(box->currentIndex(), 0, 2));
        // Rows are counted from 1 in messages. showMerge() finds the bad rows by the English
        // beginning "Piece N:", so that wording has to change in both places or in neither.
        std::string row = std::to_string(r + 1);
        auto offset = parseSignedHex(ss(table_->item(r, colOffsetIx)->text()));
        if (!offset)
            errors.push_back(
                {"Piece " + row + ": " + badOffset.en, "片段 " + row + ": " + badOffset.cn, InfoColour::Red});
        else
            p.offset = *offset;
        QString len = table_->item(r, colLengthIx)->text().trimmed();
        // The word for the whole length is accepted in both languages, as is a blank cell; each
        // leaves the piece without a length.
        if (!len.isEmpty() && len != lengthAll.text(0) && len != lengthAll.text(1)) {
            auto l = parseHexNumber(ss(len));
            if (!l)
                errors.push_back({"Piece " + row + ": " + badLength.en, "片段 " + row + ": " + badLength.cn,
                                  InfoColour::Red});
            else
                p.length = *l;
        }
        out.pieces.push_back(p);
    }
    return errors.empty();
}

void combination::refreshMerge()
{
    Layout layout;
    InfoLines errors;
    mergeInputOk_ = readLayout(layout, errors);
    if (!mergeInputOk_) {
        // Nothing is posted for input that does not read. The old result is dropped with it, so no
        // size or checksum of an earlier layout stays on screen.
        mergeProblemLines_ = errors;
        merge_.reset();
        showMerge();
        return;
    }
    auto result = std::make_shared<BuildResult>();
    // The layout is copied into the job, so edits made while the worker builds do not reach it;
    // they post a refresh of their own.
    post({[layout, result] { *result = buildImage(layout, UserBuff, UserBuffSize); },
          [this, result] {
              merge_ = result;
              mergeProblemLines_ = result->problems;
              // The table may have changed since: a newer refresh is queued then.
              showMerge();
          },
          1});
}

void combination::showMerge()
{
    bool ok = mergeInputOk_ && merge_ && merge_->ok;
    summary_->setText(ok ? L(resultSize) + qs(sizeText(merge_->size)) + L(checksum) +
                               qs(sumText(merge_->checksum))
                         : L(noResult));
    problems_->setText(linesText(mergeProblemLines_));
    saveResult_->setEnabled(ok);
    const QSignalBlocker quiet(table_);
    for (int r = 0; r < table_->rowCount(); ++r) {
        bool bad = false;
        QString range;
        if (merge_ && size_t(r) < merge_->extents.size() && mergeInputOk_)
            rememberExtent(r, merge_->extents[size_t(r)]);
        if (merge_ && size_t(r) < merge_->plan.pieces.size() && mergeInputOk_) {
            const PlacedPiece& p = merge_->plan.pieces[size_t(r)];
            bad = p.fault != PieceFault::None;
            if (!bad) range = qs(rangeText(p.begin, p.end));
            for (const Overlap& o : merge_->plan.overlaps)
                bad = bad || o.first == size_t(r) || o.second == size_t(r);
        } else if (!mergeInputOk_) {
            std::string row = "Piece " + std::to_string(r + 1) + ":";
            for (const InfoLine& l : mergeProblemLines_)
                bad = bad || l.english.rfind(row, 0) == 0;
        }
        for (int c = 0; c < columnCount; ++c) {
            QTableWidgetItem* item = table_->item(r, c);
            if (!item) continue;
            const QColor ground = badRow(table_->palette());
            item->setBackground(bad ? QBrush(ground) : QBrush());
            item->setForeground(bad ? QBrush(meaningColour(red, ground)) : QBrush());
        }
        if (QTableWidgetItem* item = table_->item(r, colRangeIx)) item->setText(range);
    }
}

void combination::removeSelected()
{
    int r = table_->currentRow();
    if (r < 0) return;
    table_->removeRow(r);
    refreshMerge();
}

void combination::moveSelected(int delta)
{
    int r = table_->currentRow(), to = r + delta;
    // Covers no selection as well as moving the first row up or the last row down.
    if (r < 0 || to < 0 || to >= table_->rowCount()) return;
    Layout layout;
    InfoLines ignored;
    readLayout(layout, ignored);
    // Rows that do not read keep their text through the move.
    QStringList offsets, lengths;
    // The texts are saved apart from the layout, because a cell that did not parse has only a
    // default value there and would lose what the user typed.
    for (int i = 0; i < table_->rowCount(); ++i) {
        offsets << table_->item(i, colOffsetIx)->text();
        lengths << table_->item(i, colLengthIx)->text();
    }
    std::swap(layout.pieces[size_t(r)], layout.pieces[size_t(to)]);
    offsets.swapItemsAt(r, to);
    lengths.swapItemsAt(r, to);
    {
        const QSignalBlocker quiet(table_);
        // The table is rebuilt rather than two rows exchanged, as the format boxes are cell
        // widgets and addRow() creates them anew with their connections. Signals stay blocked
        // until the saved texts are back in place.
        table_->setRowCount(0);
        for (const Piece& p : layout.pieces)
            addRow(p);
        for (int i = 0; i < table_->rowCount(); ++i) {
            table_->item(i, colOffsetIx)->setText(offsets[i]);
            table_->item(i, colLengthIx)->setText(lengths[i]);
        }
    }
    table_->selectRow(to);
    refreshMerge();
}

void combination::saveResultTo(const QString& chosen, int filterIndex)
{
    Layout layout;
    InfoLines errors;
    // Refuses with the first error before anything is queued. Otherwise the call returns while the
    // save is still waiting or running, and the outcome appears in the status line.
    if (!readLayout(layout, errors)) {
        setStatus(refusedLine(errors[0]));
        return;
    }
    // Built again from the files as they are now, so what is saved is what
    // the report names.
    postSave<BuildResult>([layout] { return buildImage(layout, UserBuff, UserBuffSize); }, chosen,
                          filterIndex,
                          [this](const std::shared_ptr<BuildResult>& r) {
                              merge_ = r;
                              mergeProblemLines_ = r->problems;
                              showMerge();
                          });
}

// Loads into a local layout first, so a project that cannot be read leaves the table as it was.
bool combination::openProjectFile(const QString& path)
{
    Layout layout;
    InfoLine why;
    if (!loadProject(ss(path), layout, why)) {
        setStatus({ss(path) + ": " + why.english, ss(path) + ": " + why.chinese, InfoColour::Red});
        return false;
    }
    setPieces(layout);
    setStatus({projectOpened.en + ss(path), projectOpened.cn + ss(path), InfoColour::Green});
    return true;
}

bool combination::saveProjectFile(const QString& chosen)
{
    QString path = chosen;
    // The extension is added only to a name without one: "board" gets it, "board.v2" counts as
    // having the suffix "v2" and is kept.
    if (QFileInfo(path).suffix().isEmpty()) path += projectExtension;
    Layout layout;
    InfoLines errors;
    // A project is written only when all fields read, since it stores the parsed layout and not
    // the cell texts.
    if (!readLayout(layout, errors)) {
        setStatus(refusedLine(errors[0]));
        return false;
    }
    InfoLine why;
    if (!saveProject(ss(path), layout, &why)) {
        setStatus(refusedLine(why));
        return false;
    }
    setStatus({projectSaved.en + ss(path), projectSaved.cn + ss(path), InfoColour::Green});
    return true;
}

// ---- dialogs ---------------------------------------------------------------

void combination::setStatus(const InfoLine& line)
{
    // Kept in both languages so that retranslate() can show the same message again.
    statusLine_ = line;
    status_->setText(qs(line.text(uint8_t(uiLanguage()))));
    paintLabel(status_, line.colour == InfoColour::Red ? red : green);
}

QString combination::problemText() const
{
    return problems_->text();
}
QString combination::summaryText() const
{
    return summary_->text();
}
QString combination::cutSummaryText() const
{
    return cutSummary_->text() + "\n" + cutProblems_->text();
}
QString combination::statusText() const
{
    return status_->text();
}

void combination::chooseFiles()
{
    addPieces(QFileDialog::getOpenFileNames(this, L(openDialog), QString(), dataFilters));
}

void combination::chooseResultFile()
{
    // A dialog object is used instead of the static call because filterNumber() needs it
    // afterwards to tell which file type was picked.
    QFileDialog dlg(this, L(saveDialog));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(QString(dataFilters).split(";;"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    saveResultTo(dlg.selectedFiles().front(), filterNumber(dlg));
}

void combination::chooseProjectToOpen()
{
    QString f = QFileDialog::getOpenFileName(this, L(openDialog), QString(), L(projectFilter));
    if (!f.isEmpty()) openProjectFile(f);
}

void combination::chooseProjectToSave()
{
    QString f = QFileDialog::getSaveFileName(this, L(saveDialog), QString(), L(projectFilter));
    if (!f.isEmpty()) saveProjectFile(f);
}

namespace {
QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    // Folders and addresses that are not local files are skipped, so a mixed drop still delivers
    // its usable files and one without such files gives an empty list.
    if (data)
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
    return files;
}
} // namespace

void combination::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void combination::dropEvent(QDropEvent* event)
{
    QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    // The cut page works on one input, so of several dropped files it takes the first; the merge
    // page adds them all.
    if (tabs_->currentIndex() == 1)
        setCutInput(files.front());
    else
        addPieces(files);
}

// The QApplication has to come first, as the font list and the program's path are both asked from
// Qt afterwards. Returns the exit code of the event loop.
int runCombinationWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QFontDatabase::families().contains("WenQuanYi Micro Hei")) {
        QFont f = QApplication::font();
        // The desktop font stays first; the added family supplies characters it lacks, Chinese
        // ones for instance.
        f.setFamilies({f.family(), "WenQuanYi Micro Hei"});
        QApplication::setFont(f);
    }
    std::string exe = ss(QCoreApplication::applicationFilePath());
    uint8_t language =
        toolLanguage(std::getenv("TORVA32_LANGUAGE"), toolAppDirs(exe, ss(QDir::currentPath())));
    combination w;
    // Set before show(), so the window never appears in the other language first.
    w.setLanguage(language);
    w.show();
    return app.exec();
}
