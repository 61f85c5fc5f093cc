/*
 * Converts design measures taken at 96 dpi to a widget's own pixels; Rect and PlaceButton both go
 * through Px, so all sizes round alike.
 */
#include "runlayout.h"

#include <QtMath>

namespace RunLayout {

int Px(const QWidget* w, int n)
{
    const qreal dpi = w ? w->logicalDpiX() : 96;
    // At 144 dpi, 10 becomes 15; without a widget, or with a resolution of zero, n is unchanged.
    return qRound(n * (dpi > 0 ? dpi : 96) / 96.0);
}

QRect Rect(const QWidget* w, int left, int top, int width, int height)
{
    return QRect(Px(w, left), Px(w, top), Px(w, width), Px(w, height));
}

void PlaceButton(QWidget* button, int left, int top, int width, int height)
{
    QRect r = Rect(button, left, top, width, height);
    r.setWidth(qMax(r.width(), button->sizeHint().width()));
    r.setHeight(qMax(r.height(), button->sizeHint().height()));
    button->setGeometry(r);
}

} // namespace RunLayout
