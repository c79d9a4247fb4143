#include "description_pictures.h"

#include "rules/description_html.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// An address in a description attribute: where it stands and the address itself.
struct AddressSpan
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QString address;
};

// The addresses after marker up to their closing quote; lead (the end of
// the marker) belongs to the address.
void scanAddresses(QStringView text, QStringView marker, QStringView lead, QList<AddressSpan>& spans)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(marker, from);
        if (at < 0)
            return;
        const qsizetype begin = at + marker.size() - lead.size();
        // The attribute ends at the first quote that HTML would end it at:
        // one followed by a blank, ">", "/" or the end. A quote inside the
        // address belongs to it.
        qsizetype end = text.indexOf(u'"', at + marker.size());
        while (end >= 0 && end + 1 < text.size() && !text[end + 1].isSpace() && text[end + 1] != u'>' &&
               text[end + 1] != u'/')
            end = text.indexOf(u'"', end + 1);
        if (end < 0)
            return;
        spans.append({begin, end, text.sliced(begin, end - begin).toString()});
        from = end + 1;
    }
}

} // namespace

LocalDescription localizeDescription(const QString& description, const QString& folder)
{
    QList<AddressSpan> spans;
    scanAddresses(description, u"src=\"", u"", spans);
    scanAddresses(description, u"background=\"http://", u"http://", spans);

    // The folder and the reference up to the name, made once for every picture.
    const QString fileStem = QDir(folder).filePath(u"x"_s).chopped(1);
    const QString referenceStem = localPictureReference(folder, u"x"_s).chopped(1);
    LocalDescription local;
    QHash<QString, QString> references; // address -> reference
    QSet<QString> seen;                 // case-folded addresses
    for (const AddressSpan& span : std::as_const(spans)) {
        const QString folded = span.address.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        const QString name = descriptionPictureName(span.address);
        if (span.address.isEmpty() || name.isEmpty())
            continue;
        local.pictures.urls.append(span.address);
        local.pictures.files.append(fileStem + name);
        references.insert(span.address, referenceStem + name);
    }

    std::sort(spans.begin(), spans.end(),
              [](const AddressSpan& a, const AddressSpan& b) { return a.begin < b.begin; });
    QString& out = local.description;
    out.reserve(description.size() + spans.size() * 64);
    qsizetype copied = 0;
    for (const AddressSpan& span : std::as_const(spans)) {
        const auto reference = references.constFind(span.address);
        if (span.begin < copied || reference == references.constEnd())
            continue; // an address not fetched stays as it is
        out += descriptionWithBlanks(description.sliced(copied, span.begin - copied));
        out += *reference;
        copied = span.end;
    }
    out += descriptionWithBlanks(description.sliced(copied));
    return local;
}

} // namespace qm
