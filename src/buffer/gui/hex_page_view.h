// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One of the buffer editor's three views (address, data, characters): a
// fixed-width text box of one page whose text only the editor sets. Keys,
// clicks, pasted or composed text and the wheel are handed to the editor
// instead of changing the text.
#include "buffer/buff_edit_model.h"

#include <QPlainTextEdit>

class HexPageView : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit HexPageView(QWidget* parent = nullptr);
    // Width for `columns` characters and height for `lines` lines.
    void fitTo(int columns, int lines);
    // Edit mode (the theme's ground, takes input) or View mode (a greyed
    // ground, read-only).
    void setViewMode(bool viewOnly);

  signals:
    void typed(const QString& text);
    void clicked(int line, int column);
    void moved(buffedit::Move move);
    void wheelNotches(int notches); // positive: towards lower addresses

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

    void changeEvent(QEvent* e) override;

  private:
    void applyViewPalette();
    int wheelAngle_ = 0;
    bool viewOnly_ = false;
    bool applying_ = false;
};
