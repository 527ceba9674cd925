// SPDX-License-Identifier: GPL-3.0-or-later
#include "buffer/gui/hex_page_view.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

using buffedit::Move;

// A text box that displays a page and turns input into signals. Navigation keys become moved,
// printable, pasted and composed text becomes typed, a mouse press becomes clicked with line and
// column, and wheel turns become wheelNotches. The base class gets just the keys that leave the
// text as it is, so the page changes when its owner sets it and not through input here.
HexPageView::HexPageView(QWidget* parent) : QPlainTextEdit(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setAcceptDrops(false);
    setViewMode(false);
}

void HexPageView::fitTo(int columns, int lines)
{
    QFontMetrics fm(font());
    int margin = int(2 * document()->documentMargin()) + 2 * frameWidth();
    // One spare character keeps the caret after the last one visible.
    setFixedSize(fm.horizontalAdvance(QString(columns + 1, QChar('0'))) + margin,
                 fm.lineSpacing() * lines + margin + 2);
}

void HexPageView::setViewMode(bool viewOnly)
{
    viewOnly_ = viewOnly;
    setReadOnly(viewOnly || focusPolicy() == Qt::NoFocus);
    // The caret and the selected digit stay visible in View mode too.
    setTextInteractionFlags(isReadOnly() ? Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse
                                         : Qt::TextEditorInteraction);
    applyViewPalette();
}

void HexPageView::applyViewPalette()
{
    if (applying_) return;
    applying_ = true;
    if (viewOnly_) {
        // View mode greys the ground: the theme's base moved a sixth of the
        // way towards its text colour (light grey, 211, on a white theme).
        const QPalette inherited = parentWidget() ? parentWidget()->palette() : QPalette();
        QPalette p = inherited;
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor base = inherited.color(g, QPalette::Base), text = inherited.color(g, QPalette::Text);
            auto mix = [](int a, int b) { return (a * 83 + b * 17) / 100; };
            p.setColor(g, QPalette::Base,
                       QColor(mix(base.red(), text.red()), mix(base.green(), text.green()),
                              mix(base.blue(), text.blue())));
        }
        setPalette(p);
    } else {
        setPalette(QPalette());
    }
    applying_ = false;
}

void HexPageView::changeEvent(QEvent* e)
{
    QPlainTextEdit::changeEvent(e);
    if (viewOnly_ && (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange))
        applyViewPalette();
}

void HexPageView::keyPressEvent(QKeyEvent* e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left:
        emit moved(Move::Left);
        return;
    case Qt::Key_Right:
        emit moved(Move::Right);
        return;
    case Qt::Key_Up:
        emit moved(Move::Up);
        return;
    case Qt::Key_Down:
        emit moved(Move::Down);
        return;
    case Qt::Key_PageUp:
        emit moved(Move::PageUp);
        return;
    case Qt::Key_PageDown:
        emit moved(Move::PageDown);
        return;
    case Qt::Key_Home:
        emit moved(ctrl ? Move::AreaStart : Move::LineStart);
        return;
    case Qt::Key_End:
        emit moved(ctrl ? Move::AreaEnd : Move::LineEnd);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        QPlainTextEdit::keyPressEvent(e);
        return;
    default:
        break;
    }
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    // paste() ends in insertFromMimeData, which emits the clipboard text as typed instead of
    // inserting it.
    if (e->matches(QKeySequence::Paste)) {
        paste();
        return;
    }
    QString t = e->text();
    if (!t.isEmpty() && t.at(0).isPrint() && !ctrl) {
        emit typed(t);
        return;
    }
    // Everything else (Escape, Return, shortcuts) belongs to the dialog;
    // deleting and cutting have no place in a fixed page.
    e->ignore();
}

void HexPageView::inputMethodEvent(QInputMethodEvent* e)
{
    if (!e->commitString().isEmpty()) emit typed(e->commitString());
    e->accept();
}

void HexPageView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    // Wrapping is off, so a text block is one line of the page and the block number serves as the
    // line.
    QTextCursor c = cursorForPosition(e->position().toPoint());
    emit clicked(c.blockNumber(), c.positionInBlock());
}

void HexPageView::mouseMoveEvent(QMouseEvent*) {}
void HexPageView::mouseReleaseEvent(QMouseEvent*) {}
void HexPageView::mouseDoubleClickEvent(QMouseEvent* e)
{
    mousePressEvent(e);
}

void HexPageView::wheelEvent(QWheelEvent* e)
{
    // Fine wheels and touchpads send less than 120 per event, so the rest is carried over. Three
    // events of 50 add up to 50, 100 and 150: the third emits one notch and keeps 30. Division
    // truncates towards zero, so -150 gives -1 and keeps -30.
    wheelAngle_ += e->angleDelta().y();
    int notches = wheelAngle_ / 120;
    wheelAngle_ -= notches * 120;
    if (notches) emit wheelNotches(notches);
    e->accept();
}

void HexPageView::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
}

void HexPageView::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText()) emit typed(source->text());
}

bool HexPageView::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}
