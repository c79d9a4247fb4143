#include "record_builder.h"

#include "download/package_writer.h"
#include "download/picture_fetcher.h"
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

qsizetype utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// A name within kMaxPictureNameBytes: its start, "_", a short hash of the
// whole name and its extension, so that two long names stay apart.
QString shortenedName(const QString& name)
{
    if (name.toUtf8().size() <= kMaxPictureNameBytes)
        return name;
    const QString hash =
        u'_' +
        QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && name.size() - dot <= 10;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    const QStringView stem = QStringView(name).first(hasExtension ? dot : name.size());
    const qsizetype budget = kMaxPictureNameBytes - QString(hash + extension).toUtf8().size();
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < stem.size()) {
        const bool pair = stem[i].isHighSurrogate() && i + 1 < stem.size() && stem[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(stem[i], stem[i + 1]) : stem[i].unicode();
        if (bytes + utf8Length(c) > budget)
            break;
        bytes += utf8Length(c);
        i += pair ? 2 : 1;
    }
    return stem.first(i).toString() + hash + extension;
}

} // namespace

QString descriptionPictureName(const QString& address)
{
    const qsizetype slash = address.lastIndexOf(u'/');
    QString name = cleanFileName(slash < 0 ? address : address.mid(slash + 1));
    // The name comes from a web page: nothing in it may lead out of the folder.
    for (const QChar c : {QChar(u'\\'), QChar(u'/'), QChar(u':')})
        name.remove(c);
    while (name.contains(u".."_s))
        name.replace(u".."_s, QString());
    name = cleanFileName(name);
    if (name == u"."_s)
        return {};
    return shortenedName(name);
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

namespace {

// "false" gives "0", anything else (also empty) "1".
QString yesUnlessFalse(const QString& value)
{
    return value == u"false"_s ? u"0"_s : u"1"_s;
}

QString quoted(const QString& value)
{
    return quotedPackageField(value);
}

QString plain(const QString& value)
{
    return plainPackageField(value);
}

// An address in a description attribute: where it stands in the text as the
// reply has it (still with character references) and the address itself.
struct AddressSpan
{
    qsizetype begin = 0;
    qsizetype end = 0;
    QString address;
};

// Whether any of "<a>", "<a ", "</a>", "<A>", "<A ", "</A>" is in the text.
bool hasLinkTag(QStringView text)
{
    for (qsizetype lt = text.indexOf(u'<'); lt >= 0; lt = text.indexOf(u'<', lt + 1)) {
        qsizetype i = lt + 1;
        if (i < text.size() && text[i] == u'/')
            ++i;
        if (i + 1 < text.size() && (text[i] == u'a' || text[i] == u'A') &&
            (text[i + 1] == u'>' || (text[i + 1] == u' ' && i == lt + 1)))
            return true;
    }
    return false;
}

// A piece of the description as the reply has it, decoded: character
// references, then the HTML blank "&nbsp;".
void appendDecoded(QString& out, QStringView piece)
{
    out += replaceText(decodeXmlText(piece), u"&nbsp;", u" ");
}

struct Collected
{
    PictureList list;
    QString entries;
    QString status;
};

} // namespace

BuiltRecord processXmlSource(const QString& reply, const RecordOptions& options, const BuildHooks& hooks)
{
    BuiltRecord r;
    const auto pump = [&] {
        if (hooks.processEvents)
            hooks.processEvents();
    };
    const auto cancelled = [&] { return hooks.cancelRequested && hooks.cancelRequested(); };
    const auto remark = [&](const QString& text) {
        if (hooks.remark)
            hooks.remark(text);
    };
    const auto start = [&](PictureKind kind, const PictureList& list) {
        if (hooks.startWorker)
            hooks.startWorker(kind, list);
    };
    const auto exists = [&](const QString& path) {
        return hooks.fileExists ? hooks.fileExists(path) : isPictureFile(path);
    };
    // The first element of that name anywhere in the reply, as the reply has
    // it: the text after the first "<name>" up to the next "</name>". The
    // start tags (anything between "<" and ">" up to 64 characters) are found
    // in one pass, so that a long description is not searched again for
    // every element.
    QHash<QStringView, qsizetype> startTags; // tag text -> position of its first "<"
    {
        const QStringView text(reply);
        for (qsizetype lt = text.indexOf(u'<'); lt >= 0; lt = text.indexOf(u'<', lt + 1)) {
            qsizetype end = lt + 1;
            while (end < text.size() && end - lt <= 64 && text[end] != u'>' && text[end] != u'<')
                ++end;
            if (end > lt + 1 && end < text.size() && text[end] == u'>') {
                const QStringView tag = text.sliced(lt + 1, end - lt - 1);
                if (!startTags.contains(tag))
                    startTags.insert(tag, lt);
            }
        }
    }
    // The text between the first "<" + tag + ">" and the next "</" + name + ">".
    const auto block = [&](QStringView tag, QStringView name) -> QString {
        const auto at = startTags.constFind(tag);
        if (at == startTags.constEnd())
            return {};
        const qsizetype begin = *at + tag.size() + 2;
        const qsizetype end = QStringView(reply).indexOf(QString(u"</"_s + name + u'>'), begin);
        return end > begin ? reply.mid(begin, end - begin) : QString();
    };
    const auto raw = [&](const QString& name) { return block(name, name); };
    // The same, with its character references decoded.
    const auto el = [&](const QString& name) { return decodeXmlText(raw(name)); };
    const auto between = [](QStringView text, QStringView start, QStringView end) {
        return decodeXmlText(textBetween(text, start, end));
    };

    // 1. Start.
    pump();
    r.initialDoneCount = options.descLocal ? 0 : 1;
    remark(u"正在下载中...(解析XML)"_s);

    // 3. Columns straight from the reply.
    const QString title = el(u"title"_s);
    const QString cid = el(u"cid"_s);
    const QString sellerCids = el(u"seller_cids"_s);
    const QString stuff = el(u"stuff_status"_s);
    const QString stuffStatus = stuff == u"unused"_s ? u"2"_s : stuff == u"second"_s ? u"3"_s : u"1"_s;
    const QString state = el(u"state"_s);
    const QString city = el(u"city"_s);
    const QString itemType = el(u"type"_s) == u"auction"_s ? u"2"_s : u"1"_s;
    QString price = el(u"price"_s);
    QString increment = el(u"increment"_s);
    if (increment.isEmpty())
        increment = u"0"_s;
    const QString num = el(u"num"_s);
    const QString validThru = el(u"valid_thru"_s);
    const QString freightPayer = el(u"freight_payer"_s) == u"buyer"_s ? u"2"_s : u"1"_s;
    const QString postFee = el(u"post_fee"_s);
    const QString emsFee = el(u"ems_fee"_s);
    const QString expressFee = el(u"express_fee"_s);
    const QString hasInvoice = yesUnlessFalse(el(u"has_invoice"_s));
    const QString hasWarranty = yesUnlessFalse(el(u"has_warranty"_s));
    const QString approveStatus = u"2"_s;
    const QString hasShowcase = yesUnlessFalse(el(u"has_showcase"_s));
    const QString listTime = el(u"list_time"_s);
    const QString props = el(u"props"_s);
    const QString postageId = u"0"_s;
    const QString hasDiscount = yesUnlessFalse(el(u"has_discount"_s));
    const QString modified = el(u"modified"_s);
    const QString auctionPoint = el(u"auction_point"_s);
    const QString numIid = el(u"num_iid"_s);

    // 4. The page price of the item's line.
    if (options.pagePrice && hooks.pagePrice) {
        if (const std::optional<QString> pagePrice = hooks.pagePrice(numIid))
            price = *pagePrice;
    }

    QString pictureStatus;
    QString pictures;

    // Steps 5 and 6: one entry per piece of the block that has an address.
    // Item pictures are fetched only when their file is not there yet;
    // property pictures always.
    const auto gather = [&](PictureKind kind) {
        const bool item = kind == PictureKind::ItemPictures;
        remark(item ? u"正在创建下载属性图片1线程..."_s : u"正在创建下载属性图片2线程..."_s);
        QDir().mkpath(options.pictureFolder);
        const QString itemFolder = QDir(options.pictureFolder).filePath(u"x"_s).chopped(1);
        PictureList list;
        const QString pieces = item ? block(u"item_imgs list=\"true\"", u"item_imgs")
                                    : block(u"prop_imgs list=\"true\"", u"prop_imgs");
        for (const QString& piece : splitText(pieces, item ? u"</item_img>" : u"</prop_img>")) {
            pump();
            if (cancelled())
                break;
            const QString url = between(piece, u"<url>", u"</url>");
            if (url.isEmpty())
                continue;
            const QString position = between(piece, u"<position>", u"</position>");
            const QString name = pictureName(url);
            const QString file = itemFolder + name + u".tbi"_s;
            if (!item || !exists(file)) {
                list.urls.append(url);
                list.files.append(file);
            }
            if (item)
                pictures += name + u":1:"_s + position + u":|;"_s;
            else
                pictures += name + u":2:"_s + position + u':' +
                            between(piece, u"<properties>", u"</properties>") + u"|;"_s;
            pictureStatus += u"1;"_s;
        }
        (item ? r.itemPictures : r.propertyPictures) = list;
        start(kind, list);
        return !cancelled();
    };
    if (!gather(PictureKind::ItemPictures) || !gather(PictureKind::PropertyPictures)) {
        r.cancelled = true;
        return r;
    }

    // 7. Description pictures. The description is still written with
    // character references here, so the quotes of its markup read "&quot;".
    // The addresses of the src and background attributes are found in one
    // scan each; the text is then decoded in one pass, the attributes whose
    // pictures are fetched pointing at the local copies.
    const QString rawDescription = raw(u"desc"_s);
    QList<AddressSpan> spans;
    QHash<QString, QString> localReferences; // address -> reference
    if (options.descLocal) {
        QDir().mkpath(options.descPictureFolder);
        remark(u"正在创建下载描述图片线程..."_s);
        QStringList addresses;
        QSet<QString> seen;
        const auto scan = [&](QStringView marker, QStringView lead) {
            const QStringView text(rawDescription);
            qsizetype from = 0;
            for (;;) {
                pump();
                if (cancelled())
                    return;
                const qsizetype at = text.indexOf(marker, from);
                if (at < 0)
                    return;
                const qsizetype begin = at + marker.size();
                const qsizetype end = text.indexOf(u"&quot;", begin);
                if (end < 0)
                    return;
                AddressSpan span{begin - lead.size(), end,
                                 decodeXmlText(text.sliced(begin - lead.size(), end - begin + lead.size()))};
                const QString folded = span.address.toCaseFolded();
                if (!seen.contains(folded)) {
                    seen.insert(folded);
                    addresses.append(span.address);
                }
                spans.append(std::move(span));
                from = end + 6;
            }
        };
        scan(u"src=&quot;", u"");
        scan(u"background=&quot;http://", u"http://");
        if (cancelled()) {
            r.cancelled = true;
            return r;
        }
        // The folder and the reference up to the name, made once for every picture.
        const QString descFolder = QDir(options.descPictureFolder).filePath(u"x"_s).chopped(1);
        const QString referencePrefix = localPictureReference(options.descPictureFolder, u"x"_s).chopped(1);
        PictureList list;
        list.urls.reserve(addresses.size());
        list.files.reserve(addresses.size());
        localReferences.reserve(addresses.size());
        for (const QString& address : std::as_const(addresses)) {
            pump();
            if (cancelled())
                break;
            if (address.isEmpty())
                continue;
            const QString name = descriptionPictureName(address);
            if (name.isEmpty())
                continue;
            list.urls.append(address);
            list.files.append(descFolder + name);
            localReferences.insert(address, referencePrefix + name);
        }
        r.descriptionPictures = list;
        start(PictureKind::DescriptionPictures, list);
    }

    // 8. Decode the description.
    if (cancelled()) {
        r.cancelled = true;
        return r;
    }
    std::sort(spans.begin(), spans.end(),
              [](const AddressSpan& a, const AddressSpan& b) { return a.begin < b.begin; });
    QString description;
    description.reserve(rawDescription.size() + spans.size() * 64);
    qsizetype copied = 0;
    for (const AddressSpan& span : std::as_const(spans)) {
        const auto local = localReferences.constFind(span.address);
        if (span.begin < copied || local == localReferences.constEnd())
            continue; // an address not fetched stays as it is
        appendDecoded(description, QStringView(rawDescription).sliced(copied, span.begin - copied));
        description += *local;
        copied = span.end;
    }
    appendDecoded(description, QStringView(rawDescription).sliced(copied));

    // 9. Links become div elements.
    if (options.clearLink && hasLinkTag(description)) {
        description = replaceText(description, u"<a>", u"");
        description = replaceText(description, u"<a ", u"<div ");
        description = replaceText(description, u"</a>", u"</div>");
        description = replaceText(description, u"<A>", u"");
        description = replaceText(description, u"<A ", u"<div ");
        description = replaceText(description, u"</A>", u"</div>");
    }

    // 10. SKUs.
    QString skus;
    const QString skuBlock = block(u"skus list=\"true\"", u"skus");
    if (!skuBlock.isEmpty()) {
        for (const QString& piece : splitText(skuBlock, u"</sku>")) {
            const QString properties = between(piece, u"<properties>", u"</properties>");
            if (properties.isEmpty())
                continue;
            const QString skuPrice = options.pagePrice ? price : between(piece, u"<price>", u"</price>");
            const QString quantity = between(piece, u"<quantity>", u"</quantity>");
            skus += skuPrice + u':' + quantity + u"::"_s + properties + u';';
        }
    }

    // 11. The remaining columns. The merchant code is a CSV value: quotes stay as they are.
    const QString inputPids = el(u"input_pids"_s);
    const QString inputStr = el(u"input_str"_s);
    const QString propsName = el(u"props_name"_s) + u';';
    QString outerId = textBetween(propsName, u"货号:", u";");
    if (outerId.isEmpty())
        outerId = textBetween(propsName, u"款号:", u";");
    const QString propertyAlias = el(u"property_alias"_s);
    const QString autoFillValue = el(u"auto_fill"_s);
    const QString autoFill = autoFillValue.isEmpty()           ? u"0"_s
                             : autoFillValue == u"no_mark"_s   ? u"1"_s
                             : autoFillValue == u"time_card"_s ? u"2"_s
                             : autoFillValue == u"fee_card"_s  ? u"3"_s
                                                               : autoFillValue;
    const QString nick = el(u"nick"_s);
    const QString features = el(u"features"_s);
    QString globalStockType = el(u"global_stock_type"_s);
    if (globalStockType.isEmpty())
        globalStockType = u"1704753246"_s;
    QString subStock = el(u"sub_stock"_s);
    if (subStock.isEmpty())
        subStock = u"1"_s;
    const QString itemSize = el(u"item_size"_s);
    const QString itemWeight = el(u"item_weight"_s);
    const QString sellPromise = yesUnlessFalse(el(u"sell_promise"_s));

    // 12. Diagnostic lines.
    if (hooks.debug) {
        const QString sep = u"---------"_s;
        const std::pair<const char16_t*, QString> lines[] = {
            {u"ctitle:", title},
            {u"ccid:", cid},
            {u"cseller_cids:", sellerCids},
            {u"cstuff_status:", stuffStatus},
            {u"clocation_state:", state},
            {u"clocation_city:", city},
            {nullptr, sep},
            {u"ctype:", itemType},
            {u"cprice:", price},
            {u"cincrement:", increment},
            {u"cnum:", num},
            {u"cvalid_thru:", validThru},
            {u"cfreight_payer:", freightPayer},
            {u"cpost_fee:", postFee},
            {u"cems_fee:", emsFee},
            {u"cexpress_fee:", expressFee},
            {nullptr, sep},
            {u"chas_invoice:", hasInvoice},
            {u"chas_warranty:", hasWarranty},
            {u"capprove_status:", approveStatus},
            {u"chas_showcase:", hasShowcase},
            {u"clist_time:", listTime},
            {nullptr, sep},
            {u"cdesc:", description},
            {u"cprops:", props},
            {u"cpostage_id:", postageId},
            {u"chas_discount:", hasDiscount},
            {u"cmodified:", modified},
            {u"cupload_fail_msg:", QString()},
            {u"cpicture_status:", pictureStatus},
            {u"cauction_point:", auctionPoint},
            {u"cpicture:", pictures},
            {u"cvideo:", QString()},
            {u"cskus_properties:", skus},
            {u"cinput_pids:", inputPids},
            {u"cinput_str:", inputStr},
            {u"couter_id:", outerId},
            {u"cproperty_alias:", propertyAlias},
            {u"cauto_fill:", autoFill},
            {u"cnum_iid:", numIid},
            {u"clocal_cid:", u"0"_s},
            {u"cnavigation_type:", QString()},
            {u"cnick:", nick},
            {u"csyncStatus:", u"1"_s},
            {u"cis_lighting_consigment:", u"28"_s},
            {u"cis_xinpin:", u"220"_s},
            {u"cfoodparame:", QString()},
            {u"cfeatures:", features},
            {u"cglobal_stock_type:", globalStockType},
            {u"csub_stock_type:", subStock},
            {u"citem_size:", itemSize},
            {u"citem_weight:", itemWeight},
            {u"csell_promise:", sellPromise},
        };
        for (const auto& [label, value] : lines)
            hooks.debug(label ? QString::fromUtf16(label) + value : value);
    }

    // 13. The record text.
    QStringList c = {
        quoted(title),
        plain(cid),
        quoted(sellerCids),
        stuffStatus,
        quoted(state),
        quoted(city),
        itemType,
        plain(price),
        plain(increment),
        plain(num),
        plain(validThru),
        freightPayer,
        plain(postFee),
        plain(emsFee),
        plain(expressFee),
        hasInvoice,
        hasWarranty,
        approveStatus,
        hasShowcase,
        quoted(listTime),
        quoted(description),
        quoted(props),
        postageId,
        hasDiscount,
        quoted(modified),
        QString(),
        pictureStatus,
        plain(auctionPoint),
        quoted(pictures),
        quoted(QString()),
        quoted(skus),
        quoted(inputPids),
        quoted(inputStr),
        quoted(outerId),
        quoted(propertyAlias),
        quoted(autoFill),
        quoted(numIid),
        u"0"_s,
        QString(),
        plain(nick),
        u"1"_s,
        u"28"_s,
        u"220"_s,
        QString(),
        quoted(features),
    };
    if (options.version56) {
        c += {plain(el(u"buyareatype"_s)),
              plain(globalStockType),
              plain(el(u"global_stock_country"_s)),
              plain(subStock),
              plain(itemSize),
              plain(itemWeight),
              sellPromise,
              plain(el(u"custom_made_type_id"_s)),
              quoted(el(u"wireless_desc"_s)),
              plain(el(u"barcode"_s)),
              QString(),
              u"1"_s,
              quoted(el(u"sell_point"_s))};
    } else {
        c += {plain(globalStockType), plain(subStock), plain(itemSize), plain(itemWeight), sellPromise};
    }
    r.columns = c;
    r.row = c.join(u"{[,]}"_s);
    return r;
}

} // namespace qm
