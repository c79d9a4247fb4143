/*
 * Builds one package record from an item. BuildSteps wraps the caller's hooks and treats any unset
 * hook as doing nothing; buildRecord calls its steps in a fixed order. The page price and the
 * transforms change the item first. Then the item and property picture lists are planned and their
 * workers started, and the description is rewritten. The afterPictures transforms run next, and
 * last the collected picture entries and the item are laid out as columns and joined into the row.
 */
#include "record_builder.h"

#include "core/text_helpers.h"
#include "download/description_pictures.h"
#include "download/picture_fetcher.h"
#include "package/record_columns.h"
#include "rules/description_html.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

// The text is trimmed before it is tested, so " 12.50 " passes. A zero price such as "0.00" is
// refused by the > 0 test.
bool isUsablePagePrice(const QString& price)
{
    const QString text = price.trimmed();
    return isNumberText(text) && text.toDouble() > 0;
}

// The price is stored exactly as given, untrimmed. An item without SKUs only gets its own price
// changed.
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
    // Holds references only, so options and hooks must outlive the object; in buildRecord they are
    // that call's parameters.
    BuildSteps(const RecordOptions& options, const BuildHooks& hooks)
        : m_options(options)
        , m_hooks(hooks)
    {
    }

    // Every hook is a std::function that may be empty, and each wrapper turns a missing hook into
    // no call.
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
        // The page price is looked up only when the option is on and a hook is given. A missing or
        // unusable price sets pagePriceMissing and keeps the reply's prices.
        if (m_options.pagePrice && m_hooks.pagePrice) {
            const std::optional<QString> price = m_hooks.pagePrice(item.numIid);
            if (price && isUsablePagePrice(*price))
                applyPagePrice(item, *price);
            else
                r.pagePriceMissing = true;
        }
        // The transforms run after the page price, so they see the replaced prices.
        for (const ItemTransform& transform : m_options.transforms)
            transform(item);
    }

    // Step 2a: the item or property pictures: one entry per picture; item
    // pictures are fetched only when their file is not there yet, property
    // pictures always.
    void gather(PictureKind kind, const Item& item, RecordInput& input, BuiltRecord& r) const
    {
        const bool itemPictures = kind == PictureKind::ItemPictures;
        remark(itemPictures ? u"正在创建下载属性图片1线程..."_s : u"正在创建下载属性图片2线程..."_s);
        // The folder is created before existence checks and before any worker writes into it.
        QDir().mkpath(m_options.pictureFolder);
        // filePath of a one-letter name, chopped by one, gives the folder with its trailing
        // separator: "C:/out/pkg" becomes "C:/out/pkg/", so names can be appended directly.
        const QString stem = QDir(m_options.pictureFolder).filePath(u"x"_s).chopped(1);
        PictureList& list = itemPictures ? r.itemPictures : r.propertyPictures;
        const auto add = [&](const QString& url, const QString& entry) {
            const QString name = pictureFileName(url);
            const QString file = stem + name + u".tbi"_s;
            // An item picture whose file is already there is not queued; a property picture always
            // is.
            if (!itemPictures || !exists(file)) {
                list.urls.append(url);
                list.files.append(file);
            }
            // Every picture adds its entry and status whether it is fetched or not, so the entries
            // follow the reply's order. An item picture at position "0" adds name + ":1:0:|;".
            input.pictureEntries += name + entry;
            input.pictureStatus += u"1;"_s;
        };
        if (itemPictures) {
            for (qsizetype i = 0; i < item.pictures.size(); ++i)
                add(item.pictures[i].url, u":1:"_s + item.pictures[i].position + u":|;"_s);
        } else {
            for (qsizetype i = 0; i < item.propertyPictures.size(); ++i) {
                const PropertyPicture& p = item.propertyPictures[i];
                // Position "1" and properties "1627207:28320" give name + ":2:1:1627207:28320|;".
                add(p.url, u":2:"_s + p.position + u':' + p.properties + u"|;"_s);
            }
        }
        // The worker is started even for an empty list.
        start(kind, list);
    }

    // Step 2b: the description, its pictures as local copies when asked
    // for, its links made inert spans when asked for.
    void describe(Item& item, BuiltRecord& r) const
    {
        // The pictures of the localized description are recorded and started. Links become spans
        // only after the description points at the local copies.
        if (m_options.descLocal) {
            QDir().mkpath(m_options.descPictureFolder);
            remark(u"正在创建下载描述图片线程..."_s);
            LocalDescription local = localizeDescription(item.description, m_options.descPictureFolder);
            r.descriptionPictures = local.pictures;
            start(PictureKind::DescriptionPictures, local.pictures);
            item.description = m_options.clearLink ? linksAsSpans(local.description) : local.description;
        } else {
            // No description pictures are started in this branch, so descriptionPictures stays
            // empty.
            item.description = packageDescription(item.description, m_options.clearLink);
        }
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
        // A fileExists hook, when set, replaces the default isPictureFile check.
        return m_hooks.fileExists ? m_hooks.fileExists(path) : isPictureFile(path);
    }

    const RecordOptions& m_options;
    const BuildHooks& m_hooks;
};

} // namespace

// The item is taken by value, so none of the changes reach the caller's copy.
BuiltRecord buildRecord(Item item, const RecordOptions& options, const BuildHooks& hooks)
{
    const BuildSteps steps(options, hooks);
    BuiltRecord r;
    // 1. The values: page price and transforms.
    steps.adjust(item, r);
    // 2. The pictures and the description.
    RecordInput input;
    // The call order here is the order in which the hooks see the item, property and description
    // lists.
    steps.gather(PictureKind::ItemPictures, item, input, r);
    steps.gather(PictureKind::PropertyPictures, item, input, r);
    steps.describe(item, r);
    // These transforms already see the description rewritten for local copies.
    for (const ItemTransform& transform : options.afterPictures)
        transform(item);
    // 3. The columns.
    input.item = std::move(item);
    steps.debug(input);
    r.columns = layOutColumns(input, options.version56);
    r.row = r.columns.join(u"{[,]}"_s);
    // The item is moved out only after layOutColumns, so r.item is the item exactly as the columns
    // were laid out.
    r.item = std::move(input.item);
    return r;
}

} // namespace qm
