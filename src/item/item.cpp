/*
 * Reads an item out of the relay's XML reply by plain text search, not with an XML parser.
 * ReplyElements records where each start tag first appears, in one pass over the reply. readItem
 * then takes each value as the text between that tag and its closing tag, decoded. The picture and
 * SKU lists are cut into entries at their closing entry tags, and entries without an address or
 * without properties are dropped. The flags count as true unless the reply says exactly "false".
 */
#include "item.h"

#include "core/text_helpers.h"
#include "item/relay_reply.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The elements of a reply by their start tags. The start tags (anything
// between "<" and ">" up to 64 characters) are found in one pass, so that a
// long description is not searched again for every element.
class ReplyElements
{
public:
    // Each "<" opens a candidate tag that must close with ">" within 64 characters. A candidate
    // that meets another "<", the end of the text or that limit is skipped, and so is an empty
    // "<>". Only the first place of each tag text is kept. Tags that carry attributes are keyed
    // with them, as in skus list="true".
    explicit ReplyElements(const QString& reply)
        : m_reply(reply)
    {
        const QStringView text(m_reply);
        for (qsizetype lt = text.indexOf(u'<'); lt >= 0; lt = text.indexOf(u'<', lt + 1)) {
            qsizetype end = lt + 1;
            while (end < text.size() && end - lt <= 64 && text[end] != u'>' && text[end] != u'<')
                ++end;
            if (end > lt + 1 && end < text.size() && text[end] == u'>') {
                const QStringView tag = text.sliced(lt + 1, end - lt - 1);
                if (!m_startTags.contains(tag))
                    m_startTags.insert(tag, lt);
            }
        }
    }

    // The text after the first "<" + tag + ">" up to the next "</" + name + ">",
    // as the reply has it.
    QString block(QStringView tag, QStringView name) const
    {
        const auto at = m_startTags.constFind(tag);
        if (at == m_startTags.constEnd())
            return {};
        // *at is the position of the "<", so the content starts after "<", the tag and ">". A
        // "<num_iid>" at 10 gives 10 + 7 + 2 = 19.
        const qsizetype begin = *at + tag.size() + 2;
        // The closing tag is built from the name, not the tag, because the tag may carry
        // attributes.
        const qsizetype end = QStringView(m_reply).indexOf(QString(u"</"_s + name + u'>'), begin);
        // An empty element, or one with no closing tag after it, gives an empty text.
        return end > begin ? m_reply.mid(begin, end - begin) : QString();
    }

    // The first element of that name, decoded.
    QString text(QStringView name) const { return decodeXmlText(block(name, name)); }

private:
    // m_startTags holds views into this referenced reply, so the reply must outlive the object, as
    // it does inside readItem.
    const QString& m_reply;
    QHash<QStringView, qsizetype> m_startTags; // tag text -> position of its first "<"
};

// The search stays within the given piece, so each list entry is read on its own.
QString between(QStringView text, QStringView start, QStringView end)
{
    return decodeXmlText(textBetween(text, start, end));
}

bool yesUnlessFalse(const QString& value)
{
    // A missing element reads as empty and so counts as true. Only the exact lower-case "false"
    // turns a flag off.
    return value != u"false"_s;
}

// The entries of a picture list that have an address.
template<typename Picture>
QList<Picture> readPictureList(const ReplyElements& e, QStringView listTag, QStringView listName,
                               QStringView entryEnd, Picture (*read)(QStringView piece))
{
    QList<Picture> pictures;
    // Each piece is the text of one entry up to its closing entry tag. A piece whose url reads
    // empty is left out.
    for (const QString& piece : splitText(e.block(listTag, listName), entryEnd)) {
        Picture picture = read(piece);
        if (!picture.url.isEmpty())
            pictures.append(std::move(picture));
    }
    return pictures;
}

ItemPicture readPicture(QStringView piece)
{
    return {between(piece, u"<url>", u"</url>"), between(piece, u"<position>", u"</position>")};
}

PropertyPicture readPropertyPicture(QStringView piece)
{
    return {between(piece, u"<url>", u"</url>"), between(piece, u"<position>", u"</position>"),
            between(piece, u"<properties>", u"</properties>")};
}

QList<ItemSku> readSkus(const ReplyElements& e)
{
    QList<ItemSku> skus;
    // The SKU list is looked up by its start tag with the list attribute, exactly as the reply
    // writes it.
    const QString block = e.block(u"skus list=\"true\"", u"skus");
    if (block.isEmpty())
        return skus;
    for (const QString& piece : splitText(block, u"</sku>")) {
        ItemSku sku{between(piece, u"<price>", u"</price>"), between(piece, u"<quantity>", u"</quantity>"),
                    between(piece, u"<properties>", u"</properties>")};
        // An entry without properties is not kept, whatever its price or quantity.
        if (!sku.properties.isEmpty())
            skus.append(std::move(sku));
    }
    return skus;
}

} // namespace

bool Item::isOnSale() const
{
    return approveStatus == u"onsale"_s;
}

QString Item::outerId() const
{
    // The added ";" lets the last pair, which has no ";" after it, be found too.
    // "1632501:123:货号:A12" gives "A12".
    const QString names = propsName + u';';
    const QString code = textBetween(names, u"货号:", u";");
    return code.isEmpty() ? textBetween(names, u"款号:", u";") : code;
}

// Each value comes from the first element of that name anywhere in the reply, not only at the
// item's own level.
Item readItem(const QString& reply)
{
    const ReplyElements e(reply);
    Item item;
    item.numIid = e.text(u"num_iid");
    item.title = e.text(u"title");
    item.nick = e.text(u"nick");
    item.cid = e.text(u"cid");
    item.sellerCids = e.text(u"seller_cids");
    item.stuffStatus = e.text(u"stuff_status");
    item.state = e.text(u"state");
    item.city = e.text(u"city");
    item.type = e.text(u"type");
    item.price = e.text(u"price");
    item.increment = e.text(u"increment");
    item.num = e.text(u"num");
    item.validThru = e.text(u"valid_thru");
    item.freightPayer = e.text(u"freight_payer");
    item.postFee = e.text(u"post_fee");
    item.emsFee = e.text(u"ems_fee");
    item.expressFee = e.text(u"express_fee");
    item.approveStatus = e.text(u"approve_status");
    item.listTime = e.text(u"list_time");
    item.modified = e.text(u"modified");
    item.props = e.text(u"props");
    item.propsName = e.text(u"props_name");
    item.propertyAlias = e.text(u"property_alias");
    item.inputPids = e.text(u"input_pids");
    item.inputStr = e.text(u"input_str");
    item.autoFill = e.text(u"auto_fill");
    item.auctionPoint = e.text(u"auction_point");
    item.features = e.text(u"features");
    item.hasInvoice = yesUnlessFalse(e.text(u"has_invoice"));
    item.hasWarranty = yesUnlessFalse(e.text(u"has_warranty"));
    item.hasShowcase = yesUnlessFalse(e.text(u"has_showcase"));
    item.hasDiscount = yesUnlessFalse(e.text(u"has_discount"));
    item.sellPromise = yesUnlessFalse(e.text(u"sell_promise"));
    item.description = e.text(u"desc");
    // Both lists use the same reader, with their own list tag, entry end and per-entry reader.
    item.pictures = readPictureList(e, u"item_imgs list=\"true\"", u"item_imgs", u"</item_img>", readPicture);
    item.propertyPictures =
        readPictureList(e, u"prop_imgs list=\"true\"", u"prop_imgs", u"</prop_img>", readPropertyPicture);
    item.skus = readSkus(e);
    item.globalStockType = e.text(u"global_stock_type");
    item.subStock = e.text(u"sub_stock");
    item.itemSize = e.text(u"item_size");
    item.itemWeight = e.text(u"item_weight");
    item.buyAreaType = e.text(u"buyareatype");
    item.globalStockCountry = e.text(u"global_stock_country");
    item.customMadeTypeId = e.text(u"custom_made_type_id");
    item.wirelessDescription = e.text(u"wireless_desc");
    item.barcode = e.text(u"barcode");
    item.sellPoint = e.text(u"sell_point");
    return item;
}

} // namespace qm
