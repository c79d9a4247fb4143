// The Windows build's qmartex-cli.exe, run under wine, against the same local
// stand-in as this build's qmartex-cli: it crawls the shop and downloads two
// items, and the package it writes reads back the same as the Linux one but
// for the pictures' local references.
//
// QM_WINDOWS_CLI names the Windows program and QM_WINE_RUN the script that
// starts it under wine. Without them the test is skipped, unless
// QM_REQUIRE_WINDOWS is set (the full test run sets it).

#include "cli_run.h"
#include "fake_services.h"
#include "package/package_writer.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

// One program (this build's or, under wine, the Windows one) with a data
// folder and settings of its own in the folder.
class Side
{
public:
    Side(QStringList command, const QString& folder, bool windows)
        : m_command(std::move(command))
        , m_folder(folder)
        , m_windows(windows)
    {
    }

    // A path as the program takes it: wine's Z: drive is the Linux root.
    QString path(const QString& name) const
    {
        const QString full = QDir(m_folder).filePath(name);
        return m_windows ? u"Z:"_s + QDir::toNativeSeparators(full) : full;
    }

    CliRun run(const QStringList& args) const
    {
        QStringList all = m_command.mid(1);
        all += {u"--home"_s, path(u"home"_s), u"--config"_s, path(u"q.ini"_s)};
        all += args;
        return runProgram(m_command.first(), all, {}, QProcessEnvironment::systemEnvironment(), 300000);
    }

private:
    QStringList m_command;
    QString m_folder;
    bool m_windows;
};

// Crawls the shop into a group, checks the first two lines and downloads
// them into pkg.csv in the side's folder.
void crawlAndDownloadTwo(const Side& side, const QString& shop)
{
    EXPECT_EQ(side.run({u"groups"_s, u"add"_s, u"女装"_s}).status, 0);
    const CliRun crawl =
        side.run({u"crawl"_s, u"--group"_s, u"女装"_s, u"--type"_s, u"0"_s, u"--shop"_s, shop, u"--yes"_s});
    EXPECT_EQ(crawl.status, 0) << crawl.err.toStdString();
    const CliRun list = side.run({u"list"_s});
    QStringList keys;
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 8 && keys.size() < 2)
            keys.append(fields[7]);
    }
    EXPECT_EQ(keys.size(), 2) << list.out.toStdString();
    EXPECT_EQ(side.run(QStringList{u"check"_s} + keys).status, 0);
    const CliRun download = side.run({u"download"_s, u"--out"_s, side.path(u"pkg.csv"_s), u"--yes"_s});
    EXPECT_EQ(download.status, 0) << download.err.toStdString();
    EXPECT_TRUE(QString(download.out + download.err).contains(u"完成下载并生成淘宝助理数据包."_s))
        << download.out.toStdString() << download.err.toStdString();
}

// The local picture references of a field made the same on both systems:
// file:///C:\folder\pkg_DESC\name.jpg and file:///folder/pkg_DESC/name.jpg
// both become <local>/name.jpg.
QString withoutLocalFolders(QString field)
{
    static const QRegularExpression local(u"file://[^\"']*[/\\\\]"_s);
    return field.replace(local, u"<local>/"_s);
}

} // namespace

TEST(WindowsDemo, TheWindowsProgramUnderWineWritesTheLinuxPackage)
{
    const QString windowsCli = qEnvironmentVariable("QM_WINDOWS_CLI");
    const QString wineRun = qEnvironmentVariable("QM_WINE_RUN");
    if (windowsCli.isEmpty() || !QFileInfo(windowsCli).isFile() || wineRun.isEmpty()) {
        if (qEnvironmentVariableIsSet("QM_REQUIRE_WINDOWS"))
            FAIL() << "no Windows build to run: QM_WINDOWS_CLI=" << windowsCli.toStdString();
        GTEST_SKIP() << "no Windows build given (QM_WINDOWS_CLI, QM_WINE_RUN)";
    }
    qmfake::FakeServices services;
    ASSERT_TRUE(services.listen());
    QTemporaryDir dir;
    // Chinese and a blank in the folders, as in a shop keeper's.
    const QString linuxFolder = dir.filePath(u"linux 数据"_s);
    const QString windowsFolder = dir.filePath(u"windows 数据"_s);
    for (const QString& folder : {linuxFolder, windowsFolder}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile ini(QDir(folder).filePath(u"q.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(services.settingsText().toUtf8());
    }
    const Side linuxSide({QString::fromUtf8(QM_CLI_PATH)}, linuxFolder, false);
    const Side windowsSide({wineRun, windowsCli}, windowsFolder, true);

    crawlAndDownloadTwo(linuxSide, services.base());
    crawlAndDownloadTwo(windowsSide, services.base());
    const PackageContent linuxPackage = readPackage(QDir(linuxFolder).filePath(u"pkg.csv"_s));
    const PackageContent windowsPackage = readPackage(QDir(windowsFolder).filePath(u"pkg.csv"_s));
    ASSERT_TRUE(linuxPackage.ok) << linuxPackage.error.toStdString();
    ASSERT_TRUE(windowsPackage.ok) << windowsPackage.error.toStdString();
    ASSERT_EQ(linuxPackage.rows.size(), 2);
    ASSERT_EQ(windowsPackage.rows.size(), 2);
    EXPECT_EQ(windowsPackage.version, linuxPackage.version);

    // Field by field: equal, the local picture references after their folder.
    int references = 0;
    for (int row = 0; row < 2; ++row) {
        ASSERT_EQ(windowsPackage.rows[row].size(), linuxPackage.rows[row].size());
        for (int column = 0; column < linuxPackage.rows[row].size(); ++column) {
            const QString& mine = linuxPackage.rows[row][column];
            const QString& theirs = windowsPackage.rows[row][column];
            if (mine != theirs) {
                EXPECT_EQ(withoutLocalFolders(theirs), withoutLocalFolders(mine))
                    << "row " << row << ", column " << column;
                ++references;
            }
        }
    }
    EXPECT_GT(references, 0) << "the descriptions name no local pictures";
    // The Windows references are the Windows form.
    EXPECT_TRUE(windowsPackage.rows[0].join(u'\t').contains(u"file:///Z:\\"_s));

    // Byte for byte: the file's bytes with the references made the same.
    const auto normalized = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        return withoutLocalFolders(
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2));
    };
    EXPECT_EQ(normalized(QDir(windowsFolder).filePath(u"pkg.csv"_s)),
              normalized(QDir(linuxFolder).filePath(u"pkg.csv"_s)));
    // The pictures themselves, by name.
    EXPECT_EQ(QDir(QDir(windowsFolder).filePath(u"pkg"_s)).entryList(QDir::Files),
              QDir(QDir(linuxFolder).filePath(u"pkg"_s)).entryList(QDir::Files));
    EXPECT_FALSE(QDir(QDir(windowsFolder).filePath(u"pkg"_s)).isEmpty());
}
