/*
 * Makes Qt's built-in texts Chinese from two sources: a hard-coded table inside a QTranslator
 * subclass, and Qt's own qtbase translation file loaded from a folder. The table's translator is
 * installed first and the file's translator last, so the file is consulted before the table. The
 * default locale is switched to zh_CN along the way. The function returns false when there is no
 * application object, in which case nothing is installed. It also returns false when the qtbase
 * file is missing, but the table and the locale then stay in effect.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Chinese texts for the pieces of Qt a user meets first, by context and
// source text; used only where Qt's translation files are missing.
class FallbackTranslator : public QTranslator
{
public:
    // The application passed as parent owns this translator, so nobody deletes it by hand; the
    // constructor fills the hash once from the table below.
    explicit FallbackTranslator(QObject* parent)
        : QTranslator(parent)
    {
        // A context and source pair listed twice would keep only its last text, because
        // QHash::insert replaces the value.
        const struct
        {
            const char* context;
            const char* source;
            QString text;
        } table[] = {
            {"QPlatformTheme", "OK", u"确定"_s},
            {"QPlatformTheme", "Save", u"保存"_s},
            {"QPlatformTheme", "Save All", u"全部保存"_s},
            {"QPlatformTheme", "Open", u"打开"_s},
            {"QPlatformTheme", "&Yes", u"是(&Y)"_s},
            {"QPlatformTheme", "Yes to &All", u"全部是(&A)"_s},
            {"QPlatformTheme", "&No", u"否(&N)"_s},
            {"QPlatformTheme", "N&o to All", u"全部否(&O)"_s},
            {"QPlatformTheme", "Abort", u"中止"_s},
            {"QPlatformTheme", "Retry", u"重试"_s},
            {"QPlatformTheme", "Ignore", u"忽略"_s},
            {"QPlatformTheme", "Close", u"关闭"_s},
            {"QPlatformTheme", "Cancel", u"取消"_s},
            {"QPlatformTheme", "Discard", u"放弃"_s},
            {"QPlatformTheme", "Help", u"帮助"_s},
            {"QPlatformTheme", "Apply", u"应用"_s},
            {"QPlatformTheme", "Reset", u"重置"_s},
            {"QPlatformTheme", "Restore Defaults", u"恢复默认"_s},
            {"QMessageBox", "Show Details...", u"显示详细信息..."_s},
            {"QMessageBox", "Hide Details...", u"隐藏详细信息..."_s},
            {"QFileDialog", "Look in:", u"查找范围:"_s},
            {"QFileDialog", "File &name:", u"文件名(&N):"_s},
            {"QFileDialog", "Files of type:", u"文件类型:"_s},
            {"QFileDialog", "&Open", u"打开(&O)"_s},
            {"QFileDialog", "&Save", u"保存(&S)"_s},
            {"QFileDialog", "&Choose", u"选择(&C)"_s},
            {"QFileDialog", "Open", u"打开"_s},
            {"QFileDialog", "Save As", u"另存为"_s},
            {"QFileDialog", "Back", u"后退"_s},
            {"QFileDialog", "Forward", u"前进"_s},
            {"QFileDialog", "Parent Directory", u"上一级目录"_s},
            {"QFileDialog", "Create New Folder", u"新建文件夹"_s},
            {"QFileDialog", "New Folder", u"新建文件夹"_s},
            {"QFileDialog", "List View", u"列表视图"_s},
            {"QFileDialog", "Detail View", u"详细视图"_s},
            {"QFileDialog", "&Rename", u"重命名(&R)"_s},
            {"QFileDialog", "&Delete", u"删除(&D)"_s},
            {"QFileDialog", "Show &hidden files", u"显示隐藏文件(&H)"_s},
            {"QFileDialog", "&New Folder", u"新建文件夹(&N)"_s},
            {"QFileDialog", "All Files (*)", u"所有文件 (*)"_s},
            {"QFileDialog", "Directories", u"目录"_s},
            {"QFileDialog", "Directory:", u"目录:"_s},
            {"QFileDialog", "%1 already exists.\nDo you want to replace it?",
             u"%1 已经存在。\n要替换它吗?"_s},
            // The file dialog's "类型" of a folder and a drive (not in Qt's own file).
            {"QAbstractFileIconProvider", "Folder", u"文件夹"_s},
            {"QAbstractFileIconProvider", "Drive", u"驱动器"_s},
            {"QAbstractFileIconProvider", "File", u"文件"_s},
            {"QFileSystemModel", "Name", u"名称"_s},
            {"QFileSystemModel", "Size", u"大小"_s},
            {"QFileSystemModel", "Type", u"类型"_s},
            {"QFileSystemModel", "Date Modified", u"修改日期"_s},
            {"QFileSystemModel", "My Computer", u"我的计算机"_s},
            {"QFileSystemModel", "Computer", u"计算机"_s},
            {"QWidgetTextControl", "&Undo", u"撤销(&U)"_s},
            {"QWidgetTextControl", "&Redo", u"恢复(&R)"_s},
            {"QWidgetTextControl", "Cu&t", u"剪切(&T)"_s},
            {"QWidgetTextControl", "&Copy", u"复制(&C)"_s},
            {"QWidgetTextControl", "&Paste", u"粘贴(&P)"_s},
            {"QWidgetTextControl", "Delete", u"删除"_s},
            {"QWidgetTextControl", "Select All", u"全选"_s},
            {"QLineEdit", "&Undo", u"撤销(&U)"_s},
            {"QLineEdit", "&Redo", u"恢复(&R)"_s},
            {"QLineEdit", "Cu&t", u"剪切(&T)"_s},
            {"QLineEdit", "&Copy", u"复制(&C)"_s},
            {"QLineEdit", "&Paste", u"粘贴(&P)"_s},
            {"QLineEdit", "Delete", u"删除"_s},
            {"QLineEdit", "Select All", u"全选"_s},
        };
        // Each entry is keyed by its context and source text joined, so the same English text can
        // have different Chinese texts in different contexts, such as "Open" under QPlatformTheme
        // and under QFileDialog.
        for (const auto& entry : table)
            m_texts.insert(key(entry.context, entry.source), entry.text);
    }

    // Disambiguation and plural count are ignored, so every variant of a source text gets the same
    // entry. An empty QString means no translation here, and Qt then asks the next translator or
    // keeps the source text.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!context || !sourceText)
            return {};
        return m_texts.value(key(context, sourceText));
    }

    // A QTranslator that never loaded a file would report itself empty; this one holds its texts
    // in the hash, so it reports false.
    bool isEmpty() const override { return false; }

private:
    // The 0x04 byte between the two parts keeps pairs apart that would concatenate alike, for
    // example ("ab", "c") and ("a", "bc").
    static QByteArray key(const char* context, const char* source)
    {
        return QByteArray(context) + '\x04' + QByteArray(source);
    }

    QHash<QByteArray, QString> m_texts;
};

} // namespace

bool installChineseTranslations(const QString& folder)
{
    // Without an application object there is no owner for the translators, so the function returns
    // before any translator is installed or the locale is changed.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Translators asked last are installed first: Qt's own files, when
    // present, take precedence over the table.
    QCoreApplication::installTranslator(new FallbackTranslator(app));
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    // Numbers, sizes and dates (the file dialogs' columns among them) in the
    // Chinese form, whatever the machine's own locale is.
    QLocale::setDefault(chinese);
    auto* qtbase = new QTranslator(app);
    // Looks in where for a file such as qtbase_zh_CN.qm (Qt also tries shorter forms of the locale
    // name). On failure only this translator is dropped: the table and the default locale set
    // above stay.
    if (!qtbase->load(chinese, u"qtbase"_s, u"_"_s, where)) {
        delete qtbase;
        return false;
    }
    QCoreApplication::installTranslator(qtbase);
    return true;
}

} // namespace qm
