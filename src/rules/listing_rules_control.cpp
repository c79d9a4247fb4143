/*
 * Ties the listing rules to the main window: a label and check box for the option bar, the rules
 * each run uses, and the modal rules dialog. showState works out the box and the label from two
 * flags: m_stored (non-empty rules are stored) and m_wanted (the user's tick). runRules and
 * openDialog read the rules from the store afresh each time. m_dialog points at the dialog only
 * while openDialog runs, so preview replies that arrive later are dropped. Fetched items are
 * cached by numIid.
 */
#include "listing_rules_control.h"

#include "item/relay_reply.h"
#include "rules/listing_rules_dialog.h"
#include "rules/listing_rules_store.h"
#include "store/store.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace qm {

ListingRulesControl::ListingRulesControl(Database* db, Prompter* prompter, Fetch fetch, QWidget* window)
    : QObject(window)
    , m_db(db)
    , m_prompter(prompter)
    , m_fetch(std::move(fetch))
    , m_window(window)
    , m_switch(new QWidget(window))
    , m_state(new QLabel(m_switch))
    , m_use(new QCheckBox(u"使用铺货规则"_s, m_switch))
{
    m_switch->setObjectName(u"listingRulesSwitch"_s);
    m_state->setObjectName(u"listingRulesState"_s);
    m_use->setObjectName(u"useListingRules"_s);
    m_use->setToolTip(u"不勾选时下载不用铺货规则,保存的规则不变"_s);
    auto* layout = new QHBoxLayout(m_switch);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_state);
    layout->addWidget(m_use);
    // Only a click while rules are stored changes m_wanted, so the choice outlives the rules being
    // removed and added again.
    connect(m_use, &QCheckBox::toggled, this, [this](bool on) {
        if (m_stored)
            m_wanted = on;
        showState();
    });
    const Result<ListingRules> stored = loadListingRules(*m_db);
    m_stored = stored && !stored->isEmpty();
    showState();
}

void ListingRulesControl::showState()
{
    // Without rules there is nothing to use: the box is not shown ticked, and
    // it comes back as the shop keeper left it once rules exist.
    if (m_use->isChecked() != (m_stored && m_wanted)) {
        // Blocked so that setting the box here does not re-enter the toggled handler.
        const QSignalBlocker quiet(m_use);
        m_use->setChecked(m_stored && m_wanted);
    }
    m_use->setEnabled(m_stored);
    if (!m_stored)
        m_state->setText(u"规则: 未设置"_s);
    else
        m_state->setText(m_wanted ? u"规则: 开"_s : u"规则: 关"_s);
}

ListingRules ListingRulesControl::runRules()
{
    // Only m_wanted is checked, and the rules are read afresh, so rules saved since the switch was
    // last shown are used.
    if (!m_wanted)
        return {};
    Result<ListingRules> stored = loadListingRules(*m_db);
    // If the store fails to load, the user is warned and the run goes on without rules.
    if (!stored) {
        m_prompter->showMessage(u"提示"_s, stored.error() + u"\r\n这次下载不用铺货规则."_s,
                                Prompter::Icon::Warning);
        return {};
    }
    return *stored;
}

void ListingRulesControl::openDialog(const QString& numIid, bool clearLinks)
{
    Result<ListingRules> stored = loadListingRules(*m_db);
    if (!stored) {
        m_prompter->showMessage(u"提示"_s, stored.error(), Prompter::Icon::Error);
        return;
    }
    ListingRulesDialog dialog(*stored, m_window);
    // The store's own file joins the protected files given to the dialog.
    QStringList protectedFiles = m_protectedFiles;
    if (const QString folder = dataFolderOf(*m_db); !folder.isEmpty())
        protectedFiles.append(storePath(folder));
    dialog.setProtectedFiles(protectedFiles);
    // Set before the preview is chosen, because fetchPreview reaches the dialog through m_dialog.
    m_dialog = &dialog;
    dialog.setClearLinks(clearLinks);
    if (numIid.isEmpty())
        dialog.setPreviewNote(u"在列表中选中一个宝贝,这里显示它在规则前后的样子."_s);
    else if (const Item* kept = m_items.object(numIid))
        dialog.setPreviewItem(*kept);
    else
        fetchPreview(numIid);
    emit dialogOpened(&dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    m_dialog = nullptr;
    if (!accepted)
        return;
    if (const Result<> saved = storeListingRules(*m_db, dialog.rules()); !saved) {
        m_prompter->showMessage(u"提示"_s, saved.error(), Prompter::Icon::Error);
        return;
    }
    // Saving empty rules turns the switch to 未设置; m_wanted stays as it was.
    m_stored = !dialog.rules().isEmpty();
    showState();
}

// The item arrives while the dialog is open; the dialog is never held up by it.
void ListingRulesControl::fetchPreview(const QString& numIid)
{
    m_dialog->setPreviewNote(u"正在读取宝贝 %1 ..."_s.arg(numIid));
    // A child of the dialog, which is a stack object, so it is deleted when openDialog returns
    // even if no reply came.
    auto* requester =
        new ItemRequester(m_fetch.endpoint(), m_fetch.credentials, m_fetch.programVersion, m_dialog);
    connect(requester, &ItemRequester::replied, this, [this, numIid](const Item& item) {
        if (!m_dialog)
            return;
        // The cache owns the copy and drops the least recently used items beyond kKeptItems.
        m_items.insert(numIid, new Item(item));
        m_dialog->setPreviewItem(item);
    });
    connect(requester, &ItemRequester::failed, this, [this](const RelayFailure& failure) {
        if (m_dialog)
            m_dialog->setPreviewNote(failure.message);
    });
    requester->requestItem(numIid);
}

} // namespace qm
