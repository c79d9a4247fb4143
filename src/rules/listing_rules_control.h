#pragma once

// The listing rules in the main window: the "铺货规则" dialog with its
// preview of one list line, and the switch of the option bar ("规则: 开" /
// "规则: 关") that leaves the rules out of the next runs without losing them.

#include "base/prompter.h"
#include "item/item.h"
#include "item/item_request.h"
#include "rules/listing_rules.h"
#include "rules/listing_rules_dialog.h"

#include <QCache>
#include <QObject>
#include <QPointer>

#include <functional>

class QCheckBox;
class QLabel;
class QWidget;

namespace qm {

class Database;

class ListingRulesControl : public QObject
{
    Q_OBJECT
public:
    // How the preview fetches its item: the relay, the account, the program version.
    struct Fetch
    {
        std::function<ItemRequester::Endpoint()> endpoint;
        ItemCredentials credentials;
        QString programVersion;
    };

    ListingRulesControl(Database* db, Prompter* prompter, Fetch fetch, QWidget* window);

    // "规则: 开" / "规则: 关" and the check box, for the option bar.
    QWidget* switchWidget() const { return m_switch; }

    // The rules a run starting now uses: the stored ones while the switch is
    // on, none while it is off.
    ListingRules runRules();

    // Opens the dialog on the stored rules; the preview shows the item of the
    // line (fetched once, then kept), or says that no line is selected. OK
    // stores the rules, Cancel leaves them. clearLinks: the record's option
    // that turns the description's links into spans, for the preview.
    void openDialog(const QString& numIid, bool clearLinks);

    // An item the download has fetched: the preview of its line uses it
    // instead of fetching it again.
    void rememberItem(const Item& item) { m_items.insert(item.numIid, new Item(item)); }

    // Files the dialog never reads as a header or footer besides the
    // database (the settings file).
    void setProtectedFiles(const QStringList& files) { m_protectedFiles = files; }

    // The open dialog, if any.
    ListingRulesDialog* dialog() const { return m_dialog; }

signals:
    // The dialog is open (it is modal: this comes from inside openDialog).
    void dialogOpened(qm::ListingRulesDialog* dialog);

private:
    void showState();
    void fetchPreview(const QString& numIid);

    static constexpr qsizetype kKeptItems = 64;

    Database* m_db;
    Prompter* m_prompter;
    Fetch m_fetch;
    QWidget* m_window;
    QStringList m_protectedFiles;
    QWidget* m_switch;
    QLabel* m_state;
    QCheckBox* m_use;
    bool m_stored = false; // stored rules exist
    bool m_wanted = true;  // the shop keeper's choice for the runs
    // The latest items fetched, by numiid: a long run keeps only the last ones.
    QCache<QString, Item> m_items{kKeptItems};
    QPointer<ListingRulesDialog> m_dialog;
};

} // namespace qm
