/*
 * Every column of a record comes from one table: the 45 base columns, followed by the 5 columns of
 * the 5.5 tail or the 13 of the 5.6 tail. recordColumns joins them, and layOutColumns,
 * recordHeader and recordDebugLines each walk that joined list, so a column added or moved in a
 * table changes the record, both header lines and the diagnostic lines together. Each column's
 * value function reads the RecordInput, and written applies its form, so quoting rules live only
 * in quotedPackageField and plainPackageField.
 */
#include "record_columns.h"

#include "core/text_helpers.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

using Form = ColumnForm;
using In = RecordInput;

// Yes/no columns are written as "1" or "0".
QString flag(bool value)
{
    return value ? u"1"_s : u"0"_s;
}

// Only an empty value takes the fallback; a value of blanks is kept as it is.
QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

// Only the exact texts "unused" and "second" map to 2 and 3; any other status, the empty one
// included, becomes 1.
QString stuffStatusCode(const In& in)
{
    const QString& s = in.item.stuffStatus;
    return s == u"unused"_s ? u"2"_s : s == u"second"_s ? u"3"_s : u"1"_s;
}

// Empty maps to 0 and the three known kinds to 1 to 3; any other text is passed through unchanged
// rather than refused.
QString autoFillCode(const In& in)
{
    const QString& v = in.item.autoFill;
    return v.isEmpty()           ? u"0"_s
           : v == u"no_mark"_s   ? u"1"_s
           : v == u"time_card"_s ? u"2"_s
           : v == u"fee_card"_s  ? u"3"_s
                                 : v;
}

// "price:quantity::properties;" for every SKU.
QString skuText(const In& in)
{
    // No SKUs give an empty column, and each SKU ends in ';', so two SKUs read
    // "p1:q1::a;p2:q2::b;".
    QString text;
    for (const ItemSku& sku : in.item.skus)
        text += sku.price + u':' + sku.quantity + u"::"_s + sku.properties + u';';
    return text;
}

// The columns every version begins with.
const RecordColumn kBaseColumns[] = {
    {u"title", u"宝贝名称", u"title", Form::Quoted, [](const In& in) { return in.item.title; }},
    {u"cid", u"宝贝类目", u"cid", Form::Plain, [](const In& in) { return in.item.cid; }},
    {u"seller_cids", u"店铺类目", u"seller_cids", Form::Quoted,
     [](const In& in) { return in.item.sellerCids; }},
    {u"stuff_status", u"新旧程度", u"stuff_status", Form::AsIs, stuffStatusCode},
    {u"location_state", u"省", u"location_state", Form::Quoted, [](const In& in) { return in.item.state; }},
    {u"location_city", u"城市", u"location_city", Form::Quoted, [](const In& in) { return in.item.city; }},
    {u"item_type", u"出售方式", u"type", Form::AsIs,
     [](const In& in) { return in.item.type == u"auction"_s ? u"2"_s : u"1"_s; }},
    {u"price", u"宝贝价格", u"price", Form::Plain, [](const In& in) { return in.item.price; }},
    {u"auction_increment", u"加价幅度", u"increment", Form::Plain,
     [](const In& in) { return orDefault(in.item.increment, u"0"_s); }},
    {u"num", u"宝贝数量", u"num", Form::Plain, [](const In& in) { return in.item.num; }},
    {u"valid_thru", u"有效期", u"valid_thru", Form::Plain, [](const In& in) { return in.item.validThru; }},
    {u"freight_payer", u"运费承担", u"freight_payer", Form::AsIs,
     [](const In& in) { return in.item.freightPayer == u"buyer"_s ? u"2"_s : u"1"_s; }},
    {u"post_fee", u"平邮", u"post_fee", Form::Plain, [](const In& in) { return in.item.postFee; }},
    {u"ems_fee", u"EMS", u"ems_fee", Form::Plain, [](const In& in) { return in.item.emsFee; }},
    {u"express_fee", u"快递", u"express_fee", Form::Plain, [](const In& in) { return in.item.expressFee; }},
    {u"has_invoice", u"发票", u"has_invoice", Form::AsIs,
     [](const In& in) { return flag(in.item.hasInvoice); }},
    {u"has_warranty", u"保修", u"has_warranty", Form::AsIs,
     [](const In& in) { return flag(in.item.hasWarranty); }},
    // Every item goes into the warehouse of the listing tool first.
    {u"approve_status", u"放入仓库", u"approve_status", Form::AsIs, [](const In&) { return u"2"_s; }},
    {u"has_showcase", u"橱窗推荐", u"has_showcase", Form::AsIs,
     [](const In& in) { return flag(in.item.hasShowcase); }},
    {u"list_time", u"开始时间", u"list_time", Form::Quoted, [](const In& in) { return in.item.listTime; }},
    {u"description", u"宝贝描述", u"desc", Form::Quoted, [](const In& in) { return in.item.description; }},
    {u"cateProps", u"宝贝属性", u"props", Form::Quoted, [](const In& in) { return in.item.props; }},
    {u"postage_id", u"邮费模版ID", u"postage_id", Form::AsIs,
     [](const In& in) { return in.item.postageId.isEmpty() ? u"0"_s : in.item.postageId; }},
    {u"has_discount", u"会员打折", u"has_discount", Form::AsIs,
     [](const In& in) { return flag(in.item.hasDiscount); }},
    {u"modified", u"修改时间", u"modified", Form::Quoted, [](const In& in) { return in.item.modified; }},
    {u"upload_fail_msg", u"上传状态", u"upload_fail_msg", Form::AsIs, [](const In&) { return QString(); }},
    {u"picture_status", u"图片状态", u"picture_status", Form::AsIs,
     [](const In& in) { return in.pictureStatus; }},
    {u"auction_point", u"返点比例", u"auction_point", Form::Plain,
     [](const In& in) { return in.item.auctionPoint; }},
    {u"picture", u"新图片", u"picture", Form::Quoted, [](const In& in) { return in.pictureEntries; }},
    {u"video", u"视频", u"video", Form::Quoted, [](const In&) { return QString(); }},
    {u"skuProps", u"销售属性组合", u"skus_properties", Form::Quoted, skuText},
    {u"inputPids", u"用户输入ID串", u"input_pids", Form::Quoted,
     [](const In& in) { return in.item.inputPids; }},
    {u"inputValues", u"用户输入名-值对", u"input_str", Form::Quoted,
     [](const In& in) { return in.item.inputStr; }},
    // The merchant code is a CSV value: its single quotes stay single.
    {u"outer_id", u"商家编码", u"outer_id", Form::Quoted,
     [](const In& in) { return in.item.merchantCode.isEmpty() ? in.item.outerId() : in.item.merchantCode; }},
    {u"propAlias", u"销售属性别名", u"property_alias", Form::Quoted,
     [](const In& in) { return in.item.propertyAlias; }},
    {u"auto_fill", u"代充类型", u"auto_fill", Form::Quoted, autoFillCode},
    {u"num_id", u"数字ID", u"num_iid", Form::Quoted, [](const In& in) { return in.item.numIid; }},
    {u"local_cid", u"本地ID", u"local_cid", Form::AsIs, [](const In&) { return u"0"_s; }},
    {u"navigation_type", u"宝贝分类", u"navigation_type", Form::AsIs, [](const In&) { return QString(); }},
    {u"user_name", u"用户名称", u"nick", Form::Plain, [](const In& in) { return in.item.nick; }},
    {u"syncStatus", u"宝贝状态", u"syncStatus", Form::AsIs, [](const In&) { return u"1"_s; }},
    {u"is_lighting_consigment", u"闪电发货", u"is_lighting_consigment", Form::AsIs,
     [](const In&) { return u"28"_s; }},
    {u"is_xinpin", u"新品", u"is_xinpin", Form::AsIs, [](const In&) { return u"220"_s; }},
    {u"foodparame", u"食品专项", u"foodparame", Form::AsIs, [](const In&) { return QString(); }},
    {u"features", u"尺码库", u"features", Form::Quoted, [](const In& in) { return in.item.features; }},
};

// An empty stock type takes this fixed default; a value the item has is kept.
QString globalStockType(const In& in)
{
    return orDefault(in.item.globalStockType, u"1704753246"_s);
}

// An empty stock count becomes "1".
QString subStock(const In& in)
{
    return orDefault(in.item.subStock, u"1"_s);
}

// Shared by both tails, so the promise is written the same way in 5.5 and 5.6.
QString sellPromise(const In& in)
{
    return flag(in.item.sellPromise);
}

// Appended after the base columns for 5.5, giving 50 columns; sell_promise ends the row.
const RecordColumn kTail55[] = {
    {u"global_stock_type", u"库存类型", u"global_stock_type", Form::Plain, globalStockType},
    {u"sub_stock_type", u"库存计数", u"sub_stock_type", Form::Plain, subStock},
    {u"item_size", u"物流体积", u"item_size", Form::Plain, [](const In& in) { return in.item.itemSize; }},
    {u"item_weight", u"物流重量", u"item_weight", Form::Plain,
     [](const In& in) { return in.item.itemWeight; }},
    {u"sell_promise", u"退换货承诺", u"sell_promise", Form::AsIs, sellPromise},
};

// Appended for 5.6, giving 58 columns. The debug names are null because recordDebugLines only
// walks the 5.5 columns, so they are never read.
const RecordColumn kTail56[] = {
    {u"buyareatype", u"采购地", nullptr, Form::Plain, [](const In& in) { return in.item.buyAreaType; }},
    {u"global_stock_type", u"库存类型", nullptr, Form::Plain, globalStockType},
    {u"global_stock_country", u"国家地区", nullptr, Form::Plain,
     [](const In& in) { return in.item.globalStockCountry; }},
    {u"sub_stock_type", u"库存计数", nullptr, Form::Plain, subStock},
    {u"item_size", u"物流体积", nullptr, Form::Plain, [](const In& in) { return in.item.itemSize; }},
    {u"item_weight", u"物流重量", nullptr, Form::Plain, [](const In& in) { return in.item.itemWeight; }},
    {u"sell_promise", u"退换货承诺", nullptr, Form::AsIs, sellPromise},
    {u"custom_design_flag", u"定制工具", nullptr, Form::Plain,
     [](const In& in) { return in.item.customMadeTypeId; }},
    {u"wireless_desc", u"无线详情", nullptr, Form::Quoted,
     [](const In& in) { return in.item.wirelessDescription; }},
    {u"barcode", u"商品条形码", nullptr, Form::Plain, [](const In& in) { return in.item.barcode; }},
    {u"sku_barcode", u"sku 条形码", nullptr, Form::AsIs, [](const In&) { return QString(); }},
    {u"newprepay", u"7天退货", nullptr, Form::AsIs, [](const In&) { return u"1"_s; }},
    {u"subtitle", u"宝贝卖点", nullptr, Form::Quoted, [](const In& in) { return in.item.sellPoint; }},
};

// The diagnostic lines are grouped: a rule after these columns.
constexpr qsizetype kDebugGroupEnds[] = {5, 14, 19};

// The value function runs once here and its result is then formed by the column's kind; this is
// the only place where the form is applied.
QString written(const RecordColumn& column, const In& in)
{
    const QString value = column.value(in);
    // AsIs leaves the switch through break and is returned untouched, so AsIs values must never
    // contain a TAB, CR, LF or a leading quote.
    switch (column.form) {
    case Form::Quoted:
        return quotedPackageField(value);
    case Form::Plain:
        return plainPackageField(value);
    case Form::AsIs:
        break;
    }
    return value;
}

} // namespace

// The list is rebuilt from the static tables on each call, so every caller sees the same order.
// kItemIdColumn (36) is the num_id entry of the base table, and it is valid for both versions
// because the tails only follow it.
QList<RecordColumn> recordColumns(bool version56)
{
    QList<RecordColumn> columns(std::begin(kBaseColumns), std::end(kBaseColumns));
    if (version56)
        columns.append(QList<RecordColumn>(std::begin(kTail56), std::end(kTail56)));
    else
        columns.append(QList<RecordColumn>(std::begin(kTail55), std::end(kTail55)));
    return columns;
}

// One entry per column in recordColumns order; the caller joins them into the row.
QStringList layOutColumns(const RecordInput& input, bool version56)
{
    QStringList columns;
    for (const RecordColumn& column : recordColumns(version56))
        columns.append(written(column, input));
    return columns;
}

// Both name and label lines come from the same list, so they always have the same field count as
// the record.
QString recordHeader(bool version56)
{
    const QList<RecordColumn> columns = recordColumns(version56);
    QStringList names;
    QStringList labels;
    for (const RecordColumn& column : columns) {
        names.append(QString::fromUtf16(column.name));
        labels.append(QString::fromUtf16(column.label));
    }
    // The first line pads "version 1.00" with size-1 commas to the same field count: 50 columns
    // give 49 commas, and 58 give 57.
    return u"version 1.00"_s + QString(columns.size() - 1, u',') + u"\r\n"_s + names.join(u',') + u"\r\n"_s +
           labels.join(u',');
}

// Diagnostics always use the 5.5 layout whatever version is written, and they show raw values
// before any quoting.
QStringList recordDebugLines(const RecordInput& input)
{
    QStringList lines;
    const QList<RecordColumn> columns = recordColumns(false);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        lines.append(u'c' + QString::fromUtf16(columns[i].debugName) + u':' + columns[i].value(input));
        // Indexes 5, 14 and 19 are location_city, express_fee and list_time, so a rule line
        // follows each of those groups.
        if (std::find(std::begin(kDebugGroupEnds), std::end(kDebugGroupEnds), i) != std::end(kDebugGroupEnds))
            lines.append(u"---------"_s);
    }
    return lines;
}

// An index at or past the end counts as a field end, matching the reader's "end of the text" case.
bool endsQuotedField(QStringView text, qsizetype at)
{
    return at >= text.size() || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n';
}

// Example: a"b stays "a"b" because its quote is followed by b, while a" becomes "a""" since its
// quote sits at the end; "" becomes four quotes.
QString quotedPackageField(const QString& value)
{
    // The record separator inside a value becomes a TAB first, so a quote placed before it is then
    // seen as ending the field and gets doubled.
    const QString v = replaceText(value, u"{[,]}", u"\t");
    const QStringView text(v);
    QString out;
    out.reserve(v.size() + 2);
    out += u'"';
    qsizetype copied = 0;
    // The search resumes at j, past the whole run just handled, so each run is counted once.
    for (qsizetype i = text.indexOf(u'"'); i >= 0; i = text.indexOf(u'"', i)) {
        out += text.sliced(copied, i - copied);
        qsizetype j = i;
        while (j < text.size() && text[j] == u'"')
            ++j;
        const qsizetype run = j - i;
        // A run of one is doubled only when it would end the field; a run of two or more is always
        // doubled so that the reader, which turns "" into one quote, gets the same count back.
        const bool doubled = run >= 2 || endsQuotedField(text, j);
        out += QString(doubled ? run * 2 : run, u'"');
        copied = i = j;
    }
    // Text after the last quote, or the whole value when there was none, is copied before the
    // closing quote.
    out += text.sliced(copied);
    out += u'"';
    return out;
}

// The separator becomes a TAB here only so that the loop below turns it into a blank like any
// other TAB.
QString plainPackageField(const QString& value)
{
    QString v = replaceText(value, u"{[,]}", u"\t");
    for (QChar& c : v) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    // Only a quote in the first place is replaced, because the reader treats a field as quoted
    // only when it begins with one; quotes further in stay as they are.
    if (v.startsWith(u'"'))
        v[0] = QChar(u'\uFF02');
    return v;
}

} // namespace qm
