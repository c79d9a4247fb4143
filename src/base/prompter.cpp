/*
 * Builds the texts of the download question and the words of its choices. text() starts with the
 * headline, then adds a line for each choice that applies, ending in its labels joined by '/'. For
 * count 3 and packagedBefore 1 the text is "是否开始下载勾选的 3 个宝贝?", CR LF, then "其中 1 个宝贝已经在以前的数据包中:
 * 重新下载/跳过".
 */
#include "prompter.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace qm {

QString DownloadQuestion::headline() const
{
    QString text = u"是否开始下载勾选的 "_s + QString::number(count) + u" 个宝贝?"_s;
    if (!notes.isEmpty())
        text += u"\r\n\r\n"_s + notes;
    return text;
}

QString DownloadQuestion::packagedText() const
{
    // Zero or a negative count gives empty text; text() likewise adds this line only when
    // packagedBefore > 0.
    if (packagedBefore <= 0)
        return {};
    return u"其中 "_s + QString::number(packagedBefore) + u" 个宝贝已经在以前的数据包中:"_s;
}

QString DownloadQuestion::packageText() const
{
    if (package.isEmpty())
        return {};
    // The path is quoted and shown with the system's separators.
    return u'"' + QDir::toNativeSeparators(package) + u"\"文件已存在,请选择要做的操作:"_s;
}

QString DownloadQuestion::text() const
{
    QString text = headline();
    if (packagedBefore > 0)
        text +=
            u"\r\n"_s + packagedText() + u' ' + downloadAgainLabel(true) + u'/' + downloadAgainLabel(false);
    if (!package.isEmpty())
        text += u"\r\n"_s + packageText() + u' ' + packageChoiceLabel(DownloadAnswer::Package::Append) +
                u'/' + packageChoiceLabel(DownloadAnswer::Package::Overwrite) + u'/' +
                packageChoiceLabel(DownloadAnswer::Package::NewFile);
    return text;
}

QString downloadAgainLabel(bool again)
{
    return again ? u"重新下载"_s : u"跳过"_s;
}

QString packageChoiceLabel(DownloadAnswer::Package package)
{
    switch (package) {
    case DownloadAnswer::Package::Append:
        return u"追加"_s;
    case DownloadAnswer::Package::Overwrite:
        return u"覆盖"_s;
    case DownloadAnswer::Package::NewFile:
        // NewFile leaves the switch, so every path reaches a return.
        break;
    }
    return u"新文件"_s;
}

} // namespace qm
