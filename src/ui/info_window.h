// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The information window: a read-only rich text box to which every message
// is appended as one coloured line.
// Each line keeps its meaning, so its colour follows the palette.
#include "ui/colours.h"

#include <QColor>
#include <QTextEdit>
#include <cstdint>

class InfoWindow : public QTextEdit {
    Q_OBJECT
  public:
    explicit InfoWindow(QWidget* parent = nullptr);

    void rich_msg_ok(const QString& text) { addLine(text, TextMeaning::Success); }
    void rich_msg_ng(const QString& text) { addLine(text, TextMeaning::Failure); }
    void rich_msg_ye(const QString& text) { addLine(text, TextMeaning::Warning); }
    void rich_msg_bl(const QString& text) { addLine(text, TextMeaning::Information); }
    // A line from the core: state 0 normal, 1 failure, 2 warning.
    void rich_msg_state(const QString& text, uint8_t state)
    {
        addLine(text, state == 1   ? TextMeaning::Failure
                      : state == 2 ? TextMeaning::Warning
                                   : TextMeaning::Success);
    }
    // Elapsed time: the text cut to its first 12 characters, then " Sec"/" 秒".
    void rich_timer_ng(const QString& text);

    void addLine(const QString& text, TextMeaning meaning);

    // For tests and screenshots: the lines with their meanings and the
    // colours they are drawn in.
    struct Line {
        QString text;
        TextMeaning meaning;
        QColor colour;
    };
    QList<Line> lines() const;

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    // Every line again in its meaning's colour for the current palette.
    void recolour();
};
