// SPDX-License-Identifier: GPL-3.0-or-later
// Every coloured text of the window and its dialogs keeps 4.5:1 against the
// ground it is drawn on, under a light and a dark palette. The colours are
// read from the widgets' palettes and text formats as the style paints them.
#include "desktop_fixture.h"

#include "engine/usb_send.h"
#include "ui/colours.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

namespace {

using namespace guitest;

struct Finding {
    QString where;
    double ratio;
};

// The coloured texts of one window and their contrast.
class ContrastWalk {
  public:
    void widget(QWidget* w)
    {
        // A style sheet's colours would escape the palette entirely.
        if (w->styleSheet().contains("color", Qt::CaseInsensitive))
            found_.push_back({where(w) + " has colours in its style sheet", 0});
        const QPalette& p = w->palette();
        const QPalette::ColorRole fg = w->foregroundRole(), bg = w->backgroundRole();
        if (qobject_cast<QPushButton*>(w) && p.isBrushSet(QPalette::Active, QPalette::Button))
            check(where(w) + " (face)", p.color(QPalette::ButtonText), paintedFace(w));
        else if (p.isBrushSet(QPalette::Active, fg))
            check(where(w), p.color(fg), p.color(bg == QPalette::NoRole ? QPalette::Window : bg));
        if (auto* e = qobject_cast<QTextEdit*>(w)) document(where(w), e->document(), p, e->extraSelections());
        if (auto* e = qobject_cast<QPlainTextEdit*>(w))
            document(where(w), e->document(), p, e->extraSelections());
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) items(where(w), v);
    }
    const std::vector<Finding>& findings() const { return found_; }
    int coloured() const { return coloured_; }

  private:
    static QString where(QWidget* w)
    {
        return w->window()->objectName() + "/" +
               (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
    }
    void check(const QString& what, const QColor& text, const QColor& ground)
    {
        ++coloured_;
        const double r = contrastRatio(text, ground);
        if (r < minimumTextContrast) found_.push_back({what + " " + text.name() + " on " + ground.name(), r});
    }
    void document(const QString& what, QTextDocument* doc, const QPalette& p,
                  const QList<QTextEdit::ExtraSelection>& marks)
    {
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.foreground().style() == Qt::NoBrush && f.background().style() == Qt::NoBrush) continue;
                check(what + " \"" + it.fragment().text().left(24) + "\"",
                      colourOf(f.foreground(), p.color(QPalette::Text)),
                      colourOf(f.background(), p.color(QPalette::Base)));
            }
        for (const QTextEdit::ExtraSelection& s : marks)
            check(what + " (mark)", colourOf(s.format.foreground(), p.color(QPalette::Text)),
                  colourOf(s.format.background(), p.color(QPalette::Base)));
    }
    void items(const QString& what, QAbstractItemView* v)
    {
        QAbstractItemModel* m = v->model();
        if (!m) return;
        for (int r = 0; r < m->rowCount(); ++r)
            for (int c = 0; c < m->columnCount(); ++c) {
                const QModelIndex i = m->index(r, c);
                const QVariant fg = m->data(i, Qt::ForegroundRole), bg = m->data(i, Qt::BackgroundRole);
                if (!fg.isValid() && !bg.isValid()) continue;
                check(what + QString(" row %1").arg(r),
                      fg.isValid() ? fg.value<QBrush>().color() : v->palette().color(QPalette::Text),
                      bg.isValid() ? bg.value<QBrush>().color() : v->palette().color(QPalette::Base));
            }
    }
    // The face as the style paints it (styles shade and lighten the palette's
    // colour): the lightest of the pixels beside the caption.
    static QColor paintedFace(QWidget* w)
    {
        const QImage img = w->grab().toImage();
        QColor lightest(Qt::black);
        for (int y = img.height() / 4; y < img.height() * 3 / 4; ++y)
            for (int x = 4; x < 10 && x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (relativeLuminance(c) > relativeLuminance(lightest)) lightest = c;
            }
        return lightest;
    }
    static QColor colourOf(const QBrush& b, const QColor& otherwise)
    {
        return b.style() == Qt::NoBrush ? otherwise : b.color();
    }
    std::vector<Finding> found_;
    int coloured_ = 0;
};

class Contrast : public Desktop {};

TEST_F(Contrast, EveryColouredTextKeepsItsContrastInLightAndDarkPalettes)
{
    // Lines of every kind in the information window.
    window_->richTextBox1->rich_msg_ok("success");
    window_->richTextBox1->rich_msg_ng("failure");
    window_->richTextBox1->rich_msg_ye("warning");
    window_->richTextBox1->rich_msg_bl("chip information");
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {{"light", walk::lightPalette()}, {"dark", walk::darkPalette()}};
    for (const auto& pal : palettes) {
        SCOPED_TRACE(pal.name);
        walk::usePalette(pal.palette);
        int mainColoured = 0;
        forEachWindow([&](QWidget* w, const QString& name) {
            ContrastWalk walk;
            for (QWidget* c : shownWidgets(w))
                walk.widget(c);
            for (const Finding& f : walk.findings())
                ADD_FAILURE() << f.where.toStdString() << ": " << f.ratio << ":1";
            if (name == "main") mainColoured = walk.coloured();
        });
        // The chip values, the counters, the status line and the four kinds
        // of information lines at least.
        EXPECT_GE(mainColoured, 10);
    }
}

// The colours keep their meaning: the adapted colour is the same hue, only
// its lightness moves, and only as far as the contrast needs.
TEST(ContrastRule, AdaptedColoursKeepTheirHue)
{
    const QColor grounds[] = {Qt::white, QColor(53, 53, 53), QColor(42, 42, 42), Qt::black,
                              QColor(128, 128, 128)};
    for (TextMeaning m :
         {TextMeaning::Success, TextMeaning::Failure, TextMeaning::Warning, TextMeaning::Information})
        for (const QColor& g : grounds) {
            const QColor c = meaningColour(m, g);
            EXPECT_GE(contrastRatio(c, g), minimumTextContrast) << int(m) << " on " << g.name().toStdString();
            EXPECT_NEAR(c.hslHueF(), meaningColour(m, Qt::white).hslHueF(), 0.02) << int(m);
        }
    // Red on white already passes and is kept as it is.
    EXPECT_EQ(meaningColour(TextMeaning::Failure, Qt::white), QColor(220, 0, 0));
}

} // namespace
