#pragma once

// "铺货规则": the shop keeper's listing rules in four groups (prices, title,
// description, shop values) and, beside them, one item before and after the
// rules, updated shortly after every edit. OK keeps the rules the form
// shows; a form with an error cannot be taken.

#include "core/result.h"
#include "item/item.h"
#include "rules/listing_rules.h"

#include <QDialog>

#include <optional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QTableWidget;
class QTimer;

namespace qm {

class ListingRulesDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ListingRulesDialog(const ListingRules& rules, QWidget* parent = nullptr);

    // The item the preview shows; without one the preview says what it waits for.
    void setPreviewItem(const Item& item);
    // Whether the record turns the description's links into spans
    // ("自动去除原宝贝描述超链接"), so that the preview shows it so.
    void setClearLinks(bool clearLinks);
    // A note in place of the preview: the item is being fetched, or why it is not there.
    void setPreviewNote(const QString& note);

    // The rules as the form holds them, or what is wrong with the form.
    Result<ListingRules> formRules() const;
    // The rules of the last form without an error.
    const ListingRules& rules() const { return m_rules; }

    // Files never read as a header or footer (the settings file, the database).
    void setProtectedFiles(const QStringList& files) { m_protectedFiles = files; }

    // How long after an edit the preview follows.
    static constexpr int kPreviewDelayMs = 40;

signals:
    // The preview shows the form as it is now.
    void previewUpdated();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeColumns();
    QWidget* buildPriceGroup();
    QWidget* buildTitleGroup();
    QWidget* buildDescriptionGroup();
    QWidget* buildShopGroup();
    void fill(const ListingRules& rules);
    void addBand(const QString& from, const QString& to, const QString& multiplier, const QString& amount);
    void edited();
    void refresh();
    void chooseHtmlFile(QLineEdit* field);
    Result<QString> readHtml(const QString& name) const;

    ListingRules m_original; // the header and footer HTML of the stored rules stand for their files
    QStringList m_protectedFiles;
    ListingRules m_rules;
    std::optional<Item> m_item;
    bool m_clearLinks = true;
    QString m_note;
    bool m_filling = false;

    QTableWidget* m_bands;
    QComboBox* m_cents;
    QLineEdit* m_minimum;
    QLineEdit* m_banned;
    QComboBox* m_bannedAction;
    QPlainTextEdit* m_replacements;
    QLineEdit* m_prefix;
    QLineEdit* m_suffix;
    QCheckBox* m_removeLinks;
    QCheckBox* m_removeContacts;
    QLineEdit* m_headerFile;
    QLineEdit* m_footerFile;
    QLineEdit* m_postageId;
    QLineEdit* m_state;
    QLineEdit* m_city;
    QLineEdit* m_quantity;
    QLineEdit* m_outerIdPrefix;
    QComboBox* m_outerIdBase;
    QScrollArea* m_groups;
    QBoxLayout* m_columns;
    QPlainTextEdit* m_preview;
    QLabel* m_error;
    QDialogButtonBox* m_buttons;
    QTimer* m_previewTimer;
};

} // namespace qm
