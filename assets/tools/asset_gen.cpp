// quillmar-asset-gen: makes the client's bitmap assets from code, so they can be remade exactly.
//
//   quillmar-asset-gen recording-ico OUT.ico        the red recording dot, 16 and 32 px
//   quillmar-asset-gen render-svg IN.svg SIZE OUT.png   an SVG rendered square, e.g. the app icon
//
// assets/tools/regenerate runs both for the files committed in assets/.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <cstdio>

namespace {

// Inside a white ring so the dot stays visible where it is drawn over a dark window icon.
QImage recordingDot(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(size / 2.0, size / 2.0);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, size * 0.45, size * 0.45);
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.drawEllipse(centre, size * 0.36, size * 0.36);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendLe16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLe32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// ICONDIR, one 16-byte ICONDIRENTRY per image, then each image as a whole PNG file (a form every
// Windows since Vista and Qt's ico reader accept). Sizes must be below 256: a width byte of 0
// would mean 256.
QByteArray icoFile(const QList<QImage>& images) {
    QByteArray out;
    appendLe16(out, 0);  // reserved
    appendLe16(out, 1);  // type: icon
    appendLe16(out, static_cast<quint16>(images.size()));
    QList<QByteArray> pngs;
    for (const QImage& image : images) {
        pngs.append(pngBytes(image));
    }
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        out.append(static_cast<char>(images[i].width()));
        out.append(static_cast<char>(images[i].height()));
        out.append('\0');     // no palette
        out.append('\0');     // reserved
        appendLe16(out, 1);   // colour planes
        appendLe16(out, 32);  // bits per pixel
        appendLe32(out, static_cast<quint32>(pngs[i].size()));
        appendLe32(out, offset);
        offset += static_cast<quint32>(pngs[i].size());
    }
    for (const QByteArray& png : pngs) {
        out.append(png);
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

int makeRecordingIco(const QString& out) {
    if (!writeFile(out, icoFile({recordingDot(16), recordingDot(32)}))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

int renderSvg(const QString& in, int size, const QString& out) {
    QSvgRenderer renderer(in);
    if (!renderer.isValid() || size <= 0) {
        std::fprintf(stderr, "cannot render %s at %d px\n", qPrintable(in), size);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!image.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts and platform windows are not needed; offscreen keeps the tool usable without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() == 3 && args[1] == u"recording-ico") {
        return makeRecordingIco(args[2]);
    }
    if (args.size() == 5 && args[1] == u"render-svg") {
        return renderSvg(args[2], args[3].toInt(), args[4]);
    }
    std::fprintf(stderr,
                 "usage: quillmar-asset-gen recording-ico OUT.ico\n"
                 "       quillmar-asset-gen render-svg IN.svg SIZE OUT.png\n");
    return 2;
}
