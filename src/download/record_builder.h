#pragma once

// Turns the reply of taobao.item.get into one package record: the 45 base
// columns and the tail of version 5.5 or 5.6, the picture names and entries,
// the rewritten description, and the three lists of pictures to fetch.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qm {

enum class PictureKind : int { ItemPictures = 1, PropertyPictures = 2, DescriptionPictures = 3 };

// One list of pictures to fetch: addresses and their target files.
struct PictureList
{
    QStringList urls;
    QStringList files;
};

struct RecordOptions
{
    bool descLocal = true;     // description pictures become local copies
    bool clearLink = true;     // links of the description become div elements
    bool pagePrice = false;    // the list's page price replaces the prices
    bool version56 = false;    // the 5.6 tail
    QString pictureFolder;     // package path without ".csv"
    QString descPictureFolder; // pictureFolder + "_DESC"
};

// What the build asks of its caller while it runs.
struct BuildHooks
{
    std::function<void()> processEvents;                                    // let pending work run
    std::function<bool()> cancelRequested;                                  // the run's cancel flag
    std::function<void(const QString&)> remark;                             // progress text of the list line
    std::function<void(PictureKind, const PictureList&)> startWorker;       // start fetching one list
    std::function<std::optional<QString>(const QString& numIid)> pagePrice; // page price of the item's line
    std::function<void(const QString&)> debug; // diagnostic lines (only when shown)
    // Whether an item picture is already there and need not be fetched;
    // default: the file exists and begins like a picture.
    std::function<bool(const QString& path)> fileExists;
};

struct BuiltRecord
{
    bool cancelled = false;   // stopped by the cancel flag: no record
    int initialDoneCount = 0; // 0 with three workers, 1 with two
    QString row;              // the record text, columns joined by "{[,]}"
    QStringList columns;      // the columns as written: quoted ones in their quotes, escaped
    PictureList itemPictures;
    PictureList propertyPictures;
    PictureList descriptionPictures;
};

// Builds the record; starts the workers through the hooks at the moments the
// build reaches them (item pictures, property pictures, then description
// pictures), also with empty lists.
BuiltRecord processXmlSource(const QString& reply, const RecordOptions& options, const BuildHooks& hooks);

// The local name of an item or property picture: lower-case MD5 of the address.
QString pictureName(const QString& url);

// The name a description picture is saved under: the text after the last "/"
// of its address, cleaned so that it stays inside the description folder.
// A name too long for a file system (over kMaxPictureNameBytes in UTF-8) is
// shortened: the start of it, "_", eight hexadecimal digits of its MD5 and
// its extension. Empty when nothing usable is left.
QString descriptionPictureName(const QString& address);
inline constexpr qsizetype kMaxPictureNameBytes = 200;

// Decodes the character references of XML text: &quot; &amp; &lt; &gt;
// &apos; and the numeric ones (&#39; &#x27;). Anything else stays as it is.
QString decodeXmlText(QStringView text);

// The reference written into the description for a local copy.
QString localPictureReference(const QString& folder, const QString& name);

} // namespace qm
