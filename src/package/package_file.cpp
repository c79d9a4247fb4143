#include "package_file.h"

#include "base/window_options.h"
#include "package/package_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qm {

QString newPackagePath(const QString& folder, const QDateTime& now)
{
    // A new file is never one that exists: within the same minute the name gets a number.
    QString path = QDir(folder).filePath(defaultPackageName(now));
    const QString stem = path.left(path.size() - 4);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + u'_' + QString::number(n) + u".csv"_s;
    return path;
}

Result<QString> preparePackageFile(const QString& path, FileChoice choice, bool version56,
                                   const QDateTime& now,
                                   const std::function<bool(FileChoice, const QString&)>& confirm)
{
    if (!QFileInfo::exists(path))
        return path;
    const auto confirmed = [&](const QString& target) { return !confirm || confirm(choice, target); };
    switch (choice) {
    case FileChoice::Cancel:
        break;
    case FileChoice::Append:
        if (!confirmed(path))
            break;
        // Rows of one version only in a package; found out now, before anything is fetched.
        if (const Result<> version = checkPackageVersion(path, version56); !version)
            return Failure{version.error()};
        return path;
    case FileChoice::Overwrite:
        if (!confirmed(path))
            break;
        if (!QFile::remove(path))
            return Failure{u'"' + QDir::toNativeSeparators(path) +
                           u"\",另外一个程序正在使用此文件,进程无法访问．请关闭."_s};
        return path;
    case FileChoice::NewFile: {
        const QString fresh = newPackagePath(QFileInfo(path).absolutePath(), now);
        if (!confirmed(fresh))
            break;
        return fresh;
    }
    }
    return Failure{QString()};
}

} // namespace qm
