// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The information window: a read-only rich text box to which every message
// is appended as one coloured line.
#include <QColor>
#include <QTextEdit>
#include <cstdint>

namespace infoColour {
inline const QColor ok{0, 160, 0};   // success and normal lines
inline const QColor ng{220, 0, 0};   // failures, refusals
inline const QColor ye{140, 180, 0}; // warnings (yellow-green)
inline const QColor bl{0, 0, 230};   // chip information
} // namespace infoColour

class InfoWindow : public QTextEdit {
    Q_OBJECT
  public:
    explicit InfoWindow(QWidget* parent = nullptr);

    void rich_msg_ok(const QString& text) { addLine(text, infoColour::ok); }
    void rich_msg_ng(const QString& text) { addLine(text, infoColour::ng); }
    void rich_msg_ye(const QString& text) { addLine(text, infoColour::ye); }
    void rich_msg_bl(const QString& text) { addLine(text, infoColour::bl); }
    // A line from the core: state 0 normal, 1 failure, 2 warning.
    void rich_msg_state(const QString& text, uint8_t state)
    {
        addLine(text, state == 1 ? infoColour::ng : state == 2 ? infoColour::ye : infoColour::ok);
    }
    // Elapsed time: the text cut to its first 12 characters, then " Sec"/" 秒".
    void rich_timer_ng(const QString& text);

    void addLine(const QString& text, const QColor& colour);

    // For tests and screenshots: the lines with their colours.
    struct Line {
        QString text;
        QColor colour;
    };
    QList<Line> lines() const;

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};
