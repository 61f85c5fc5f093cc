/*
 * Fits fixed pixel layouts to the font in use. PlaceControl() raises a control's size to what its
 * text needs, and FitDialog() measures the placed children, so it comes after the last of them.
 * InitDialogResources() has to run before a bundled image is loaded.
 */
#include "designplace.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>

void PlaceControl(QWidget* control, int left, int top, int width, int height)
{
    int w = width;
    int h = height;
    const auto* label = qobject_cast<const QLabel*>(control);
    if (label && label->wordWrap()) {
        h = std::max(h, label->heightForWidth(w));
    } else if (qobject_cast<const QLineEdit*>(control)) {
        // A line edit's hint asks for room for many characters; only its
        // height is a need.
        h = std::max(h, control->sizeHint().height());
    } else if (label) {
        const QSize hint = control->sizeHint();
        w = std::max(w, hint.width());
        h = std::max(h, hint.height());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        // Not the style's hint: some styles ask for 80 pixels whatever the text.
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        w = std::max(w, text.width() + 12);
        h = std::max(h, text.height() + 6);
    }
    // Half the growth goes left: a centred label 153 wide at 40 that needs 173 starts at 30, its
    // centre unmoved.
    int x = left;
    if (label && (label->alignment() & Qt::AlignHCenter))
        x -= (w - width) / 2;
    control->setGeometry(std::max(0, x), top, w, h);
}

void FitDialog(QWidget* dialog, int width, int height)
{
    const QRect used = dialog->childrenRect();
    // right() is left + width - 1, hence the + 1 before the margin.
    dialog->setFixedSize(std::max(width, used.right() + 1 + 3),
                         std::max(height, used.bottom() + 1 + 6));
}

static void initResourcesOnce()
{
    Q_INIT_RESOURCE(dialogs);
}

void InitDialogResources()
{
    static const bool done = (initResourcesOnce(), true);
    Q_UNUSED(done)
}
