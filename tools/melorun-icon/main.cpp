// melorun-icon: draws the program icon. Writes the 256-pixel PNG used on
// Linux and in the application assets, and the Windows icon file with seven
// 32-bit images (16, 24, 32, 48, 64, 128 and 256 pixels).
//
//   melorun-icon assets/images/melorun_icon.png host/windows/melorun.ico
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// Draws every size from the same shapes, laid out on a 256 by 256 grid. Later shapes cover earlier
// ones, so the order of the steps matters.
QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 16 the factor is 0.0625, so the tile from 8 to 248 lands on 0.5 to 15.5.
    p.scale(size / 256.0, size / 256.0);

    // Tile: a rounded square from deep violet to raspberry.
    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0, QColor(0x3a, 0x1c, 0x71));
    tile.setColorAt(1, QColor(0xd7, 0x26, 0x6d));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    // A soft glow behind the microphone.
    QRadialGradient glow(QPointF(118, 104), 110);
    glow.setColorAt(0, QColor(255, 255, 255, 70));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(118, 104), 110, 110);

    // Microphone: a round head on a tapered handle, tilted a little.
    p.save();
    // Moves the origin to (118, 128), so the microphone's coordinates are relative to that point.
    // The negative angle turns it counterclockwise, with the head to the left and the handle's end
    // to the right.
    p.translate(118, 128);
    p.rotate(-18);
    QPainterPath handle;
    handle.moveTo(-20, 10);
    handle.lineTo(20, 10);
    handle.lineTo(11, 104);
    handle.quadTo(0, 112, -11, 104);
    handle.closeSubpath();
    p.setBrush(QColor(0xf4, 0xf1, 0xfa));
    p.drawPath(handle);
    p.setBrush(QColor(0x2a, 0x14, 0x52));
    p.drawRoundedRect(QRectF(-22, 4, 44, 14), 6, 6);
    QRadialGradient head(QPointF(-12, -44), 60);
    head.setColorAt(0, QColor(0xff, 0xff, 0xff));
    head.setColorAt(1, QColor(0xc9, 0xc2, 0xdc));
    p.setBrush(head);
    p.drawEllipse(QPointF(0, -26), 38, 38);
    QPen grille(QColor(0x8e, 0x84, 0xaa), 4);
    p.setPen(grille);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(-28, -26), QPointF(28, -26));
    p.drawLine(QPointF(0, -54), QPointF(0, 2));
    // Drops the tilt and the moved origin; the note below is again placed on the plain grid.
    p.restore();

    // A music note at the upper right, in amber.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xc1, 0x3d));
    p.drawEllipse(QPointF(180, 98), 17, 13);
    // The stem covers x from 191 to 199 and the note's head reaches 197, so the two overlap and
    // leave no gap.
    p.drawRect(QRectF(191, 40, 8, 58));
    QPainterPath flag;
    flag.moveTo(191, 40);
    flag.quadTo(214, 46, 222, 70);
    flag.quadTo(212, 58, 199, 58);
    flag.closeSubpath();
    p.drawPath(flag);
    p.end();
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 32-bit device-independent bitmap as an icon image holds it: the header
// with doubled height, bottom-up BGRA rows, then the 1-bit transparency mask.
QByteArray dibBytes(const QImage& image)
{
    const int size = image.width();
    // Mask rows are padded to whole 32-bit units: 16 pixels need 4 bytes, 48 pixels need 8.
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // For size 16 the height field is 32, as it counts colour rows and mask rows together, and the
    // data size is 1024 + 64 = 1088 bytes.
    out << quint32(40) << qint32(size) << qint32(size * 2) << quint16(1) << quint16(32) << quint32(0)
        << quint32(size * size * 4 + maskStride * size) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb c = image.pixel(x, y);
            out << quint8(qBlue(c)) << quint8(qGreen(c)) << quint8(qRed(c)) << quint8(qAlpha(c));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        for (int x = 0; x < size; ++x) {
            // Sets the bit of fully transparent pixels only; partly transparent ones rely on their
            // alpha byte. The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        // Written raw, because the stream operator for QByteArray would put a length in front of
        // each row.
        out.writeRawData(row.constData(), row.size());
    }
    return bytes;
}

QByteArray icoBytes(const QList<int>& sizes)
{
    QList<QByteArray> images;
    for (int size : sizes) {
        const QImage image = drawIcon(size);
        // The large image is stored as PNG, which icon files allow; as a bitmap it would take
        // 270376 bytes.
        images.append(size >= 256 ? pngBytes(image) : dibBytes(image));
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(sizes.size());
    // Image data begins after the 6-byte header and one 16-byte entry per image. With seven sizes
    // the first image starts at 118, and its 40 + 1088 bytes put the second at 1246.
    quint32 offset = 6 + 16 * quint32(sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        // The side is a single byte, which cannot hold 256; the format uses 0 for that size.
        const quint8 side = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32) << quint32(images[i].size())
            << offset;
        offset += quint32(images[i].size());
    }
    // The images must follow in the order of the entries with nothing between them, or the offsets
    // written above no longer fit.
    for (const QByteArray& image : images)
        out.writeRawData(image.constData(), image.size());
    return bytes;
}

// True only if the file opened and took every byte; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: melorun-icon PNG-FILE ICO-FILE\n");
        return 2;
    }
    // The icon file is drawn only after the PNG has been written. If the second write fails, the
    // new PNG stays in place.
    if (!writeFile(QString::fromLocal8Bit(argv[1]), pngBytes(drawIcon(256)))
        || !writeFile(QString::fromLocal8Bit(argv[2]), icoBytes({16, 24, 32, 48, 64, 128, 256}))) {
        std::fprintf(stderr, "melorun-icon: could not write the icon files\n");
        return 1;
    }
    return 0;
}
