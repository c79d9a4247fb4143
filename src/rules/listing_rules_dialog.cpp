/*
 * Edits listing rules in a form and shows what they do to one item. The form is never read field
 * by field: formRules writes the widgets out as rules-file text and parses it with
 * parseListingRules, so the dialog accepts exactly what a rules file accepts. Parse errors are
 * renamed after the field that caused them. Each edit restarts a single-shot timer whose timeout
 * calls refresh, which parses again, shows faults or warnings, enables OK only for rules that
 * parse, and redraws the preview. fill writes rules into the widgets with m_filling set, so its
 * own change signals start no refresh.
 */
#include "listing_rules_dialog.h"

#include "core/text_file.h"
#include "rules/listing_rules_file.h"
#include "rules/listing_rules_preview.h"
#include "widgets/file_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Column order of the price table; the header labels and the values array in addBand follow it,
// and BandColumns is the count.
enum BandColumn { From, To, Multiplier, Amount, BandColumns };

// The multiplier without needless decimals: 15000 → "1.5".
QString multiplierText(std::int64_t scaled)
{
    // Whole part by integer division, then up to four decimals with trailing zeros cut: 15000
    // gives 1 and 5000, so "5000" becomes "5" and the result is "1.5"; 10500 gives 1 and "0500",
    // which becomes "05", so "1.05"; 20000 gives just "2".
    QString text = QString::number(scaled / kMultiplierScale);
    const std::int64_t decimals = scaled % kMultiplierScale;
    if (decimals != 0) {
        // Padded on the left so a fraction below 1000 keeps its place: 500 stands for .0500, not
        // .5.
        QString fraction = QString::number(decimals).rightJustified(4, u'0');
        while (fraction.endsWith(u'0'))
            fraction.chop(1);
        text += u'.' + fraction;
    }
    return text;
}

// Yuan without needless decimals: 5000 → "50", 1250 → "12.50".
QString yuanText(Money amount)
{
    return amount.toString(Money::Form::WholeYuan);
}

// The longest price the rules take (Taobao's prices end at 100,000,000).
const QString kLongestPrice = u"100000000.00"_s;

// Width a field needs to show `longest` whole, frame and margins included.
int numberWidth(const QWidget* field, const QString& longest)
{
    // The longest value plus two spare digit widths and 8 pixels; used as each column's minimum
    // and, times the column count, as the table's.
    return field->fontMetrics().horizontalAdvance(longest + u"00"_s) + 8;
}

void fitNumberField(QLineEdit* field, const QString& longest)
{
    // Asks the style for the size of a line edit holding the text plus one spare digit, so the
    // frame is counted, then adds the text margins and 4 pixels.
    QStyleOptionFrame option;
    option.initFrom(field);
    const QSize text(field->fontMetrics().horizontalAdvance(longest + u'0'), field->fontMetrics().height());
    const int width = field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, field).width();
    field->setMinimumWidth(width + field->textMargins().left() + field->textMargins().right() + 4);
}

// Index order matches the combo box items and the CentsMode and BannedAction enums, because fill
// sets the combos by casting the enum to int.
const QString kCentsModes[] = {u"keep"_s, u"00"_s, u"90"_s, u"99"_s};
const QString kBannedActions[] = {u"delete"_s, u"skip"_s, u"warn"_s};

// The form as a rules file, and what the user calls each of its lines.
struct FormText
{
    QStringList lines;
    // Section headers and fixed-choice lines carry an empty name, and formRules then reports their
    // errors without a field name.
    QStringList names; // names[i] belongs to lines[i]

    void add(const QString& line, const QString& name = {})
    {
        lines.append(line);
        names.append(name);
    }
    void set(const QString& key, const QString& value, const QString& name)
    {
        // The value is trimmed, and a blank value writes just "key =".
        add(value.trimmed().isEmpty() ? QString(key + u" ="_s) : QString(key + u" = "_s + value.trimmed()),
            name);
    }
    void setAffix(const QString& key, const QString& value, const QString& name)
    {
        // Unlike set, this passes the value to quotedAffix untrimmed; a value made only of blanks
        // still counts as empty.
        add(value.trimmed().isEmpty() ? QString(key + u" ="_s) : QString(key + u" = "_s + quotedAffix(value)),
            name);
    }
};

} // namespace

// m_original keeps the rules as opened, for readHtml; m_rules is replaced by every form that
// parses.
ListingRulesDialog::ListingRulesDialog(const ListingRules& rules, QWidget* parent)
    : QDialog(parent)
    , m_original(rules)
    , m_rules(rules)
    , m_previewTimer(new QTimer(this))
{
    setObjectName(u"listingRulesDialog"_s);
    setWindowTitle(u"铺货规则"_s);

    // The groups scroll when the screen is short; the preview goes below
    // them when it is narrow (resizeEvent).
    auto* groupsPage = new QWidget(this);
    auto* groups = new QVBoxLayout(groupsPage);
    groups->setContentsMargins(0, 0, 0, 0);
    groups->addWidget(buildPriceGroup());
    groups->addWidget(buildTitleGroup());
    groups->addWidget(buildDescriptionGroup());
    groups->addWidget(buildShopGroup());
    groups->addStretch();
    m_groups = new QScrollArea(this);
    m_groups->setObjectName(u"ruleGroups"_s);
    m_groups->setWidget(groupsPage);
    m_groups->setWidgetResizable(true);
    m_groups->setFrameShape(QFrame::NoFrame);
    // The scroll area may shrink to 120 pixels, and the groups then scroll.
    m_groups->setMinimumHeight(120);
    m_groups->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* previewBox = new QGroupBox(u"预览 (规则前 → 规则后)"_s, this);
    m_preview = new QPlainTextEdit(previewBox);
    m_preview->setObjectName(u"preview"_s);
    m_preview->setReadOnly(true);
    m_preview->setMinimumSize(200, 80);
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->addWidget(m_preview);

    m_error = new QLabel(this);
    m_error->setObjectName(u"rulesError"_s);
    m_error->setStyleSheet(u"color: rgb(190,0,0);"_s);
    m_error->setWordWrap(true);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(u"确定"_s);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(u"okButton"_s);
    m_buttons->button(QDialogButtonBox::Cancel)->setText(u"取消"_s);
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(u"cancelButton"_s);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        // The form as it is now, not as the preview last saw it.
        const Result<ListingRules> form = formRules();
        // If the form does not parse, the dialog stays open and shows the fault.
        if (!form) {
            m_error->setText(form.error());
            return;
        }
        m_rules = *form;
        accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_columns = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columns->addWidget(m_groups, 3);
    m_columns->addWidget(previewBox, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_columns, 1);
    layout->addWidget(m_error);
    layout->addWidget(m_buttons);

    // As large as the form wants, within the screen.
    if (const QScreen* shown = screen()) {
        // Nine tenths of the available screen, capped at 1120 by 760.
        const QSize room = shown->availableGeometry().size() * 9 / 10;
        resize(qMin(1120, room.width()), qMin(760, room.height()));
    }

    m_previewTimer->setObjectName(u"previewTimer"_s);
    m_previewTimer->setSingleShot(true);
    // Single-shot and restarted by each edit, so a burst of typing refreshes once, kPreviewDelayMs
    // after the last change.
    m_previewTimer->setInterval(kPreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, &ListingRulesDialog::refresh);

    // fill's change signals start no timer because of m_filling, so the first preview comes from
    // the direct refresh below.
    fill(rules);
    m_note = u"在列表中选中一个宝贝,这里显示它在规则前后的样子."_s;
    refresh();
}

QWidget* ListingRulesDialog::buildPriceGroup()
{
    auto* box = new QGroupBox(u"价格"_s, this);
    m_bands = new QTableWidget(0, BandColumns, box);
    m_bands->setObjectName(u"priceBands"_s);
    m_bands->setHorizontalHeaderLabels({u"从 (含)"_s, u"到 (不含)"_s, u"乘以"_s, u"加上 (元)"_s});
    m_bands->horizontalHeaderItem(From)->setToolTip(u"这个区间的最低价 (元), 等于它的价格在区间内"_s);
    m_bands->horizontalHeaderItem(To)->setToolTip(
        u"下一个区间的起价 (元), 等于它的价格不在区间内; 空=以上"_s);
    m_bands->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Every column shows its longest value ("100000000.00") whole; the groups scroll sideways else.
    m_bands->horizontalHeader()->setMinimumSectionSize(numberWidth(m_bands, kLongestPrice));
    // Four columns at their minimum width, so no column is squeezed below its longest price.
    m_bands->setMinimumWidth(BandColumns * numberWidth(m_bands, kLongestPrice) + 4);
    m_bands->verticalHeader()->setVisible(false);
    m_bands->setMinimumHeight(110);
    // Fires for every cell change, including the setItem calls in addBand, which m_filling
    // silences.
    connect(m_bands, &QTableWidget::itemChanged, this, &ListingRulesDialog::edited);

    auto* add = new QPushButton(u"添加区间"_s, box);
    add->setObjectName(u"addBand"_s);
    connect(add, &QPushButton::clicked, this, [this] {
        // A new band starts where the last one ends.
        const int last = m_bands->rowCount() - 1;
        // After a row from 0 to 100 the new row is 100, empty, 1, 0; with no rows, or after an
        // open top row, its From is empty.
        const QTableWidgetItem* lastTo = last >= 0 ? m_bands->item(last, To) : nullptr;
        addBand(lastTo ? lastTo->text().trimmed() : QString(), {}, u"1"_s, u"0"_s);
        // The cursor moves to the new row's From cell and opens it for editing.
        m_bands->setCurrentCell(m_bands->rowCount() - 1, From);
        m_bands->editItem(m_bands->item(m_bands->rowCount() - 1, From));
    });
    auto* remove = new QPushButton(u"删除区间"_s, box);
    remove->setObjectName(u"removeBand"_s);
    connect(remove, &QPushButton::clicked, this, [this] {
        const int row = m_bands->currentRow();
        if (row >= 0) {
            // removeRow emits no itemChanged, so the refresh is asked for here.
            m_bands->removeRow(row);
            edited();
        }
    });
    m_cents = new QComboBox(box);
    m_cents->setObjectName(u"cents"_s);
    m_cents->addItems({u"不变"_s, u".00 (整元)"_s, u".90"_s, u".99"_s});
    connect(m_cents, &QComboBox::currentIndexChanged, this, &ListingRulesDialog::edited);
    m_minimum = new QLineEdit(box);
    m_minimum->setObjectName(u"minimumPrice"_s);
    fitNumberField(m_minimum, kLongestPrice);
    // textEdited fires on typing only, not on fill's setText; the combos and check boxes also fire
    // during fill and rely on m_filling.
    connect(m_minimum, &QLineEdit::textEdited, this, &ListingRulesDialog::edited);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addSpacing(12);
    buttons->addWidget(new QLabel(u"角分:"_s, box));
    buttons->addWidget(m_cents);
    buttons->addWidget(new QLabel(u"最低价:"_s, box));
    buttons->addWidget(m_minimum);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(m_bands);
    layout->addLayout(buttons);
    return box;
}

QWidget* ListingRulesDialog::buildTitleGroup()
{
    auto* box = new QGroupBox(u"标题"_s, this);
    m_banned = new QLineEdit(box);
    m_banned->setObjectName(u"bannedWords"_s);
    m_banned->setPlaceholderText(u"用逗号分隔,如: 正品, 专柜"_s);
    m_bannedAction = new QComboBox(box);
    m_bannedAction->setObjectName(u"bannedAction"_s);
    m_bannedAction->addItems({u"删除这个词"_s, u"跳过这个宝贝"_s, u"保留并提示"_s});
    m_replacements = new QPlainTextEdit(box);
    m_replacements->setObjectName(u"replacements"_s);
    m_replacements->setPlaceholderText(u"每行一个: 旧款 => 新款"_s);
    m_replacements->setMaximumHeight(60);
    m_prefix = new QLineEdit(box);
    m_prefix->setObjectName(u"titlePrefix"_s);
    m_suffix = new QLineEdit(box);
    m_suffix->setObjectName(u"titleSuffix"_s);
    for (QLineEdit* field : {m_banned, m_prefix, m_suffix})
        connect(field, &QLineEdit::textEdited, this, &ListingRulesDialog::edited);
    connect(m_bannedAction, &QComboBox::currentIndexChanged, this, &ListingRulesDialog::edited);
    // textChanged also fires on setPlainText in fill; m_filling keeps it from starting the timer.
    connect(m_replacements, &QPlainTextEdit::textChanged, this, &ListingRulesDialog::edited);

    auto* layout = new QFormLayout(box);
    auto* banned = new QHBoxLayout;
    banned->addWidget(m_banned, 1);
    banned->addWidget(m_bannedAction);
    layout->addRow(u"违禁词:"_s, banned);
    layout->addRow(u"替换:"_s, m_replacements);
    auto* affixes = new QHBoxLayout;
    affixes->addWidget(m_prefix);
    affixes->addWidget(new QLabel(u"后缀:"_s, box));
    affixes->addWidget(m_suffix);
    layout->addRow(u"前缀:"_s, affixes);
    return box;
}

QWidget* ListingRulesDialog::buildDescriptionGroup()
{
    auto* box = new QGroupBox(u"描述"_s, this);
    m_removeLinks = new QCheckBox(u"去除其他网站的链接"_s, box);
    m_removeLinks->setObjectName(u"removeLinks"_s);
    m_removeContacts = new QCheckBox(u"去除联系方式 (QQ、手机、微信、旺旺)"_s, box);
    m_removeContacts->setObjectName(u"removeContacts"_s);
    connect(m_removeLinks, &QCheckBox::toggled, this, &ListingRulesDialog::edited);
    connect(m_removeContacts, &QCheckBox::toggled, this, &ListingRulesDialog::edited);

    // Takes the member by reference so it is assigned here; the browse button captures the new
    // field, not the member.
    const auto fileRow = [&](QLineEdit*& field, const QString& name) {
        field = new QLineEdit(box);
        field->setObjectName(name);
        field->setPlaceholderText(u"HTML 文件"_s);
        connect(field, &QLineEdit::textEdited, this, &ListingRulesDialog::edited);
        auto* browse = new QToolButton(box);
        browse->setText(u"..."_s);
        connect(browse, &QToolButton::clicked, this, [this, field] { chooseHtmlFile(field); });
        auto* row = new QHBoxLayout;
        row->addWidget(field, 1);
        row->addWidget(browse);
        return row;
    };
    auto* layout = new QFormLayout(box);
    auto* switches = new QHBoxLayout;
    switches->addWidget(m_removeLinks);
    switches->addWidget(m_removeContacts);
    switches->addStretch();
    layout->addRow(switches);
    layout->addRow(u"描述前加:"_s, fileRow(m_headerFile, u"headerFile"_s));
    layout->addRow(u"描述后加:"_s, fileRow(m_footerFile, u"footerFile"_s));
    return box;
}

QWidget* ListingRulesDialog::buildShopGroup()
{
    auto* box = new QGroupBox(u"店铺"_s, this);
    const auto field = [&](QLineEdit*& edit, const QString& name, const QString& hint) {
        edit = new QLineEdit(box);
        edit->setObjectName(name);
        edit->setPlaceholderText(hint);
        connect(edit, &QLineEdit::textEdited, this, &ListingRulesDialog::edited);
        return edit;
    };
    auto* layout = new QFormLayout(box);
    layout->addRow(u"运费模板ID:"_s, field(m_postageId, u"postageId"_s, u"不填为 0"_s));
    auto* place = new QHBoxLayout;
    place->addWidget(field(m_state, u"state"_s, u"不填用原宝贝的"_s));
    place->addWidget(new QLabel(u"城市:"_s, box));
    place->addWidget(field(m_city, u"city"_s, u"不填用原宝贝的"_s));
    layout->addRow(u"省:"_s, place);
    // Sized for an eighteen-digit template ID and, below, a seven-digit quantity.
    fitNumberField(m_postageId, u"999999999999999999"_s);
    // Created here but placed in its own row below, with a note beside it.
    field(m_quantity, u"quantity"_s, u"不填用原宝贝的"_s);
    fitNumberField(m_quantity, u"1000000"_s);
    m_quantity->setToolTip(u"每个SKU都用这个数量, 宝贝数量是它们的和; 没有SKU的宝贝用它作宝贝数量"_s);
    auto* quantity = new QHBoxLayout;
    quantity->addWidget(m_quantity, 1);
    quantity->addWidget(new QLabel(u"(没有SKU的宝贝: 宝贝数量)"_s, box));
    layout->addRow(u"每个SKU的数量:"_s, quantity);
    auto* outerId = new QHBoxLayout;
    outerId->addWidget(field(m_outerIdPrefix, u"outerIdPrefix"_s, u"如 QM-"_s), 1);
    m_outerIdBase = new QComboBox(box);
    m_outerIdBase->setObjectName(u"outerIdBase"_s);
    m_outerIdBase->addItems({u"前缀 + 数字ID"_s, u"前缀 + 原商家编码"_s});
    m_outerIdBase->setToolTip(
        u"前缀后面接宝贝的数字ID, 或它原来的商家编码 (没有时用数字ID); 合计不超过淘宝的%1字节"_s.arg(
            kTaobaoLimits.maxOuterIdBytes));
    connect(m_outerIdBase, &QComboBox::currentIndexChanged, this, &ListingRulesDialog::edited);
    outerId->addWidget(m_outerIdBase);
    layout->addRow(u"商家编码前缀:"_s, outerId);
    return box;
}

void ListingRulesDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeColumns();
}

void ListingRulesDialog::placeColumns()
{
    // Side by side while the groups keep their width beside a readable preview.
    constexpr int kPreviewWidth = 300;
    // Side by side needs the groups' minimum width, a vertical scroll bar and 300 pixels for the
    // preview, plus 40: with groups at 700 and a 15-pixel bar, the dialog must be at least 1055
    // wide.
    const int groupsWidth = m_groups->widget()->minimumSizeHint().width() +
                            m_groups->verticalScrollBar()->sizeHint().width() + kPreviewWidth;
    const auto direction = width() >= groupsWidth + 40 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Only a change of direction resets the layout and the preview's stretch, so a plain resize
    // leaves them alone.
    if (m_columns->direction() != direction) {
        m_columns->setDirection(direction);
        // Below the groups the preview takes the smaller share: the form is what is edited.
        m_columns->setStretch(1, direction == QBoxLayout::LeftToRight ? 2 : 1);
    }
}

void ListingRulesDialog::addBand(const QString& from, const QString& to, const QString& multiplier,
                                 const QString& amount)
{
    // m_filling is saved and restored rather than cleared, so bands added by fill stay silent. The
    // single edited() call below starts the timer only for a band the user added.
    const bool filling = m_filling;
    m_filling = true;
    const int row = m_bands->rowCount();
    m_bands->insertRow(row);
    const QString values[BandColumns] = {from, to, multiplier, amount};
    for (int column = 0; column < BandColumns; ++column)
        m_bands->setItem(row, column, new QTableWidgetItem(values[column]));
    m_filling = filling;
    edited();
}

void ListingRulesDialog::fill(const ListingRules& rules)
{
    m_filling = true;
    // Band values are written in whole-yuan form and the multiplier without needless decimals, as
    // a user would type them.
    for (const PriceBand& band : rules.price.bands) {
        const QString amount = yuanText(band.amount);
        addBand(yuanText(band.from), band.to ? yuanText(*band.to) : QString(),
                multiplierText(band.multiplier), amount);
    }
    // The combo index is the enum's value; kCentsModes and kBannedActions map it back in
    // formRules.
    m_cents->setCurrentIndex(int(rules.price.cents));
    m_minimum->setText(rules.price.minimum.toString());
    m_banned->setText(rules.title.banned.join(u", "_s));
    m_bannedAction->setCurrentIndex(int(rules.title.bannedAction));
    QStringList replacements;
    // One "find => replaceWith" line per pair, which formRules passes on as replace lines.
    for (const Replacement& r : rules.title.replacements)
        replacements.append(r.find + u" => "_s + r.replaceWith);
    m_replacements->setPlainText(replacements.join(u'\n'));
    m_prefix->setText(rules.title.prefix);
    m_suffix->setText(rules.title.suffix);
    m_removeLinks->setChecked(rules.description.removeLinks);
    m_removeContacts->setChecked(rules.description.removeContacts);
    m_headerFile->setText(rules.description.headerFile);
    m_footerFile->setText(rules.description.footerFile);
    m_postageId->setText(rules.shop.postageId);
    m_state->setText(rules.shop.state);
    m_city->setText(rules.shop.city);
    // A missing quantity shows as an empty field, which formRules writes as "quantity =".
    m_quantity->setText(rules.shop.quantity ? QString::number(*rules.shop.quantity) : QString());
    m_outerIdPrefix->setText(rules.shop.outerIdPrefix);
    m_outerIdBase->setCurrentIndex(rules.shop.outerIdBase == OuterIdBase::OuterId ? 1 : 0);
    m_filling = false;
}

Result<ListingRules> ListingRulesDialog::formRules() const
{
    FormText form;
    form.add(u"[price]"_s);
    for (int row = 0; row < m_bands->rowCount(); ++row) {
        const auto cell = [&](int column) {
            const QTableWidgetItem* item = m_bands->item(row, column);
            return item ? item->text().trimmed() : QString();
        };
        // A row with neither From nor To is skipped, whatever its other cells hold.
        if (cell(From).isEmpty() && cell(To).isEmpty())
            continue; // a row not filled in yet
        // An empty multiplier means 1 and an empty amount means 0, and an unsigned amount gets a
        // plus: From 0, To 100, multiplier 1.5, amount 5 become "0-100 = *1.5 +5"; an empty To
        // gives a line like "100- = *2 +0".
        QString multiplier = cell(Multiplier);
        if (multiplier.isEmpty())
            multiplier = u"1"_s;
        QString amount = cell(Amount);
        if (amount.isEmpty())
            amount = u"0"_s;
        if (!amount.startsWith(u'+') && !amount.startsWith(u'-'))
            amount.prepend(u'+');
        form.add(cell(From) + u'-' + cell(To) + u" = *"_s + multiplier + u' ' + amount,
                 u"价格区间第 %1 行"_s.arg(row + 1));
    }
    // qBound keeps a combo with no selection (index -1) from indexing outside the table.
    form.add(u"cents = "_s + kCentsModes[qBound(0, m_cents->currentIndex(), 3)]);
    // An empty minimum is written as 0.01.
    form.set(u"minimum"_s, m_minimum->text().isEmpty() ? u"0.01"_s : m_minimum->text(), u"最低价"_s);
    form.add(u"[title]"_s);
    form.set(u"banned"_s, m_banned->text(), u"违禁词"_s);
    form.add(u"banned_action = "_s + kBannedActions[qBound(0, m_bannedAction->currentIndex(), 2)]);
    // Blank lines are skipped but still counted, so "替换第 N 行" is the line number shown in the box.
    const QStringList replacements = m_replacements->toPlainText().split(u'\n');
    for (qsizetype i = 0; i < replacements.size(); ++i) {
        if (!replacements[i].trimmed().isEmpty())
            form.set(u"replace"_s, replacements[i], u"替换第 %1 行"_s.arg(i + 1));
    }
    // The prefix and suffix keep a blank at their ends as typed.
    form.setAffix(u"prefix"_s, m_prefix->text(), u"前缀"_s);
    form.setAffix(u"suffix"_s, m_suffix->text(), u"后缀"_s);
    form.add(u"[description]"_s);
    form.add(u"remove_links = "_s + (m_removeLinks->isChecked() ? u"yes"_s : u"no"_s));
    form.add(u"remove_contacts = "_s + (m_removeContacts->isChecked() ? u"yes"_s : u"no"_s));
    form.set(u"header_file"_s, m_headerFile->text(), u"描述前加"_s);
    form.set(u"footer_file"_s, m_footerFile->text(), u"描述后加"_s);
    form.add(u"[shop]"_s);
    form.set(u"postage_id"_s, m_postageId->text(), u"运费模板ID"_s);
    form.set(u"state"_s, m_state->text(), u"省"_s);
    form.set(u"city"_s, m_city->text(), u"城市"_s);
    form.set(u"quantity"_s, m_quantity->text(), u"每个SKU的数量"_s);
    form.set(u"outer_id_prefix"_s, m_outerIdPrefix->text(), u"商家编码前缀"_s);
    form.add(u"outer_id_base = "_s + (m_outerIdBase->currentIndex() == 1 ? u"outer_id"_s : u"num_iid"_s));

    // Header and footer files are loaded through readHtml while parsing.
    Result<ListingRules> rules =
        parseListingRules(form.lines.join(u'\n'), [this](const QString& name) { return readHtml(name); });
    if (rules)
        return rules;
    // "铺货规则第 N 行: why" names a line of the text above: tell it by the field.
    static const QRegularExpression numbered(u"^铺货规则第 (\\d+) 行: (.*)$"_s,
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = numbered.match(rules.error());
    if (!m.hasMatch())
        return rules;
    const QString name = form.names.value(m.captured(1).toInt() - 1);
    // An unnamed line keeps the generic 铺货规则 prefix, without its number.
    if (name.isEmpty())
        return Failure{u"铺货规则: "_s + m.captured(2)};
    // The reason may start with the file's key ("minimum 应是 …"): the field's name stands for it.
    QString why = m.captured(2);
    // Only a lowercase key, possibly with underscores, followed by a blank at the very start of
    // the reason is removed.
    static const QRegularExpression key(u"^[a-z_]+ "_s);
    why.remove(key);
    return Failure{name + u": "_s + why};
}

Result<QString> ListingRulesDialog::readHtml(const QString& name) const
{
    // The stored rules carry their header and footer: their files may have moved since.
    if (name == m_original.description.headerFile && !m_original.description.header.isEmpty())
        return m_original.description.header;
    if (name == m_original.description.footerFile && !m_original.description.footer.isEmpty())
        return m_original.description.footer;
    // Any other name is resolved against the home folder; an absolute path passes through
    // absoluteFilePath as it is. The protected files are passed along.
    return readDescriptionFile(QDir::home().absoluteFilePath(name), m_protectedFiles);
}

void ListingRulesDialog::chooseHtmlFile(QLineEdit* field)
{
    const std::optional<QString> file =
        chooseOpenFile(this, u"选择 HTML 文件"_s, u"HTML 文件 (*.html *.htm *.txt)"_s, field->text());
    if (!file)
        return;
    // setText emits no textEdited, so edited() is called here to refresh.
    field->setText(*file);
    edited();
}

void ListingRulesDialog::setPreviewItem(const Item& item)
{
    m_item = item;
    refresh();
}

void ListingRulesDialog::setClearLinks(bool clearLinks)
{
    m_clearLinks = clearLinks;
    refresh();
}

void ListingRulesDialog::setPreviewNote(const QString& note)
{
    // Dropping the item makes refresh show the note instead of a preview.
    m_item.reset();
    m_note = note;
    refresh();
}

void ListingRulesDialog::edited()
{
    // While fill or addBand is writing the widgets, changes start no refresh.
    if (!m_filling)
        m_previewTimer->start();
}

void ListingRulesDialog::refresh()
{
    // Stopped so that a refresh called directly is not repeated by a pending timeout.
    m_previewTimer->stop();
    const Result<ListingRules> form = formRules();
    // A fault in red; rules that work but cost the title room, in brown.
    m_error->setText(form ? listingRulesWarnings(*form).join(u'\n') : form.error());
    m_error->setStyleSheet(form ? u"color: rgb(150,90,0);"_s : u"color: rgb(190,0,0);"_s);
    // OK is enabled only for a form that parses; m_rules keeps the last form that did.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(form.ok());
    if (form)
        m_rules = *form;
    // Without an item the note is shown; with an item and a form that fails, the last preview
    // stays as it was.
    if (!m_item) {
        m_preview->setPlainText(m_note);
    } else if (form) {
        // setPlainText scrolls to the top, so the position is read before and restored after.
        const int scroll = m_preview->verticalScrollBar() ? m_preview->verticalScrollBar()->value() : 0;
        m_preview->setPlainText(previewText(previewListingRules(m_rules, *m_item, m_clearLinks)));
        if (m_preview->verticalScrollBar())
            m_preview->verticalScrollBar()->setValue(scroll);
    }
    // Emitted on every refresh, whatever was shown.
    emit previewUpdated();
}

} // namespace qm
