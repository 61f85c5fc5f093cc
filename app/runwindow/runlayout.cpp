/*
 * Scales design measures to a widget's resolution; Px does the conversion and the other functions
 * build on it.
 */
#include "runlayout.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QtMath>

namespace RunLayout {

int Px(const QWidget* w, int n)
{
    const qreal dpi = w ? w->logicalDpiX() : 96;
    // At 144 dpi, 25 gives 37.5, rounded to 38. No widget, or a resolution of 0, counts as 96 dpi.
    return qRound(n * (dpi > 0 ? dpi : 96) / 96.0);
}

QRect Rect(const QWidget* w, int left, int top, int width, int height)
{
    return QRect(Px(w, left), Px(w, top), Px(w, width), Px(w, height));
}

void PlaceButton(QWidget* button, int left, int top, int width, int height)
{
    QRect r = Rect(button, left, top, width, height);
    // Growth goes right and down, as left and top stay fixed, so neighbours need room there.
    r.setWidth(qMax(r.width(), button->sizeHint().width()));
    r.setHeight(qMax(r.height(), button->sizeHint().height()));
    button->setGeometry(r);
}

int TitleBarWidth(const QWidget* w, const QStringList& captions)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics fm(font);
    // With no captions this stays 0 and only the room for the bar's icon, buttons and margins is
    // returned.
    int longest = 0;
    for (const QString& caption : captions)
        longest = qMax(longest, fm.horizontalAdvance(caption));
    // The icon and three buttons, each about a line high, and the margins.
    return longest + 4 * (fm.height() + Px(w, 8)) + Px(w, 16);
}

} // namespace RunLayout
