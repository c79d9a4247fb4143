// make-icon OUTDIR: writes OUTDIR/scalable/apps/quillmart.svg and
// OUTDIR/NxN/apps/quillmart.png for the hicolor sizes. The same shapes are
// drawn into both, from one description in a 256 x 256 square.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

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
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            paint(painter, size);
        }
        const QString path = out.filePath(u"%1x%1/apps/quillmart.png"_s.arg(size));
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!image.save(path, "PNG"))
            return 1;
    }
    return 0;
}
