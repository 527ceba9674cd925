// SPDX-License-Identifier: GPL-3.0-or-later
// The cut page of the file-merging window: a range out of one file.
#include "combination/gui/combination.h"

#include "buffer/buffer_sums.h"
#include "combination/gui/combination_texts.h"
#include "common/buffers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace combination_texts;

// Builds and runs the page that takes an address range out of one file. A change to a field leads
// to refreshCut(), which reads the fields through readCut() and either shows the errors at once or
// posts a job that makes the cut on the worker thread. The result comes back into cut_, and
// showCut() draws it and enables saving. saveCutTo() reads the fields again and makes a fresh cut,
// because UserBuff is shared with the merge page and may hold another image by then.
void combination::buildCutPage(QWidget* page)
{
    auto* grid = new QGridLayout(page);
    cutInputLabel_ = new QLabel(page);
    cutInput_ = new QLineEdit(page);
    cutInput_->setObjectName("cutInput");
    cutBrowse_ = new QPushButton(page);
    cutStartLabel_ = new QLabel(page);
    cutStart_ = new QLineEdit("0000 0000", page);
    cutStart_->setObjectName("cutStart");
    cutByLength_ = new QRadioButton(page);
    cutByEnd_ = new QRadioButton(page);
    cutByLength_->setChecked(true);
    cutAmount_ = new QLineEdit(page);
    cutAmount_->setObjectName("cutAmount");
    cutFillLabel_ = new QLabel(page);
    cutFill_ = new QLineEdit("FF", page);
    cutFill_->setObjectName("cutFill");
    cutFill_->setMaximumWidth(60);
    cutInputLabel_->setBuddy(cutInput_);
    cutStartLabel_->setBuddy(cutStart_);
    cutFillLabel_->setBuddy(cutFill_);
    cutSummary_ = new QLabel(page);
    cutSummary_->setObjectName("cutSummary");
    cutSummary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cutProblems_ = new QLabel(page);
    cutProblems_->setObjectName("cutProblems");
    cutProblems_->setWordWrap(true);
    paintLabel(cutProblems_, red);
    saveCut_ = new QPushButton(page);
    saveCut_->setObjectName("saveCut");

    grid->addWidget(cutInputLabel_, 0, 0);
    grid->addWidget(cutInput_, 0, 1, 1, 2);
    grid->addWidget(cutBrowse_, 0, 3);
    grid->addWidget(cutStartLabel_, 1, 0);
    grid->addWidget(cutStart_, 1, 1);
    auto* how = new QHBoxLayout;
    how->addWidget(cutByLength_);
    how->addWidget(cutByEnd_);
    how->addStretch(1);
    grid->addLayout(how, 2, 0, 1, 2);
    grid->addWidget(cutAmount_, 2, 2);
    grid->addWidget(cutFillLabel_, 3, 0);
    grid->addWidget(cutFill_, 3, 1);
    grid->addWidget(cutSummary_, 4, 0, 1, 4);
    grid->addWidget(cutProblems_, 5, 0, 1, 4);
    // The empty row 6 takes up the spare height and keeps the save button at the bottom.
    grid->setRowStretch(6, 1);
    grid->addWidget(saveCut_, 7, 3);
    grid->setColumnStretch(2, 1);

    // Connected last, after the initial texts and the checked button are set, so refreshCut()
    // cannot run while the page is incomplete.
    for (QLineEdit* e : {cutInput_, cutStart_, cutAmount_, cutFill_})
        connect(e, &QLineEdit::textChanged, this, &combination::refreshCut);
    // The two radio buttons share a parent and exclude each other, so this one toggles on a switch
    // in either direction. Connecting the other too would refresh twice.
    connect(cutByLength_, &QRadioButton::toggled, this, &combination::refreshCut);
    connect(cutBrowse_, &QPushButton::clicked, this, &combination::chooseCutInput);
    connect(saveCut_, &QPushButton::clicked, this, &combination::chooseCutOutput);
}

// ---- cut page --------------------------------------------------------------

void combination::setCutInput(const QString& path)
{
    cutInput_->setText(path);
}

// Each of the three changes can start a refresh of its own, the earlier ones with a mix of old and
// new values. post() drops those still queued, and the last one reads the complete range.
void combination::setCutRange(const QString& start, const QString& lengthOrEnd, bool isEnd)
{
    (isEnd ? cutByEnd_ : cutByLength_)->setChecked(true);
    cutStart_->setText(start);
    cutAmount_->setText(lengthOrEnd);
}

bool combination::readCut(CutRange& range, uint8_t& fill, InfoLines& errors) const
{
    range = {};
    if (cutInput_->text().trimmed().isEmpty()) errors.push_back({noInput.en, noInput.cn, InfoColour::Red});
    auto start = parseHexNumber(ss(cutStart_->text()));
    if (!start)
        errors.push_back({badStart.en, badStart.cn, InfoColour::Red});
    else
        range.start = *start;
    if (!cutAmount_->text().trimmed().isEmpty()) {
        auto amount = parseHexNumber(ss(cutAmount_->text()));
        if (!amount)
            errors.push_back({badAmount.en, badAmount.cn, InfoColour::Red});
        else if (cutByEnd_->isChecked())
            range.end = *amount;
        else
            range.length = *amount;
    }
    auto f = parseHexNumber(ss(cutFill_->text()));
    if (!f || *f > 0xFF)
        errors.push_back({badFill.en, badFill.cn, InfoColour::Red});
    else
        fill = uint8_t(*f);
    return errors.empty();
}

void combination::refreshCut()
{
    CutRange range;
    uint8_t fill = 0xFF;
    InfoLines errors;
    cutInputOk_ = readCut(range, fill, errors);
    // Done before the early return, so the name follows the radio button even while other fields
    // do not read.
    cutAmount_->setAccessibleName(cutByEnd_->isChecked() ? L(cutEndText).remove('&')
                                                         : L(cutLengthText).remove('&'));
    if (!cutInputOk_) {
        cutProblemLines_ = errors;
        cut_.reset();
        showCut();
        return;
    }
    // Owned by both halves of the job: the worker fills it, then the window thread takes it over
    // as cut_. The page's fields are copied into the job as well, so the worker reads no widget.
    auto result = std::make_shared<CutResult>();
    std::string input = ss(cutInput_->text().trimmed());
    post({[input, range, fill, result] {
              *result = cutImage(input, PieceFormat::Auto, range, fill, UserBuff, UserBuffSize);
          },
          [this, result] {
              cut_ = result;
              cutProblemLines_ = result->problems;
              showCut();
          },
          2});
}

void combination::showCut()
{
    QString text;
    // The file's own range is shown as soon as the file could be looked at, even if the cut itself
    // failed, which helps in choosing a valid start. A file starting at 0x100 with 0x40 bytes
    // passes 0x100 and 0x140 to rangeText().
    if (cut_ && cut_->extent.ok)
        text = L(fileData) + qs(rangeText(cut_->extent.start, cut_->extent.start + cut_->extent.size));
    if (cutInputOk_ && cut_ && cut_->ok)
        text += L(partSize) + qs(sizeText(cut_->size)) + L(checksum) + qs(sumText(cut_->checksum));
    cutSummary_->setText(text);
    cutProblems_->setText(linesText(cutProblemLines_));
    // The button needs both a readable input and a successful cut; cut_ is null before the first
    // result and after input that does not read.
    saveCut_->setEnabled(cutInputOk_ && cut_ && cut_->ok);
}

void combination::saveCutTo(const QString& chosen, int filterIndex)
{
    CutRange range;
    uint8_t fill = 0xFF;
    InfoLines errors;
    if (!readCut(range, fill, errors)) {
        // A false return from readCut() means there is at least one error, so the first can be
        // taken without a test.
        setStatus(refusedLine(errors[0]));
        return;
    }
    std::string input = ss(cutInput_->text().trimmed());
    postSave<CutResult>(
        [input, range, fill] {
            return cutImage(input, PieceFormat::Auto, range, fill, UserBuff, UserBuffSize);
        },
        chosen, filterIndex,
        [this](const std::shared_ptr<CutResult>& r) {
            // The page then shows the cut that was made for saving, which may differ from the
            // earlier one if the file has changed since.
            cut_ = r;
            cutProblemLines_ = r->problems;
            showCut();
        });
}

void combination::chooseCutInput()
{
    QString f = QFileDialog::getOpenFileName(this, L(openDialog), QString(), dataFilters);
    // Setting the text starts the refresh through textChanged; a cancelled dialog returns an empty
    // name and changes nothing.
    if (!f.isEmpty()) cutInput_->setText(f);
}

void combination::chooseCutOutput()
{
    QFileDialog dlg(this, L(saveDialog));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(QString(dataFilters).split(";;"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    saveCutTo(dlg.selectedFiles().front(), filterNumber(dlg));
}
