/*
 * Paints the pictures with QPainter in a coordinate system 32 units wide, whatever the number of
 * pixels behind it. The two button functions hand Canvas a lambda that does the drawing, then pass
 * the image to Finish. Hover is mixed into the colours during painting, through Lit, while the
 * disabled look is computed afterwards from the finished pixels. The application icon does without
 * Canvas because its size is given in pixels, not as a device pixel ratio.
 */
#include "button_pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace pixoran {

namespace {

// Draws `paint` on a transparent 32 × 32 canvas in logical pixels.
QImage Canvas(qreal ratio, const std::function<void(QPainter&)>& paint) {
    // Rounded to whole pixels: ratio 1.25 gives 40, ratio 1.1 gives 35 for 35.2.
    const int side = static_cast<int>(std::lround(32 * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before painting.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(ratio, ratio);
        paint(painter);
    }
    // Set after painting on purpose: QPainter applies an image's ratio itself, so setting it
    // earlier would scale twice, and at ratio 2 the drawing would span 128 pixels of a 64 pixel
    // image.
    image.setDevicePixelRatio(ratio);
    return image;
}

// The disabled look: grey, lighter and half transparent, shape unchanged.
QImage Disabled(const QImage& source) {
    // Unpremultiplied pixels keep their true colour at soft edges and match what qRgba writes
    // back.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            const int grey = (qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32;
            // Maps 0..255 to 110..225: black becomes 110, a grey of 128 becomes 110 + 57 = 167.
            const int light = 110 + grey * 115 / 255;
            row[x] = qRgba(light, light, light, qAlpha(p) * 6 / 10);
        }
    }
    return image;
}

QPixmap Finish(const QImage& image, PictureState state) {
    return QPixmap::fromImage(state == PictureState::Disabled ? Disabled(image) : image);
}

// A colour already at full brightness, such as the flap's 255, 216, 110, cannot get brighter;
// QColor lowers its saturation instead, so it turns paler.
QColor Lit(const QColor& colour, bool hover) { return hover ? colour.lighter(112) : colour; }

}  // namespace

QPixmap OpenFolderPicture(PictureState state, qreal devicePixelRatio) {
    const bool hover = state == PictureState::Hover;
    const QImage image = Canvas(devicePixelRatio, [hover](QPainter& p) {
        // Back of the folder with its tab.
        QPainterPath back;
        // Coordinates ending in .5 centre a pen of width 1 on whole pixels at ratio 1, which keeps
        // straight edges sharp.
        back.moveTo(2.5, 8.5);
        back.lineTo(11.5, 8.5);
        back.lineTo(14.0, 11.0);
        back.lineTo(25.5, 11.0);
        back.quadTo(27.5, 11.0, 27.5, 13.0);
        back.lineTo(27.5, 27.5);
        back.lineTo(2.5, 27.5);
        back.closeSubpath();
        QLinearGradient backFill(0, 8, 0, 28);
        backFill.setColorAt(0, Lit(QColor(232, 166, 52), hover));
        backFill.setColorAt(1, Lit(QColor(204, 132, 30), hover));
        p.setPen(QPen(QColor(150, 94, 18), 1));
        p.setBrush(backFill);
        p.drawPath(back);

        // A sheet standing in the folder.
        p.setPen(QPen(QColor(170, 178, 190), 1));
        p.setBrush(QColor(252, 252, 252));
        // The parts are painted back to front: the flap starts at y 16.5, so about three units of
        // the sheet stay visible above it.
        p.drawRect(QRectF(6.5, 13.5, 15, 11));

        // The open front flap, tilted towards the viewer.
        QPainterPath front;
        front.moveTo(1.0, 16.5);
        front.lineTo(23.5, 16.5);
        front.lineTo(28.5, 27.5);
        front.lineTo(5.0, 27.5);
        front.closeSubpath();
        QLinearGradient frontFill(0, 16, 0, 28);
        frontFill.setColorAt(0, Lit(QColor(255, 216, 110), hover));
        frontFill.setColorAt(1, Lit(QColor(244, 180, 60), hover));
        p.setPen(QPen(QColor(168, 110, 24), 1));
        p.setBrush(frontFill);
        p.drawPath(front);

        // The arrow rising out of the folder, up and to the right.
        const QColor arrow = Lit(QColor(36, 128, 60), hover);
        p.setPen(QPen(arrow, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Without this the open shaft path would be filled with the flap's gradient.
        p.setBrush(Qt::NoBrush);
        QPainterPath shaft;
        shaft.moveTo(14.0, 17.0);
        // The curve arrives horizontally at x 26, two units inside the head, whose base is at x
        // 24, so the round cap is hidden.
        shaft.cubicTo(15.0, 9.0, 20.0, 5.0, 26.0, 5.0);
        p.drawPath(shaft);
        QPainterPath head;
        head.moveTo(30.5, 5.0);
        head.lineTo(24.0, 0.8);
        head.lineTo(24.0, 9.2);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(arrow);
        p.drawPath(head);
    });
    return Finish(image, state);
}

QPixmap FloppyPicture(PictureState state, qreal devicePixelRatio) {
    const bool hover = state == PictureState::Hover;
    const QImage image = Canvas(devicePixelRatio, [hover](QPainter& p) {
        // Body with one cut corner.
        QPainterPath body;
        body.moveTo(4.5, 3.5);
        body.lineTo(24.5, 3.5);
        body.lineTo(28.5, 7.5);
        body.lineTo(28.5, 26.5);
        body.quadTo(28.5, 28.5, 26.5, 28.5);
        body.lineTo(5.5, 28.5);
        body.quadTo(3.5, 28.5, 3.5, 26.5);
        body.lineTo(3.5, 4.5);
        // Ends at the starting point, so the outline is complete without closeSubpath.
        body.quadTo(3.5, 3.5, 4.5, 3.5);
        QLinearGradient bodyFill(0, 3, 0, 29);
        bodyFill.setColorAt(0, Lit(QColor(62, 112, 190), hover));
        bodyFill.setColorAt(1, Lit(QColor(36, 74, 140), hover));
        p.setPen(QPen(QColor(24, 50, 98), 1));
        p.setBrush(bodyFill);
        p.drawPath(body);

        // Metal shutter with its window.
        QLinearGradient metal(0, 3, 0, 12);
        metal.setColorAt(0, QColor(236, 239, 243));
        metal.setColorAt(1, QColor(184, 192, 204));
        p.setPen(QPen(QColor(120, 130, 146), 1));
        p.setBrush(metal);
        p.drawRect(QRectF(9.5, 3.5, 13, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 68, 82));
        p.drawRect(QRectF(17.5, 5.0, 3, 6));

        // The label with its ruled lines.
        p.setPen(QPen(QColor(200, 206, 216), 1));
        p.setBrush(QColor(250, 251, 253));
        // The label's lower edge, 16.5 + 12 = 28.5, lies on the body's lower edge and is painted
        // over it.
        p.drawRoundedRect(QRectF(7.5, 16.5, 17, 12), 1.5, 1.5);
        p.setPen(QPen(Lit(QColor(110, 150, 210), hover), 1));
        for (const qreal y : {20.5, 23.5, 26.5}) p.drawLine(QPointF(10, y), QPointF(22, y));
    });
    return Finish(image, state);
}

QImage AppIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 32.0;
    p.scale(unit, unit);

    // A rounded tile in deep blue.
    QLinearGradient tile(0, 0, 0, 32);
    tile.setColorAt(0, QColor(44, 122, 214));
    tile.setColorAt(1, QColor(20, 60, 142));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // The pixel grid, faint, where it can still be told apart.
    if (size >= 32) {
        // Dividing by the scale gives a line one output pixel wide at each size.
        p.setPen(QPen(QColor(255, 255, 255, 40), 1.0 / unit));
        for (int i = 1; i < 8; ++i) {
            // The grid has 8 cells of 3 units from 4 to 28; the seven inner lines fall at 7, 10
            // and so on up to 25.
            const qreal at = 4 + 3 * i;
            p.drawLine(QPointF(at, 4), QPointF(at, 28));
            p.drawLine(QPointF(4, at), QPointF(28, at));
        }
    }

    // A rectilinear feature traced on the grid, in gold as on a mask.
    const QPointF cells[] = {{1, 1}, {5, 1}, {5, 3}, {7, 3}, {7, 7}, {3, 7}, {3, 5}, {1, 5}};
    QPolygonF outline;
    // Uses the same mapping as the grid lines, so the corners land on them: cell corner 5, 3
    // becomes 19, 13.
    for (const QPointF& c : cells) outline << QPointF(4 + 3 * c.x(), 4 + 3 * c.y());
    QLinearGradient gold(0, 6, 0, 26);
    gold.setColorAt(0, QColor(255, 224, 120));
    gold.setColorAt(1, QColor(238, 170, 40));
    // Below size 40 the outline is held at one output pixel; from there on it is 0.8 units, which
    // is 6.4 pixels at size 256.
    p.setPen(QPen(QColor(255, 246, 210), std::max(0.8, 1.0 / unit)));
    p.setBrush(gold);
    p.drawPolygon(outline);

    // One loose pixel, not yet traced.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(QRectF(4 + 3 * 6, 4 + 3 * 1, 3, 3));
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    // Each size is painted anew instead of scaled, so 16 and 24 come without the grid.
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}

}  // namespace pixoran
