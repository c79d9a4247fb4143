#pragma once

// The pictures of an item as the download names and fetches them: the three
// lists, their local file names, and the progress and slow-picture reports
// of a list being fetched.

#include <QString>
#include <QStringList>

namespace qm {

enum class PictureKind : int { ItemPictures = 1, PropertyPictures = 2, DescriptionPictures = 3 };

// One list of pictures to fetch: addresses and their target files.
struct PictureList
{
    QStringList urls;
    QStringList files;
};

// The local name of an item or property picture: lower-case MD5 of the address.
QString pictureFileName(const QString& url);

// The name a description picture is saved under: the lower-case MD5 of its
// address and the extension of the address's last path part (".jpg"), when it
// has a short one of letters and digits. Every address has its own file; the
// same address in two items shares one. Empty for an address without a file
// name (nothing after the last "/", or only dots).
QString descriptionPictureName(const QString& address);

// The reference written into the description for a local copy.
QString localPictureReference(const QString& folder, const QString& name);

// One finished picture of a list: done of count are through, the last one
// failed or not. An empty list reports once, with done and count 0.
struct PictureProgress
{
    PictureKind kind = PictureKind::ItemPictures;
    qsizetype done = 0;
    qsizetype count = 0;
    bool failed = false;

    bool isLast() const { return done == count; }
    friend bool operator==(const PictureProgress&, const PictureProgress&) = default;
};

// A picture still coming after a while: the number-th of count in its list.
struct SlowPicture
{
    PictureKind kind = PictureKind::ItemPictures;
    qsizetype number = 0;
    qsizetype count = 0;
    QString address;
    int seconds = 0;
};

// "主图 2/5" and the like, for lines that name one picture of an item.
QString pictureLabel(PictureKind kind, qsizetype number, qsizetype count);
// "宝贝 N 的主图 2/5 已等待 5 秒, 仍在下载: ADDRESS".
QString slowPictureText(const QString& numIid, const SlowPicture& picture);

} // namespace qm
