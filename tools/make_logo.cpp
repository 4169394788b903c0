// Draws the About window's logo and the desktop icon. Their PNGs are kept in the repository, so
// the program's build never runs this; run it again only when the drawing changes:
//   cmake -B build -DSKYVEX_LOGO_TOOL=ON && cmake --build build --target make_logo
//   build/bin/make_logo ui/logo.png desktop/skyvex-qvt.png
// The letters are strokes, not text, so the output does not depend on the fonts installed.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

const QColor ink(0x0d, 0x2a, 0x4d);
const QColor paper(0xf4, 0xf6, 0xf8);

// An aircraft seen from above in a unit square: nose up at (0, -1), tail at (0, 0.9).
QPainterPath aircraft()
{
    QPainterPath fuselage;
    fuselage.moveTo(0, -1);
    fuselage.cubicTo(0.09, -0.95, 0.1, -0.7, 0.09, -0.3);
    fuselage.lineTo(0.05, 0.85);
    fuselage.lineTo(-0.05, 0.85);
    fuselage.lineTo(-0.09, -0.3);
    fuselage.cubicTo(-0.1, -0.7, -0.09, -0.95, 0, -1);

    QPainterPath wings;
    wings.moveTo(0.05, -0.38);
    wings.lineTo(0.95, -0.08);
    wings.lineTo(0.95, 0.06);
    wings.lineTo(0.05, 0.02);
    wings.lineTo(-0.05, 0.02);
    wings.lineTo(-0.95, 0.06);
    wings.lineTo(-0.95, -0.08);
    wings.lineTo(-0.05, -0.38);
    wings.closeSubpath();

    QPainterPath tail;
    tail.moveTo(0.04, 0.6);
    tail.lineTo(0.36, 0.76);
    tail.lineTo(0.36, 0.86);
    tail.lineTo(-0.36, 0.86);
    tail.lineTo(-0.36, 0.76);
    tail.lineTo(-0.04, 0.6);
    tail.closeSubpath();

    return fuselage.united(wings).united(tail).simplified();
}

// A sky disc with a climbing aircraft across it.
void draw_emblem(QPainter &p, const QRectF &square)
{
    const QPointF centre = square.center();
    const qreal radius = square.width() / 2;
    QRadialGradient sky(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    sky.setColorAt(0, QColor(0x8c, 0xc8, 0xf2));
    sky.setColorAt(1, QColor(0x1c, 0x4f, 0x8c));
    p.setPen(QPen(ink, radius / 18));
    p.setBrush(sky);
    p.drawEllipse(centre, radius - radius / 36, radius - radius / 36);

    p.save();
    p.translate(centre + QPointF(radius * 0.04, -radius * 0.06));
    p.rotate(40);
    p.scale(radius * 0.78, radius * 0.78);
    p.setPen(QPen(ink, 0.045, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(paper);
    p.drawPath(aircraft());
    p.restore();
}

// "QVT" in strokes, fitted to a box three letters wide.
void draw_letters(QPainter &p, const QRectF &box, const QColor &colour)
{
    const qreal h = box.height();
    const qreal w = h * 0.8;
    const qreal gap = (box.width() - 3 * w) / 2;
    const qreal pen = h / 6;
    p.save();
    p.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal top = box.top() + pen / 2, bottom = box.bottom() - pen / 2;

    QRectF q(box.left() + pen / 2, top, w - pen, bottom - top);
    p.drawEllipse(q);
    p.drawLine(q.center() + QPointF(w * 0.12, h * 0.15), q.bottomRight() + QPointF(pen / 2, 0));

    const qreal v = box.left() + w + gap;
    p.drawPolyline(QPolygonF{{v + pen / 2, top}, {v + w / 2, bottom}, {v + w - pen / 2, top}});

    const qreal t = v + w + gap;
    p.drawLine(QPointF(t + pen / 2, top), QPointF(t + w - pen / 2, top));
    p.drawLine(QPointF(t + w / 2, top), QPointF(t + w / 2, bottom));
    p.restore();
}

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// 120 x 131; the window shows only the top 129 rows, so the last rows stay empty.
QImage logo()
{
    QImage image = canvas(120, 131);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_emblem(p, QRectF(6, 1, 108, 108));
    draw_letters(p, QRectF(33, 111, 54, 17), ink);
    return image;
}

QImage icon()
{
    QImage image = canvas(128, 128);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_emblem(p, QRectF(2, 2, 124, 124));
    draw_letters(p, QRectF(42, 96, 44, 14), paper);
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: make_logo LOGO.png ICON.png\n");
        return 2;
    }
    if (!logo().save(args[1], "PNG") || !icon().save(args[2], "PNG")) {
        std::fprintf(stderr, "make_logo: cannot write the pictures\n");
        return 1;
    }
    return 0;
}
