// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/info_window.h"

#include "app/window_rules.h"
#include "ui/texts.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

// Appends messages as coloured lines to a read-only text box. Each line's character format carries
// its meaning as a custom property beside the colour computed from the palette. When the palette
// or style changes, the property is read back and the colour computed afresh, so the text itself
// never has to be inserted again.
InfoWindow::InfoWindow(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setObjectName("richTextBox1");
}

namespace {
// Where a line keeps its meaning in the document.
constexpr int meaningProperty = QTextFormat::UserProperty + 1;
} // namespace

void InfoWindow::addLine(const QString& text, TextMeaning meaning)
{
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(meaningOnBase(meaning, palette()));
    f.setProperty(meaningProperty, int(meaning));
    // An empty document already has one block, which the first line fills. Starting a block before
    // each later line, not after it, leaves no blank line at the end.
    if (!document()->isEmpty()) c.insertBlock();
    c.insertText(text, f);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void InfoWindow::rich_timer_ng(const QString& text)
{
    std::string line = elapsedTimeLine(text.toStdString(), uiLanguage());
    rich_msg_ng(QString::fromStdString(line));
}

QList<InfoWindow::Line> InfoWindow::lines() const
{
    QList<Line> out;
    // Without this check the single block of an empty document would be returned as a line.
    if (document()->isEmpty()) return out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        QColor colour;
        TextMeaning meaning = TextMeaning::Success;
        // The first fragment speaks for the whole line, since addLine inserts a line with one
        // format. A block without fragments keeps Success and an invalid colour.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            colour = it.fragment().charFormat().foreground().color();
            meaning = TextMeaning(it.fragment().charFormat().intProperty(meaningProperty));
            break;
        }
        out.append({b.text(), meaning, colour});
    }
    return out;
}

void InfoWindow::changeEvent(QEvent* e)
{
    QTextEdit::changeEvent(e);
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) recolour();
}

void InfoWindow::recolour()
{
    struct Span {
        int from, to;
        QTextCharFormat format;
    };
    // Changes are gathered first and applied after the walk, because setting a format can merge or
    // split the fragments being iterated. The stored positions stay valid meanwhile, as only
    // formats change and no text moves.
    QList<Span> spans;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            QTextCharFormat f = frag.charFormat();
            if (!f.hasProperty(meaningProperty)) continue;
            const QColor want = meaningOnBase(TextMeaning(f.intProperty(meaningProperty)), palette());
            if (f.foreground().color() == want) continue;
            f.setForeground(want);
            spans.append({frag.position(), frag.position() + frag.length(), f});
        }
    }
    for (const Span& s : spans) {
        QTextCursor c(document());
        c.setPosition(s.from);
        c.setPosition(s.to, QTextCursor::KeepAnchor);
        c.setCharFormat(s.format);
    }
}

void InfoWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTextEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}
