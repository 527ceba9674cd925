// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/colours.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The colours the meanings have on a white page.
QColor baseColour(TextMeaning m)
{
    switch (m) {
    case TextMeaning::Success:
        return QColor(0, 160, 0);
    case TextMeaning::Failure:
        return QColor(220, 0, 0);
    case TextMeaning::Warning:
        return QColor(140, 180, 0);
    case TextMeaning::Information:
        break;
    }
    return QColor(0, 0, 230);
}

double channel(double v)
{
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A little above the minimum, so that rounding to 8-bit channels and the
// style's own shading never take a text below it.
constexpr double targetContrast = minimumTextContrast + 0.1;
constexpr double faceContrast = minimumTextContrast + 1.0;

QColor withLightness(const QColor& c, double lightness)
{
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    return QColor::fromHslF(h, s, float(std::clamp(lightness, 0.0, 1.0)), a).toRgb();
}

// Fusion, the style Qt falls back to, lightens and pales a dark button face
// before it paints it; the face is chosen so that what is painted still
// holds the caption's contrast. Other styles paint it as it is, darker.
QColor paintedFace(const QColor& face)
{
    // A little more than Fusion does, for its gradient's lighter top.
    QColor c = face.lighter(110 + std::max(1, (180 - qGray(face.rgb())) / 6));
    c.setHsv(c.hue(), int(c.saturation() * 0.65), c.value());
    return c;
}

QColor buttonFace(const QColor& meaning, const QColor& text)
{
    QColor face = readableOn(meaning, text, faceContrast);
    float h, s, l, a;
    face.getHslF(&h, &s, &l, &a);
    for (double light = l; light > 0.02; light -= 0.02) {
        face = QColor::fromHslF(h, s, float(light), a).toRgb();
        if (contrastRatio(paintedFace(face), text) >= faceContrast) break;
    }
    return face;
}

// Keeps a widget's coloured role in step with the palette it inherits.
class MeaningKeeper : public QObject {
  public:
    MeaningKeeper(QWidget* w, TextMeaning m, bool face) : QObject(w), meaning_(m), face_(face)
    {
        setObjectName("textMeaning");
        w->installEventFilter(this);
        apply(w);
    }
    void setMeaning(TextMeaning m)
    {
        meaning_ = m;
        apply(static_cast<QWidget*>(parent()));
    }
    bool face() const { return face_; }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == parent() && !applying_ &&
            (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange ||
             e->type() == QEvent::StyleChange))
            apply(static_cast<QWidget*>(o));
        return false;
    }

  private:
    void apply(QWidget* w)
    {
        applying_ = true;
        QPalette p = w->palette();
        // The roles we set ourselves are taken back first, so the ones the
        // parent or the theme give are the ground we adapt to.
        const QPalette inherited =
            w->parentWidget() ? w->parentWidget()->palette() : QApplication::palette(w);
        const QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
        for (QPalette::ColorGroup g : groups) {
            if (face_) {
                // White captions on a face dark enough for them in every
                // theme; the margin covers the style's shading of the face.
                const QColor text(Qt::white);
                p.setColor(g, QPalette::Button, buttonFace(baseColour(meaning_), text));
                p.setColor(g, QPalette::ButtonText, text);
            } else {
                const QPalette::ColorRole bg = w->backgroundRole();
                const QColor background = inherited.color(g, bg == QPalette::NoRole ? QPalette::Window : bg);
                p.setColor(g, w->foregroundRole(), meaningColour(meaning_, background));
            }
        }
        if (p != w->palette()) w->setPalette(p);
        applying_ = false;
    }
    TextMeaning meaning_;
    bool face_;
    bool applying_ = false;
};

MeaningKeeper* keeperOf(QWidget* w)
{
    return w->findChild<MeaningKeeper*>("textMeaning", Qt::FindDirectChildrenOnly);
}

} // namespace

double relativeLuminance(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    double la = relativeLuminance(a), lb = relativeLuminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double minimum)
{
    const double target = minimum > 0 ? minimum : targetContrast;
    QColor c = colour.toRgb();
    if (contrastRatio(c, background) >= target) return c;
    // Towards white on a dark ground, towards black on a light one.
    const double bg = relativeLuminance(background);
    const bool lighten = 1.05 / (bg + 0.05) > (bg + 0.05) / 0.05;
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    double lo = l, hi = lighten ? 1.0 : 0.0;
    if (contrastRatio(withLightness(c, hi), background) < target) return withLightness(c, hi);
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        if (contrastRatio(withLightness(c, mid), background) >= target)
            hi = mid;
        else
            lo = mid;
    }
    return withLightness(c, hi);
}

QColor meaningColour(TextMeaning m, const QColor& background)
{
    return readableOn(baseColour(m), background);
}

QColor meaningOnBase(TextMeaning m, const QPalette& palette)
{
    return meaningColour(m, palette.color(QPalette::Base));
}

void colourText(QWidget* w, TextMeaning m)
{
    if (MeaningKeeper* k = keeperOf(w))
        k->setMeaning(m);
    else
        new MeaningKeeper(w, m, false);
}

void plainText(QWidget* w)
{
    if (MeaningKeeper* k = keeperOf(w)) {
        delete k;
        w->setPalette(QPalette());
    }
}

void colourButton(QPushButton* b, TextMeaning m)
{
    if (MeaningKeeper* k = keeperOf(b))
        k->setMeaning(m);
    else
        new MeaningKeeper(b, m, true);
}
