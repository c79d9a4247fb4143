/*
 * Provides the save and open file choosers. On Windows both go through runSystemDialog, which
 * turns the start path into an initial folder and file name, the Qt filter into
 * systemDialogFilter's form, and calls the common dialog. Elsewhere a QFileDialog is set up and
 * run through runFileDialog, which swaps in a proxy model for the date column. systemDialogFilter
 * is built on every platform.
 */
#include "file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QRegularExpression>
#include <QTreeView>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>

#include <commdlg.h>
#endif

#include <string>

using namespace Qt::StringLiterals;

namespace qm {

// Example: "数据包 (*.csv *.txt);;全部 (*.*)" gives L"数据包 (*.csv *.txt)\0*.csv;*.txt\0全部
// (*.*)\0*.*\0\0". The shown name keeps its parentheses; an entry without a final pattern list
// gets "*.*". An empty filter yields a single nul.
std::wstring systemDialogFilter(const QString& filter)
{
    // The greedy first group means only the last parenthesised group at the end of an entry is
    // taken as the pattern list.
    static const QRegularExpression entry(uR"(^(.*)\(([^()]*)\)\s*$)"_s);
    std::wstring out;
    for (const QString& part : filter.split(u";;"_s, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = entry.match(part);
        const QString name = part.trimmed();
        const QString patterns =
            match.hasMatch() ? match.captured(2).split(u' ', Qt::SkipEmptyParts).join(u';') : u"*.*"_s;
        out += name.toStdWString();
        out += L'\0';
        out += patterns.toStdWString();
        out += L'\0';
    }
    out += L'\0';
    return out;
}

#ifdef Q_OS_WIN

namespace {

std::optional<QString> runSystemDialog(QWidget* owner, const QString& title, const QString& defaultSuffix,
                                       const QString& filter, const QString& start, bool save)
{
    const QFileInfo startInfo(start);
    // Three cases: a folder gives an initial folder and no name; an absolute file gives its folder
    // and name; a relative path gives only its file name, so "out/a.csv" starts with "a.csv" in
    // the dialog's own folder.
    const bool startIsFolder = !start.isEmpty() && startInfo.isDir();
    const QString folder = startIsFolder            ? startInfo.absoluteFilePath()
                           : startInfo.isAbsolute() ? startInfo.absolutePath()
                                                    : QString();
    const QString name = startIsFolder ? QString() : startInfo.fileName();

    // Room for a long path; the dialog writes the chosen file into it.
    std::wstring file(32768, L'\0');
    const std::wstring given = QDir::toNativeSeparators(name).toStdWString();
    // At most size - 1 characters are copied, so the buffer always keeps a terminating nul for the
    // dialog to read the proposed name.
    given.copy(file.data(), std::min(given.size(), file.size() - 1));
    const std::wstring initialDir = QDir::toNativeSeparators(folder).toStdWString();
    const std::wstring caption = title.toStdWString();
    const std::wstring suffix = defaultSuffix.toStdWString();
    const std::wstring filters = systemDialogFilter(filter);

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    // A window of Qt's offscreen platform has no system window behind it.
    const bool systemWindows = QGuiApplication::platformName() == u"windows"_s;
    // The owner's top-level window makes the dialog modal to it; with no owner, or a non-Windows
    // platform plugin, there is no owner.
    dialog.hwndOwner = owner && systemWindows ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    dialog.lpstrTitle = caption.c_str();
    dialog.lpstrDefExt = suffix.empty() ? nullptr : suffix.c_str();
    // OFN_NOCHANGEDIR keeps the process's working folder unchanged after browsing; saving asks
    // before replacing a file, opening insists that the file exists.
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    // Both calls return zero on cancel as well as on failure, and both are reported as no choice.
    const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (!chosen)
        return std::nullopt;
    // The buffer is read only up to its first nul, giving the single chosen path with forward
    // slashes.
    return QDir::fromNativeSeparators(QString::fromWCharArray(file.c_str()));
}

} // namespace

std::optional<QString> chooseSaveFile(QWidget* owner, const QString& title, const QString& defaultSuffix,
                                      const QString& filter, const QString& proposed)
{
    return runSystemDialog(owner, title, defaultSuffix, filter, proposed, true);
}

std::optional<QString> chooseOpenFile(QWidget* owner, const QString& title, const QString& filter,
                                      const QString& start)
{
    return runSystemDialog(owner, title, {}, filter, start, false);
}

#else

namespace {

// Qt's file dialog writes its dates in the machine's locale (English on many
// a Linux machine); this one writes them as the program does, in Chinese.
class ChineseDatesModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the display text of the date column is replaced, read from the source model's
    // last-modified time; every other column and role passes through unchanged.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    static constexpr int kDateColumn = 3; // QFileSystemModel's "Date Modified"
};

// The system's own dialog where the desktop has one; Qt's otherwise, in Chinese.
std::optional<QString> runFileDialog(QFileDialog& dialog)
{
    // The dialog owns the proxy; if a native dialog is used instead of Qt's widgets, the proxy and
    // the header change below have nothing to act on.
    dialog.setProxyModel(new ChineseDatesModel(&dialog));
    // The date shows whole ("2026/12/17 00:31"), not cut short.
    if (auto* details = dialog.findChild<QTreeView*>(u"treeView"_s))
        details->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // An accepted dialog with no selected file is still treated as a cancel, so the first entry
    // always exists when it is read.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> chooseSaveFile(QWidget* owner, const QString& title, const QString& defaultSuffix,
                                      const QString& filter, const QString& proposed)
{
    const QFileInfo proposedFile(proposed);
    // A relative proposal gets no start folder and is handed whole to selectFile, so its folder
    // part is resolved by the dialog.
    const QString folder = proposedFile.isAbsolute() ? proposedFile.absolutePath() : QString();
    QFileDialog dialog(owner, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.selectFile(proposedFile.isAbsolute() ? proposedFile.fileName() : proposed);
    return runFileDialog(dialog);
}

std::optional<QString> chooseOpenFile(QWidget* owner, const QString& title, const QString& filter,
                                      const QString& start)
{
    const QFileInfo startInfo(start);
    const bool startIsFolder = !start.isEmpty() && startInfo.isDir();
    // A folder is opened as it is; a file opens its folder with its name preselected.
    QFileDialog dialog(owner, title, startIsFolder ? start : startInfo.absolutePath(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!start.isEmpty() && !startIsFolder)
        dialog.selectFile(startInfo.fileName());
    return runFileDialog(dialog);
}

#endif

} // namespace qm
