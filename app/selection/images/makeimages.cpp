// Draws the selection controls' own pictures: the tree's built-in images, the
// data-line images, the generic file icon and the two view-toggle pictures.
// Run once after a change: selection-make-images OUTPUT_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

// Every drawing is made on a 16-unit grid and scaled to the image size.
void save(const QString& folder, const QString& name, int size, const Draw& draw)
{
    // A new QImage holds undefined pixels, so it has to be filled with transparency before
    // drawing.
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 a unit is one pixel, and a one-unit pen along 3.5 covers exactly 3 to 4, which is
    // why the outlines use half units. At size 32 the factor is 2 and the same line covers pixels
    // 6 to 8.
    p.scale(size / 16.0, size / 16.0);
    draw(p);
    // Drawing has to be finished before the image is written out.
    p.end();
    img.save(folder + u'/' + name + u'-' + QString::number(size) + QStringLiteral(".png"));
}

// Replaces only the pen and leaves the brush as it was. The width is in grid units, so outlines
// grow with the picture.
void pen(QPainter& p, QColor c, qreal w = 1.0)
{
    QPen pen(c, w);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
}

// The outline with the tab is painted first, then the lighter front panel covers it from 6.5 down
// to 13.5, so the order of the two shapes matters.
void folderClosed(QPainter& p)
{
    pen(p, QColor(0x9a, 0x6b, 0x00));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(QColor(0xf2, 0xc2, 0x3a));
    p.drawPath(back);
    p.setBrush(QColor(0xfb, 0xd8, 0x5e));
    p.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
}

// The flap is slanted by two units: its top edge runs from 3.5 to 15.5 and its bottom edge from
// 1.5 to 13.5. The back therefore ends at 13.5, one unit short of the closed folder, which leaves
// the flap's corner visible.
void folderOpen(QPainter& p)
{
    pen(p, QColor(0x9a, 0x6b, 0x00));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(13.5, 5.0);
    back.lineTo(13.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setBrush(QColor(0xe0, 0xae, 0x2a));
    p.drawPath(back);
    p.setBrush(QColor(0xfb, 0xd8, 0x5e));
    QPainterPath flap;
    flap.moveTo(3.5, 7.5);
    flap.lineTo(15.5, 7.5);
    flap.lineTo(13.5, 13.5);
    flap.lineTo(1.5, 13.5);
    flap.closeSubpath();
    p.drawPath(flap);
}

// Leaves its grey pen and face brush set on the painter, so a caller that draws details afterwards
// must choose its own.
void driveBody(QPainter& p, QColor face)
{
    pen(p, QColor(0x50, 0x50, 0x50));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, 5.5, 13.0, 6.0), 1.2, 1.2);
}

void driveFixed(QPainter& p)
{
    driveBody(p, QColor(0xc8, 0xc8, 0xc8));
    // Without an outline the lamp keeps its 2 by 1.2 units; the pen left by driveBody would cover
    // most of it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0xcc, 0x40));
    p.drawRect(QRectF(11.0, 9.0, 2.0, 1.2));
    pen(p, QColor(0x90, 0x90, 0x90), 0.8);
    p.drawLine(QPointF(3.0, 9.5), QPointF(8.5, 9.5));
}

void driveRemovable(QPainter& p)
{
    // A USB stick: body and plug.
    pen(p, QColor(0x50, 0x50, 0x50));
    p.setBrush(QColor(0x3a, 0x6e, 0xc8));
    p.drawRoundedRect(QRectF(1.5, 4.5, 9.5, 7.0), 1.5, 1.5);
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawRect(QRectF(11.0, 5.5, 3.5, 5.0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x60, 0x60, 0x60));
    p.drawRect(QRectF(12.2, 6.8, 1.0, 1.0));
    p.drawRect(QRectF(12.2, 8.3, 1.0, 1.0));
}

void driveOptical(QPainter& p)
{
    pen(p, QColor(0x60, 0x60, 0x70));
    // The gradient's radius of 7 reaches just past the disc's 6.5, so the rim shows about 0.93 of
    // the way along the colour stops.
    QRadialGradient g(QPointF(8, 8), 7);
    g.setColorAt(0.0, QColor(0xf0, 0xf0, 0xff));
    g.setColorAt(0.6, QColor(0xc0, 0xd8, 0xf0));
    g.setColorAt(1.0, QColor(0xe8, 0xc8, 0xf0));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 1.6, 1.6);
}

void fileGeneric(QPainter& p)
{
    pen(p, QColor(0x70, 0x70, 0x70));
    QPainterPath page;
    page.moveTo(3.5, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(12.5, 4.5);
    page.lineTo(12.5, 14.5);
    page.lineTo(3.5, 14.5);
    page.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setBrush(QColor(0xe0, 0xe0, 0xe0));
    // The fold fills the triangle inside the page's cut corner and must come after the page, whose
    // white fill would hide it.
    QPainterPath corner;
    corner.moveTo(9.5, 1.5);
    corner.lineTo(9.5, 4.5);
    corner.lineTo(12.5, 4.5);
    corner.closeSubpath();
    p.drawPath(corner);
    pen(p, QColor(0xa0, 0xa0, 0xb0), 0.8);
    for (qreal y : {7.0, 9.0, 11.0})
        p.drawLine(QPointF(5.0, y), QPointF(11.0, y));
}

void folderWithSubfolders(QPainter& p)
{
    // The rear folder is drawn first so that the front one overlaps it. Save and restore keep its
    // shift and scale from adding to those of the second. Its right edge lands at 14.5 * 0.8 + 3 =
    // 14.6 and its top at 3.5 * 0.8 - 1.5 = 1.3, both still inside the grid.
    p.save();
    p.translate(3.0, -1.5);
    p.scale(0.8, 0.8);
    folderClosed(p);
    p.restore();
    p.save();
    p.translate(0.0, 2.0);
    p.scale(0.85, 0.85);
    folderClosed(p);
    p.restore();
}

// One button of the view toggle: 23 x 22 pixels, raised or pressed.
void toggleButton(QPainter& p, const QRect& r, bool pressed, bool details)
{
    const QColor face(0xe4, 0xe4, 0xe4), light(Qt::white), dark(0x80, 0x80, 0x80),
        darker(0x40, 0x40, 0x40);
    p.fillRect(r, pressed ? QColor(0xcc, 0xcc, 0xcc) : face);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Light on the top and left with dark on the bottom and right looks raised; swapping the two
    // colours makes the button look pressed.
    const QColor tl = pressed ? darker : light, br = pressed ? light : darker;
    p.setPen(tl);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(br);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(dark);
    // A second, softer line one unit inside deepens the shadow, at the top left when pressed and
    // at the bottom right when raised.
    if (pressed) {
        p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
        p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
    } else {
        p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
        p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
    }
    // The symbol moves one unit down and right when pressed, following the button face.
    const QPoint o = r.topLeft() + QPoint(pressed ? 5 : 4, pressed ? 5 : 4);
    const QColor ink(0x20, 0x30, 0x60);
    if (!details) {
        // List view: two columns of small icons with short lines.
        for (int col = 0; col < 2; ++col)
            for (int row = 0; row < 3; ++row) {
                // A column step of 7 is a 2-wide icon, a gap of 1, a 3-wide line and another gap
                // of 1.
                const QPoint q = o + QPoint(col * 7, row * 4);
                p.fillRect(QRect(q, QSize(2, 2)), ink);
                p.fillRect(QRect(q + QPoint(3, 0), QSize(3, 2)), ink.lighter(180));
            }
    } else {
        // Details view: rows with a small icon and long lines in columns.
        for (int row = 0; row < 3; ++row) {
            const QPoint q = o + QPoint(0, row * 4);
            p.fillRect(QRect(q, QSize(2, 2)), ink);
            p.fillRect(QRect(q + QPoint(3, 0), QSize(5, 2)), ink.lighter(180));
            p.fillRect(QRect(q + QPoint(9, 0), QSize(4, 2)), ink.lighter(220));
        }
    }
}

// Number 11 presses the left button, for the list, and 12 the right one, for details; this fits
// the dialog's rule of view + 9 with views 2 and 3.
void saveToggle(const QString& folder, int number, int scale)
{
    QImage img(46 * scale, 22 * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.scale(scale, scale);
    // QRect corners are inclusive, so this button covers x 0 to 21 and the next one 23 to 44, with
    // column 22 left transparent between them.
    toggleButton(p, QRect(0, 0, 22, 21), number == 11, false);
    toggleButton(p, QRect(23, 0, 22, 21), number == 12, true);
    p.end();
    img.save(folder + QStringLiteral("/view-%1%2.png")
                          .arg(number)
                          .arg(scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale)));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // QImage::save creates no folders, so the output folder must already exist; without an
    // argument the current one is used.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    for (int size : {16, 32}) {
        save(out, QStringLiteral("drive-fixed"), size, driveFixed);
        save(out, QStringLiteral("drive-removable"), size, driveRemovable);
        save(out, QStringLiteral("drive-optical"), size, driveOptical);
        save(out, QStringLiteral("folder-closed"), size, folderClosed);
        save(out, QStringLiteral("folder-open"), size, folderOpen);
        save(out, QStringLiteral("folder-subfolders"), size, folderWithSubfolders);
        save(out, QStringLiteral("file"), size, fileGeneric);
    }
    for (int scale : {1, 2}) {
        saveToggle(out, 11, scale);
        saveToggle(out, 12, scale);
    }
    return 0;
}
