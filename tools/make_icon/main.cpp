// make-icon OUTDIR: writes OUTDIR/scalable/apps/quillmart.svg,
// OUTDIR/NxN/apps/quillmart.png for the hicolor sizes and OUTDIR/quillmart.ico,
// the Windows icon of the programs. The same shapes are drawn into all of
// them, from one description in a 256 x 256 square.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QColor kOrange(0xFF, 0x50, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// The bag's handle, body and the download arrow in the 256 square.
QPainterPath handlePath()
{
    QPainterPath path;
    path.moveTo(92, 96);
    path.lineTo(92, 80);
    path.arcTo(92, 44, 72, 72, 180, -180);
    path.lineTo(164, 96);
    return path;
}

QPainterPath arrowPath()
{
    QPainterPath path;
    path.moveTo(116, 112);
    path.lineTo(140, 112);
    path.lineTo(140, 152);
    path.lineTo(164, 152);
    path.lineTo(128, 192);
    path.lineTo(92, 152);
    path.lineTo(116, 152);
    path.closeSubpath();
    return path;
}

void paint(QPainter& p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    p.setBrush(kWhite);
    p.drawRoundedRect(QRectF(56, 88, 144, 136), 16, 16);
    QPen handle(kWhite, 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(handle);
    p.setBrush(Qt::NoBrush);
    p.drawPath(handlePath());
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPath(arrowPath());
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint(painter, size);
    }
    return image;
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof bytes);
}

// A Windows icon file with one PNG image per size, the form Windows reads
// since Vista: a 6-byte header (0, type 1 = icon, the number of images), one
// 16-byte entry per image (width and height, 0 standing for 256; no palette;
// 1 plane; 32 bits per pixel; the image's length and its offset in the file),
// then the PNG files one after another.
QByteArray icoFile(const QList<int>& sizes)
{
    QList<QByteArray> images;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !drawIcon(size).save(&buffer, "PNG"))
            return {};
        images.append(png);
    }
    QByteArray out;
    appendLittleEndian16(out, 0);
    appendLittleEndian16(out, 1);
    appendLittleEndian16(out, static_cast<quint16>(images.size()));
    quint32 offset = static_cast<quint32>(6 + 16 * images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const char side = static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]);
        out.append(side);
        out.append(side);
        out.append('\0'); // colours in the palette
        out.append('\0'); // reserved
        appendLittleEndian16(out, 1);
        appendLittleEndian16(out, 32);
        appendLittleEndian32(out, static_cast<quint32>(images[i].size()));
        appendLittleEndian32(out, offset);
        offset += static_cast<quint32>(images[i].size());
    }
    for (const QByteArray& image : std::as_const(images))
        out.append(image);
    return out;
}

QString svgText()
{
    return uR"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <rect x="8" y="8" width="240" height="240" rx="48" ry="48" fill="#ff5000"/>
  <rect x="56" y="88" width="144" height="136" rx="16" ry="16" fill="#ffffff"/>
  <path d="M92 96 V80 A36 36 0 0 1 164 80 V96" fill="none" stroke="#ffffff" stroke-width="16"
        stroke-linecap="round" stroke-linejoin="round"/>
  <path d="M116 112 H140 V152 H164 L128 192 L92 152 H116 Z" fill="#ff5000"/>
</svg>
)"_s;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make-icon OUTDIR\n");
        return 2;
    }
    const QDir out(args[1]);
    if (!writeFile(out.filePath(u"scalable/apps/quillmart.svg"_s), svgText().toUtf8()))
        return 1;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = out.filePath(u"%1x%1/apps/quillmart.png"_s.arg(size));
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!drawIcon(size).save(path, "PNG"))
            return 1;
    }
    const QByteArray ico = icoFile({16, 24, 32, 48, 64, 256});
    if (ico.isEmpty() || !writeFile(out.filePath(u"quillmart.ico"_s), ico))
        return 1;
    return 0;
}
