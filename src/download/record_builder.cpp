#include "record_builder.h"

#include "download/description_pictures.h"
#include "download/picture_fetcher.h"
#include "download/record_columns.h"
#include "text/text_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

QString pictureName(const QString& url)
{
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
    if (lastPathName(address).isEmpty())
        return {};
    return pictureName(address) + addressExtension(address);
}

QString decodeXmlText(QStringView text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (amp >= 0) {
        const qsizetype semi = text.indexOf(u';', amp + 1);
        char32_t c = 0;
        if (semi > amp + 1 && semi - amp <= 10) {
            const QStringView name = text.sliced(amp + 1, semi - amp - 1);
            if (name == u"quot")
                c = U'"';
            else if (name == u"amp")
                c = U'&';
            else if (name == u"lt")
                c = U'<';
            else if (name == u"gt")
                c = U'>';
            else if (name == u"apos")
                c = U'\'';
            else if (name.startsWith(u'#') && name.size() > 1) {
                const bool hex = name[1] == u'x' || name[1] == u'X';
                const QStringView digits = name.sliced(hex ? 2 : 1);
                bool valid = !digits.isEmpty();
                char32_t value = 0;
                for (const QChar d : digits) {
                    const char16_t u = d.unicode();
                    const int digit = (u >= u'0' && u <= u'9')          ? u - u'0'
                                      : hex && (u >= u'a' && u <= u'f') ? u - u'a' + 10
                                      : hex && (u >= u'A' && u <= u'F') ? u - u'A' + 10
                                                                        : -1;
                    if (digit < 0 || value > 0x10FFFF) {
                        valid = false;
                        break;
                    }
                    value = value * (hex ? 16 : 10) + char32_t(digit);
                }
                // Only characters XML allows: no NUL, no lone surrogate, nothing past U+10FFFF.
                if (valid && value > 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF))
                    c = value;
            }
        }
        if (c == 0) {
            amp = text.indexOf(u'&', amp + 1);
            continue;
        }
        out.append(text.sliced(copied, amp - copied));
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        copied = semi + 1;
        amp = text.indexOf(u'&', copied);
    }
    out.append(text.sliced(copied));
    return out;
}

QString localPictureReference(const QString& folder, const QString& name)
{
#ifdef Q_OS_WIN
    return u"file:///"_s + QDir::toNativeSeparators(folder) + u'\\' + name;
#else
    return u"file://"_s + QDir::cleanPath(QDir(folder).absolutePath()) + u'/' + name;
#endif
}

bool isUsablePagePrice(const QString& price)
{
    const QString text = price.trimmed();
    return isNumberText(text) && text.toDouble() > 0;
}

void applyPagePrice(Item& item, const QString& price)
{
    item.price = price;
    for (ItemSku& sku : item.skus)
        sku.price = price;
}

namespace {

// The build's view of its hooks.
class BuildSteps
{
public:
    BuildSteps(const RecordOptions& options, const BuildHooks& hooks)
        : m_options(options)
        , m_hooks(hooks)
    {
    }

    // Lets pending work run; true unless the run was cancelled.
    bool keepGoing() const
    {
        if (m_hooks.processEvents)
            m_hooks.processEvents();
        return !cancelled();
    }
    bool cancelled() const { return m_hooks.cancelRequested && m_hooks.cancelRequested(); }
    void remark(const QString& text) const
    {
        if (m_hooks.remark)
            m_hooks.remark(text);
    }
    void start(PictureKind kind, const PictureList& list) const
    {
        if (m_hooks.startWorker)
            m_hooks.startWorker(kind, list);
    }

    // Step 1: the page price of the item's line and the transforms.
    void adjust(Item& item, BuiltRecord& r) const
    {
        if (m_options.pagePrice && m_hooks.pagePrice) {
            const std::optional<QString> price = m_hooks.pagePrice(item.numIid);
            if (price && isUsablePagePrice(*price))
                applyPagePrice(item, *price);
            else
                r.pagePriceMissing = true;
        }
        for (const ItemTransform& transform : m_options.transforms)
            transform(item);
    }

    // Step 2a: the item or property pictures: one entry per picture; item
    // pictures are fetched only when their file is not there yet, property
    // pictures always. False when cancelled.
    bool gather(PictureKind kind, const Item& item, RecordInput& input, BuiltRecord& r) const
    {
        const bool itemPictures = kind == PictureKind::ItemPictures;
        remark(itemPictures ? u"正在创建下载属性图片1线程..."_s : u"正在创建下载属性图片2线程..."_s);
        QDir().mkpath(m_options.pictureFolder);
        const QString stem = QDir(m_options.pictureFolder).filePath(u"x"_s).chopped(1);
        PictureList& list = itemPictures ? r.itemPictures : r.propertyPictures;
        const auto add = [&](const QString& url, const QString& entry) {
            const QString name = pictureName(url);
            const QString file = stem + name + u".tbi"_s;
            if (!itemPictures || !exists(file)) {
                list.urls.append(url);
                list.files.append(file);
            }
            input.pictureEntries += name + entry;
            input.pictureStatus += u"1;"_s;
        };
        if (itemPictures) {
            for (qsizetype i = 0; i < item.pictures.size() && keepGoing(); ++i)
                add(item.pictures[i].url, u":1:"_s + item.pictures[i].position + u":|;"_s);
        } else {
            for (qsizetype i = 0; i < item.propertyPictures.size() && keepGoing(); ++i) {
                const PropertyPicture& p = item.propertyPictures[i];
                add(p.url, u":2:"_s + p.position + u':' + p.properties + u"|;"_s);
            }
        }
        start(kind, list);
        return !cancelled();
    }

    // Step 2b: the description, its pictures as local copies when asked
    // for, its links made inert when asked for. False when cancelled.
    bool describe(Item& item, BuiltRecord& r) const
    {
        if (m_options.descLocal) {
            QDir().mkpath(m_options.descPictureFolder);
            remark(u"正在创建下载描述图片线程..."_s);
            std::optional<LocalDescription> local = localizeDescription(
                item.description, m_options.descPictureFolder, [this] { return keepGoing(); });
            if (!local)
                return false;
            r.descriptionPictures = local->pictures;
            start(PictureKind::DescriptionPictures, local->pictures);
            item.description = local->description;
        } else {
            item.description = descriptionWithBlanks(item.description);
        }
        if (cancelled())
            return false;
        if (m_options.clearLink)
            item.description = withoutLinks(item.description);
        return true;
    }

    void debug(const RecordInput& input) const
    {
        if (m_hooks.debug) {
            for (const QString& line : recordDebugLines(input))
                m_hooks.debug(line);
        }
    }

private:
    bool exists(const QString& path) const
    {
        return m_hooks.fileExists ? m_hooks.fileExists(path) : isPictureFile(path);
    }

    const RecordOptions& m_options;
    const BuildHooks& m_hooks;
};

} // namespace

BuiltRecord buildRecord(Item item, const RecordOptions& options, const BuildHooks& hooks)
{
    const BuildSteps steps(options, hooks);
    BuiltRecord r;
    // 1. The values: page price and transforms.
    steps.adjust(item, r);
    // 2. The pictures and the description.
    RecordInput input;
    if (!steps.gather(PictureKind::ItemPictures, item, input, r) ||
        !steps.gather(PictureKind::PropertyPictures, item, input, r) || !steps.describe(item, r)) {
        r.cancelled = true;
        return r;
    }
    // 3. The columns.
    input.item = std::move(item);
    steps.debug(input);
    r.columns = layOutColumns(input, options.version56);
    r.row = r.columns.join(u"{[,]}"_s);
    r.item = std::move(input.item);
    return r;
}

BuiltRecord processXmlSource(const QString& reply, const RecordOptions& options, const BuildHooks& hooks)
{
    if (hooks.processEvents)
        hooks.processEvents();
    if (hooks.remark)
        hooks.remark(u"正在下载中...(解析XML)"_s);
    return buildRecord(readItem(reply), options, hooks);
}

} // namespace qm
