// The package file shared by writers of several processes: no row lost when
// two of them create the same new package, a row torn by a killed writer cut
// off by the next one, and appending refused into a file that is no package.
//
// The writers are real processes: this test program started again with
// QM_PACKAGE_CHILD set runs only the helper below.

#include "package/package_writer.h"
#include "test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRounds = 200;

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QProcess* startChild(const QString& mode, const QString& folder, const QString& name)
{
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QM_PACKAGE_CHILD"_s, mode);
    env.insert(u"QM_PACKAGE_FOLDER"_s, folder);
    env.insert(u"QM_PACKAGE_NAME"_s, name);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QCoreApplication::applicationFilePath(),
                   {u"--gtest_filter=PackageSharingHelper.*"_s, u"--gtest_brief=1"_s});
    return process;
}

QString roundPackage(const QString& folder, int round)
{
    return QDir(folder).filePath(u"p%1.csv"_s.arg(round));
}

// Waits (without a clock of its own: the other writer's mark ends it) until
// the other writer has reached the round too.
bool meet(const QString& folder, int round, const QString& me, const QString& other)
{
    QFile mark(QDir(folder).filePath(u"ready_%1_%2"_s.arg(round).arg(me)));
    if (!mark.open(QIODevice::WriteOnly))
        return false;
    mark.close();
    const QString theirs = QDir(folder).filePath(u"ready_%1_%2"_s.arg(round).arg(other));
    for (int spins = 0; spins < 2000000; ++spins) {
        if (QFile::exists(theirs))
            return true;
        QThread::usleep(20);
    }
    return false;
}

} // namespace

// The helper process: "race" writes one row into each round's new package,
// meeting the other writer before every round; "torn" writes a whole row,
// then is ended by the file-size limit in the middle of a large one.
TEST(PackageSharingHelper, Write)
{
    const QString mode = qEnvironmentVariable("QM_PACKAGE_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "runs only as the helper process of the tests below";
    const QString folder = qEnvironmentVariable("QM_PACKAGE_FOLDER");
    const QString me = qEnvironmentVariable("QM_PACKAGE_NAME");
    if (mode == u"race"_s) {
        const QString other = me == u"a"_s ? u"b"_s : u"a"_s;
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_TRUE(meet(folder, round, me, other)) << round;
            const Result<PackageWritten> written =
                writePackageRow({roundPackage(folder, round), PackageMode::CreateOrAppend, false,
                                 wholeRow(me + u"{[,]}"_s + QString::number(round))});
            ASSERT_TRUE(written.ok()) << written.error().toStdString();
        }
    }
#ifdef Q_OS_UNIX
    else if (mode == u"torn"_s) {
        const QString path = QDir(folder).filePath(u"torn.csv"_s);
        ASSERT_TRUE(
            writePackageRow({path, PackageMode::CreateOrAppend, false, wholeRow(u"\"first\"{[,]}1"_s)}).ok());
        // The writer ignores the limit's signal to take a failed row back;
        // here it keeps its default action and ends the process mid-row.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0};
        ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = rlim_t(QFileInfo(path).size() + 300000);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const QString big =
            u"\"大标题 "_s + QString(200000, u'长') + u"\"{[,]}\""_s + QString(400000, u'述') + u"\"{[,]}2"_s;
        (void)writePackageRow({path, PackageMode::CreateOrAppend, false, big});
        FAIL() << "the large row was written whole";
    }
#endif
}

TEST(PackageSharing, TwoWritersCreatingOnePackageLoseNoRow)
{
    QTemporaryDir dir;
    std::unique_ptr<QProcess> a(startChild(u"race"_s, dir.path(), u"a"_s));
    std::unique_ptr<QProcess> b(startChild(u"race"_s, dir.path(), u"b"_s));
    ASSERT_TRUE(a->waitForFinished(600000));
    ASSERT_TRUE(b->waitForFinished(600000));
    EXPECT_EQ(a->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);

    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        const PackageContent content = readPackage(roundPackage(dir.path(), round));
        ASSERT_TRUE(content.ok) << round << content.error.toStdString();
        EXPECT_EQ(content.version, 55);
        QList<QStringList> rows = withoutEmptyTail(content.rows);
        std::sort(rows.begin(), rows.end());
        const QString n = QString::number(round);
        if (rows != QList<QStringList>{{u"a"_s, n}, {u"b"_s, n}}) {
            ++lost;
            ADD_FAILURE() << "round " << round << ": " << rows.size() << " rows";
        }
        EXPECT_EQ(fileBytes(roundPackage(dir.path(), round)).count(QByteArray("v\0e\0r\0s\0i\0o\0n\0", 14)),
                  1);
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(QDir(dir.path()).entryList({u".*.writing"_s}, QDir::Files | QDir::Hidden), QStringList());
}

TEST(PackageSharing, RowTornByAKilledWriterIsCutBeforeTheNextOne)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "a file-size limit ends the writer mid-row only where setrlimit exists";
#else
    for (const bool prepareFirst : {false, true}) {
        SCOPED_TRACE(prepareFirst ? "cut when the run prepares the file" : "cut by the next row");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"torn.csv"_s);
        std::unique_ptr<QProcess> child(startChild(u"torn"_s, dir.path(), u"t"_s));
        ASSERT_TRUE(child->waitForFinished(120000));
        ASSERT_EQ(child->exitStatus(), QProcess::CrashExit) << "the helper was not ended mid-row";

        // Part of the large row is in the file: read as it stands, it would
        // swallow the next row.
        const qint64 torn = QFileInfo(path).size();
        const PackageContent before = readPackage(path);
        ASSERT_TRUE(before.ok);
        ASSERT_EQ(before.rows.size(), 2);
        EXPECT_TRUE(before.rows[1][0].startsWith(u"大标题 长长"_s));

        qint64 cut = 0;
        if (prepareFirst) {
            const Result<TailHealed> prepared = preparePackageAppend(path, false);
            ASSERT_TRUE(prepared.ok()) << prepared.error().toStdString();
            EXPECT_FALSE(prepared->noteIgnored);
            cut = prepared->cutBytes;
            EXPECT_EQ(withoutEmptyTail(readPackage(path).rows), (QList<QStringList>{{u"first"_s, u"1"_s}}));
        }
        const Result<PackageWritten> next =
            writePackageRow({path, PackageMode::CreateOrAppend, false, u"\"next\"{[,]}3"_s});
        ASSERT_TRUE(next.ok()) << next.error().toStdString();
        cut += next->healed.cutBytes;
        EXPECT_FALSE(next->created);
        EXPECT_GT(cut, 0);
        EXPECT_EQ(QFileInfo(path).size(), torn - cut + 2 * qint64(u"\r\n\"next\"\t3"_s.size()));
        EXPECT_EQ(withoutEmptyTail(readPackage(path).rows),
                  (QList<QStringList>{{u"first"_s, u"1"_s}, {u"next"_s, u"3"_s}}));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"torn.csv"_s});
    }
#endif
}

// A note left by a writer that did not fit the file (another file by now, or
// a row that got in whole) cuts nothing.
TEST(PackageSharing, NoteThatDoesNotFitCutsNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    ASSERT_TRUE(writePackageRow({path, PackageMode::CreateOrAppend, true, wholeRow(u"a"_s, true)}).ok());
    ASSERT_TRUE(writePackageRow({path, PackageMode::CreateOrAppend, true, wholeRow(u"b"_s, true)}).ok());
    const qint64 size = QFileInfo(path).size();
    const QString note = dir.filePath(u".p.csv.writing"_s);
    const quint64 identity = fileIdentity(path);
    ASSERT_NE(identity, 0u);
    const QByteArray inode = QByteArray::number(identity);
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"the row got in whole", QByteArray::number(size - 6) + ' ' + QByteArray::number(size) + ' ' + inode},
        {"another file", QByteArray::number(size - 6) + ' ' + QByteArray::number(size + 10) + ' ' +
                             QByteArray::number(identity + 1)},
        {"the file is shorter than the note's start",
         QByteArray::number(size + 2) + ' ' + QByteArray::number(size + 10) + ' ' + inode},
        {"not a note", "garbage"},
        // Once cut a package to its first ten bytes.
        {"an offset inside the header", "10 " + QByteArray::number(size + 10) + ' ' + inode},
        {"an offset inside the last row",
         QByteArray::number(size - 4) + ' ' + QByteArray::number(size + 10) + ' ' + inode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(note, c.text);
        const QByteArray before = fileBytes(path);
        const Result<TailHealed> prepared = preparePackageAppend(path, true);
        ASSERT_TRUE(prepared.ok()) << prepared.error().toStdString();
        EXPECT_EQ(prepared->cutBytes, 0);
        EXPECT_TRUE(prepared->noteIgnored); // told, not dropped in silence
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_FALSE(QFile::exists(note));
    }
}

// The note goes only into a file of its own: a link planted in its place is
// taken away, never written through; a folder there refuses the row, named.
TEST(PackageSharing, TheNoteIsNeverWrittenThroughALinkOrIntoAFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    ASSERT_TRUE(writePackageRow({path, PackageMode::CreateOrAppend, true, wholeRow(u"a"_s, true)}).ok());
    const QString note = dir.filePath(u".p.csv.writing"_s);
#ifdef Q_OS_UNIX
    const QString victim = dir.filePath(u"victim.txt"_s);
    writeBytes(victim, "keep me");
    ASSERT_TRUE(QFile::link(victim, note));
    const Result<PackageWritten> linked =
        writePackageRow({path, PackageMode::Append, true, wholeRow(u"b"_s, true)});
    ASSERT_TRUE(linked.ok()) << linked.error().toStdString();
    EXPECT_TRUE(linked->healed.noteIgnored);
    EXPECT_EQ(fileBytes(victim), "keep me");
    EXPECT_FALSE(QFileInfo(note).isSymLink());
#endif
    ASSERT_TRUE(QDir().mkdir(note));
    const QByteArray before = fileBytes(path);
    const Result<PackageWritten> folder =
        writePackageRow({path, PackageMode::Append, true, wholeRow(u"c"_s, true)});
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().contains(QDir::toNativeSeparators(note))) << folder.error().toStdString();
    EXPECT_TRUE(folder.error().contains(u"记录文件"_s)) << folder.error().toStdString();
    EXPECT_EQ(fileBytes(path), before);
}

// Rows go only into a package: a file of the user's own is refused before
// anything changes, however the row is written.
TEST(PackageSharing, AppendingToAFileThatIsNoPackageIsRefused)
{
    QTemporaryDir dir;
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a UTF-8 CSV", "名称,价格\n衬衫,30\n"},
        {"UTF-16 text without the header", QByteArray("\xFF\xFE", 2) + QByteArray("a\0,\0b\0", 6)},
        {"the header without the byte-order mark",
         QByteArray("v\0e\0r\0s\0i\0o\0n\0 \0001\0.\0000\0000\0", 24)},
        {"binary bytes", QByteArray("\x00\x01\x02\xFF\xFE\x7F", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(u"mine.csv"_s);
        writeBytes(path, c.bytes);
        const Result<TailHealed> prepared = preparePackageAppend(path, false);
        EXPECT_FALSE(prepared.ok());
        EXPECT_TRUE(prepared.error().contains(u"不是淘宝助理数据包"_s)) << prepared.error().toStdString();
        EXPECT_EQ(checkPackageVersion(path, false).error(), prepared.error());
        for (const PackageMode mode : {PackageMode::Append, PackageMode::CreateOrAppend}) {
            const Result<PackageWritten> written = writePackageRow({path, mode, false, u"r"_s});
            EXPECT_EQ(written.error(), prepared.error());
        }
        EXPECT_EQ(fileBytes(path), c.bytes);
        // Replacing it is the user's choice, and still works.
        EXPECT_TRUE(writePackageRow({path, PackageMode::Replace, false, u"r"_s}).ok());
        EXPECT_EQ(readPackage(path).rows, QList<QStringList>{{u"r"_s}});
    }
}

// A last row cut short from outside (a copy cut off, a full disk without a
// note) is never appended to: the new row would share its line. A line
// break or TAB inside a quoted description does not count as a row's end.
TEST(PackageSharing, ARowTornWithoutANoteIsRefusedNotAppendedTo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"p.csv"_s);
    const auto record = [](const QString& id) {
        QStringList fields(50);
        fields[0] = u"\"标题 "_s + id + u'"';
        fields[20] = u"\"<p>第一段</p>\r\n<p>尺码\tS</p>\r\n\""_s;
        fields[kItemIdColumn] = id;
        return fields.join(u"{[,]}"_s);
    };
    EXPECT_EQ(lastRowItemId(path), QString());
    ASSERT_TRUE(writePackageRow({path, PackageMode::Replace, false, u""_s}).ok());
    EXPECT_EQ(lastRowItemId(path), QString()); // a short row, not an item's
    ASSERT_TRUE(writePackageRow({path, PackageMode::Replace, false, record(u"1001"_s)}).ok());
    ASSERT_TRUE(writePackageRow({path, PackageMode::Append, false, record(u"1002"_s)}).ok());
    EXPECT_EQ(lastRowItemId(path), u"1002"_s);
    const QByteArray whole = fileBytes(path);

    // Cut inside the description after its inner line break, after a TAB,
    // and just after the line break that starts the last row.
    const auto bytesOf = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    const qsizetype lastStart = whole.lastIndexOf(bytesOf(u"\r\n\"标题 1002"_s)) + 4;
    const qsizetype inner = whole.indexOf(bytesOf(u"<p>尺码"_s), lastStart);
    ASSERT_GT(inner, lastStart);
    for (const qsizetype size : {inner + 4, lastStart + 40, lastStart}) {
        SCOPED_TRACE(size);
        writeBytes(path, whole.left(size));
        const QByteArray torn = fileBytes(path);
        const Result<TailHealed> prepared = preparePackageAppend(path, false);
        ASSERT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.error(), u"数据包最后一行不完整(第 5 行), 请用新文件或覆盖"_s);
        for (const PackageMode mode : {PackageMode::Append, PackageMode::CreateOrAppend})
            EXPECT_EQ(writePackageRow({path, mode, false, record(u"1003"_s)}).error(), prepared.error());
        EXPECT_EQ(fileBytes(path), torn);
        EXPECT_EQ(lastRowItemId(path), QString());
    }
}
