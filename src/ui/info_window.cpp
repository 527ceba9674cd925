// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/info_window.h"

#include "app/window_rules.h"
#include "ui/texts.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

// Appends coloured messages to the end of a read-only text document and can hand them back as
// lines with their colours. The rich_msg functions and the timer line all end in addLine, which
// gives each message its own text block; lines() walks those blocks.
InfoWindow::InfoWindow(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setObjectName("richTextBox1");
}

void InfoWindow::addLine(const QString& text, const QColor& colour)
{
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    f.setForeground(colour);
    // An empty document already has one block; inserting another would leave a blank first line.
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
    if (document()->isEmpty()) return out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        // The first fragment's colour stands for the whole line; a blank line keeps an invalid
        // colour.
        QColor colour;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            colour = it.fragment().charFormat().foreground().color();
            break;
        }
        out.append({b.text(), colour});
    }
    return out;
}

void InfoWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTextEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}
