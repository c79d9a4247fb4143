/*
 * Checks how preparePackageFile picks the file that downloaded rows go to when the package already
 * exists, for each FileChoice with and without the user's yes. Each case writes a one-row package
 * in its own temporary folder. It then calls preparePackageFile with a callback that records the
 * file it is asked about and answers from the case. The returned path or failure text is compared,
 * and so is whether the package is still on disk. A final check shows that a missing path is
 * returned as it is and the callback never runs.
 */
#include "download/item_download.h"
#include "package/package_file.h"
#include "package/package_writer.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

TEST(PreparePackageFile, EveryChoiceOnAnExisting55Package)
{
    const QDateTime now(QDate(2013, 3, 1), QTime(14, 5));
    // A case with an empty path expects a failure; any other case expects success, and its value
    // is either the package or the numbered new name.
    struct Case
    {
        const char* name;
        FileChoice choice;
        // The version flag of the rows to be written; only the append with this flag set, unlike
        // the existing package, is refused with text.
        bool version56;
        bool confirmed;
        QString path;    // the file the rows go to; "{PATH}" the package, "{NEW}" a new name
        QString failure; // the start of the failure text (empty text: a quiet no)
        bool kept;       // the package is still there afterwards
    } cases[] = {
        {"append", FileChoice::Append, false, true, u"{PATH}"_s, {}, true},
        {"append of the other version", FileChoice::Append, true, true, {}, u"\""_s, true},
        {"append not confirmed", FileChoice::Append, false, false, {}, u""_s, true},
        {"overwrite", FileChoice::Overwrite, true, true, u"{PATH}"_s, {}, false},
        {"overwrite not confirmed", FileChoice::Overwrite, false, false, {}, u""_s, true},
        {"new file", FileChoice::NewFile, true, true, u"{NEW}"_s, {}, true},
        {"cancel", FileChoice::Cancel, false, true, {}, u""_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString package = dir.filePath(u"淘宝助理数据包_1303011405.csv"_s);
        QString error;
        // The existing package must be on disk before the call, because every choice is judged
        // against a file that is already there.
        error = writePackageRow({package, PackageMode::Replace, false, u"\"t\""_s}).error();
        ASSERT_EQ(error, u""_s);
        QStringList asked;
        const Result<QString> target =
            preparePackageFile(package, c.choice, c.version56, now, [&](FileChoice, const QString& file) {
                asked.append(file);
                return c.confirmed;
            });
        if (c.path.isEmpty()) {
            ASSERT_FALSE(target.ok());
            if (c.failure.isEmpty())
                EXPECT_EQ(target.error(), QString());
            else
                EXPECT_TRUE(target.error().startsWith(c.failure)) << target.error().toStdString();
        } else {
            ASSERT_TRUE(target.ok()) << target.error().toStdString();
            // A new file keeps the package's name and puts "_2" before the extension.
            const QString fresh = dir.filePath(u"淘宝助理数据包_1303011405_2.csv"_s);
            EXPECT_EQ(*target, c.path == u"{NEW}"_s ? fresh : package);
            EXPECT_EQ(asked, QStringList{*target});
        }
        // Only a confirmed Overwrite removes the package; a refusal, a cancel, an append or a new
        // file leaves it in place.
        EXPECT_EQ(QFile::exists(package), c.kept);
    }

    // A missing file is used as it is, without a question.
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"x.csv"_s);
    bool asked = false;
    const Result<QString> target = preparePackageFile(
        missing, FileChoice::Cancel, false, now, [&](FileChoice, const QString&) { return asked = true; });
    ASSERT_TRUE(target.ok());
    EXPECT_EQ(*target, missing);
    EXPECT_FALSE(asked);
}
