/*
 * Derives file names and display text for fetched pictures. A description picture is named by the
 * MD5 hex of its address plus the address's extension, but only when the address's last path part
 * survives cleaning. localPictureReference turns a folder and a name into a file URL. pictureLabel
 * and slowPictureText build the progress and waiting messages.
 */
#include "picture_types.h"

#include "core/text_helpers.h"

#include <QCryptographicHash>
#include <QDir>

using namespace Qt::StringLiterals;

namespace qm {

QString pictureFileName(const QString& url)
{
    // The name is always 32 hex digits, takes no characters from the address, and is the same for
    // the same address.
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

namespace {

// The last part of the address, cleaned: nothing in it may lead out of a folder.
QString lastPathName(const QString& address)
{
    const qsizetype slash = address.lastIndexOf(u'/');
    QString name = cleanFileName(slash < 0 ? address : address.mid(slash + 1));
    for (const QChar c : {QChar(u'\\'), QChar(u'/'), QChar(u':')})
        name.remove(c);
    // Removal repeats until no pair is left: a...b becomes a.b, .... becomes empty, and ... is
    // left as a lone dot, which the line below turns into empty.
    while (name.contains(u".."_s))
        name.replace(u".."_s, QString());
    name = cleanFileName(name);
    return name == u"."_s ? QString() : name;
}

// ".jpg" for "http://host/a/b.jpg?x=1#y": up to eight letters or digits after
// the last dot of the last path part; empty otherwise.
QString addressExtension(const QString& address)
{
    QStringView path(address);
    if (const qsizetype mark = path.indexOf(u'?'); mark >= 0)
        path = path.first(mark);
    if (const qsizetype hash = path.indexOf(u'#'); hash >= 0)
        path = path.first(hash);
    const QStringView last = path.sliced(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    // The extension needs 1 to 8 characters: b.tar.gz gives .gz, while b. and b.abcdefghi give
    // nothing.
    if (dot < 0 || last.size() - dot - 1 < 1 || last.size() - dot - 1 > 8)
        return {};
    for (const QChar c : last.sliced(dot + 1)) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return {};
    }
    return last.sliced(dot).toString();
}

} // namespace

QString descriptionPictureName(const QString& address)
{
    // The cleaned part serves only as a check; the returned name comes from the hash and the
    // extension.
    if (lastPathName(address).isEmpty())
        return {};
    return pictureFileName(address) + addressExtension(address);
}

QString localPictureReference(const QString& folder, const QString& name)
{
#ifdef Q_OS_WIN
    return u"file:///"_s + QDir::toNativeSeparators(folder) + u'\\' + name;
#else
    // The absolute path begins with a slash, so the result has three slashes after file:.
    return u"file://"_s + QDir::cleanPath(QDir(folder).absolutePath()) + u'/' + name;
#endif
}

QString pictureLabel(PictureKind kind, qsizetype number, qsizetype count)
{
    const QString name = kind == PictureKind::ItemPictures       ? u"主图"_s
                         : kind == PictureKind::PropertyPictures ? u"属性图片"_s
                                                                 : u"描述图片"_s;
    return name + u' ' + QString::number(number) + u'/' + QString::number(count);
}

QString slowPictureText(const QString& numIid, const SlowPicture& picture)
{
    // At most 300 characters of the address go into the text.
    return u"宝贝 "_s + numIid + u" 的"_s + pictureLabel(picture.kind, picture.number, picture.count) +
           u" 已等待 "_s + QString::number(picture.seconds) + u" 秒, 仍在下载: "_s +
           picture.address.left(300);
}

} // namespace qm
