#pragma once

// The choice about an existing package file (append, overwrite or a new
// file), made by one function for every caller: preparePackageFile.

#include "core/result.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace qm {

// What to do with an existing package file.
enum class FileChoice { Append, Overwrite, NewFile, Cancel };

// A new package in the folder: DefaultPackageName, with "_2", "_3"... before
// ".csv" when that file exists already.
QString newPackagePath(const QString& folder, const QDateTime& now);

// The file the rows go to, once the choice about an existing package is
// carried out: Append keeps the path (refused when the file holds the other
// version's package), Overwrite removes the file, NewFile gives a new name
// in the same folder (newPackagePath). A missing file is used as it is.
// confirm is asked with the choice and the file it concerns before anything
// changes; no from it is a failure with empty text, as Cancel is.
Result<QString> preparePackageFile(const QString& path, FileChoice choice, bool version56,
                                   const QDateTime& now,
                                   const std::function<bool(FileChoice, const QString&)>& confirm = {});

} // namespace qm
