/*
 * Unit tests for the updater's parts that run without a server, each driven by a table of cases:
 * reading a served version text and deciding whether an update is due, the size label, signature
 * checks, the program swap and the release statement reader. The swap tests build a ProgramFolder
 * holding an installed program of a given version. They call swapInProgram with the new bytes, the
 * version those bytes must carry and the version expected on disk, then inspect the main file, its
 * backup and the temporary name. Every refused swap is also checked to leave the old program in
 * place and runnable.
 */
#include "update_fixture.h"

#include "core/program_version.h"
#include "test_util.h"
#include "updater/program_swap.h"
#include "updater/release_statement.h"
#include "updater/update_run.h"
#include "updater/update_signature.h"
#include "updater/version_number.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

TEST(Versions, ServedTextMustBeFourNumbers)
{
    // One table row: the served text and what parseVersion should print back for it.
    struct Case
    {
        QString text;
        QString parsed; // empty: not a version
    };
    // Accepted texts lose surrounding blanks and line ends, and leading zeros ("01" prints as
    // "1"). Each of exactly four parts must be plain ASCII digits within 0..4294967295, the
    // largest 32-bit unsigned value, so 4294967296, signs, inner spaces, empty parts and
    // full-width digits are all refused.
    const Case cases[] = {
        {u"1.0.0.10"_s, u"1.0.0.10"_s},
        {u"1.0.0.10\r\n"_s, u"1.0.0.10"_s},
        {u" \t2.4.0.1 \n"_s, u"2.4.0.1"_s},
        {u"01.0.0.7"_s, u"1.0.0.7"_s},
        {u"4294967295.0.0.0"_s, u"4294967295.0.0.0"_s},
        {u"<html><body><h1>500 Internal Server Error</h1></body></html>"_s, {}},
        {u""_s, {}},
        {u"1.0.0"_s, {}},
        {u"1.0.0.0.1"_s, {}},
        {u"1..0.0"_s, {}},
        {u"1.0.a.0"_s, {}},
        {u"1.0.0.-1"_s, {}},
        {u"+1.0.0.0"_s, {}},
        {u"1.0.0.1 2"_s, {}},
        {u"1.0.0.4294967296"_s, {}},
        {u"１.0.0.1"_s, {}}, // a full-width digit
    };
    // A refused text yields no VersionNumber and prints here as an empty string, so one comparison
    // covers both outcomes; the streamed text names the failing row.
    for (const Case& c : cases) {
        const std::optional<VersionNumber> version = parseVersion(c.text);
        EXPECT_EQ(version ? version->toString() : QString(), c.parsed) << c.text.toStdString();
    }
}

TEST(Versions, AnUpdateIsDueOnlyForANewerVersion)
{
    struct Case
    {
        QString installed;
        QString served;
        bool due;
    };
    const Case cases[] = {
        {u"1.0.0.9"_s, u"1.0.0.10"_s, true}, {u"1.0.0.10"_s, u"1.0.0.9"_s, false},
        {u"1.0.0.9"_s, u"1.0.0.9"_s, false}, {u"1.2.0.0"_s, u"1.10.0.0"_s, true},
        {u"2.0.0.0"_s, u"10.0.0.0"_s, true}, {u"10.0.0.0"_s, u"9.99.99.99"_s, false},
        {u"0"_s, u"0.0.0.0"_s, true},        {u"0"_s, u"1.0.0.1"_s, true},
    };
    // Every served text in this table parses, so the optional is dereferenced directly.
    for (const Case& c : cases)
        EXPECT_EQ(isUpdateDue(c.installed, *parseVersion(c.served)), c.due)
            << c.installed.toStdString() << " -> " << c.served.toStdString();
}

TEST(sizeText, KilobytesBelowOneMegabyteThenMegabytes)
{
    // Bytes are divided by 1024 and shown with two decimals: 364822 / 1024 = 356.27. 1048575
    // rounds to 1024.00 yet stays in kilobytes because it is below 1048576. From 1048576 on the
    // unit is megabytes, and 5 MB plus one byte still rounds to 5.00.
    const std::pair<qint64, QString> cases[] = {
        {0, u"(0.00KB)"_s},       {364822, u"(356.27KB)"_s}, {1048575, u"(1024.00KB)"_s},
        {1048576, u"(1.00MB)"_s}, {1604321, u"(1.53MB)"_s},  {5 * 1048576 + 1, u"(5.00MB)"_s},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(Signature, OnlyTheRightKeyOverTheSameBytesVerifies)
{
    const QByteArray data = standInProgram(u"1.0.0.10"_s, 5000);
    const QByteArray good = QByteArray::fromStdString(signatureText(data));
    QByteArray tampered = data;
    // Flipping the lowest bit of one byte near the end changes the content but not the size, so
    // only the signature can catch it.
    tampered[tampered.size() - 10] ^= 0x01;
    // A second key pair. Its public key fails against the test signature, and its secret key makes
    // a signature the test public key rejects.
    const UpdateKeyPair other = makeUpdateKeyPair();
    const QString otherKey = QString::fromLatin1(other.publicKey.toBase64());
    const QString key = testPublicKey();

    struct Case
    {
        const char* name;
        QByteArray data;
        QByteArray signature;
        QString key;
        QString failure; // empty: verifies
    };
    // Blanks and a trailing CR LF around both texts are ignored. A signature that does not fit the
    // bytes or the key shares one text. A signature text that cannot be read (empty, not base64,
    // cut to 40 characters) has another. A missing key and a key that does not decode to exactly a
    // public key's length, such as 31 bytes or a whole secret key, have their own texts.
    const Case cases[] = {
        {"good", data, good, key, {}},
        {"blanks around the texts", data, "  " + good + "\r\n", u" "_s + key + u"\n"_s, {}},
        {"tampered file", tampered, good, key, u"签名与文件不符"_s},
        {"truncated file", data.left(data.size() - 1), good, key, u"签名与文件不符"_s},
        {"wrong key", data, good, otherKey, u"签名与文件不符"_s},
        {"signed by another key", data, QByteArray::fromStdString(signatureText(data, other.secretKey)), key,
         u"签名与文件不符"_s},
        {"empty signature", data, "", key, u"签名文件格式错误"_s},
        {"signature not base64", data, "<html>404</html>", key, u"签名文件格式错误"_s},
        {"signature too short", data, good.trimmed().left(40), key, u"签名文件格式错误"_s},
        {"no key", data, good, u""_s, u"没有配置升级公钥(UpdatePublicKey)"_s},
        {"key not base64", data, good, u"****"_s, u"升级公钥(UpdatePublicKey)格式错误"_s},
        {"key of 31 bytes", data, good, QString::fromLatin1(testKeys().publicKey.left(31).toBase64()),
         u"升级公钥(UpdatePublicKey)格式错误"_s},
        {"secret key given as the key", data, good, QString::fromLatin1(testKeys().secretKey.toBase64()),
         u"升级公钥(UpdatePublicKey)格式错误"_s},
    };
    for (const Case& c : cases) {
        const Result<> check = verifyUpdateSignature(c.data, c.signature, c.key);
        EXPECT_EQ(check.ok(), c.failure.isEmpty()) << c.name;
        // On success error() must be empty too, so a passing check that still carries a text fails
        // the row.
        EXPECT_EQ(check.error(), c.failure) << c.name;
    }
    EXPECT_TRUE(signUpdate(data, testKeys().publicKey).isEmpty()); // not a secret key
}

namespace {

// Keeps only the nine owner, group and other bits and drops the per-user flags QFileInfo also
// reports, so a comparison does not depend on who runs the test.
QFileDevice::Permissions permissionsOf(const QString& path)
{
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Replaces the file's contents with the bytes. A failing ASSERT here returns only from this
// helper, not from the calling test, which goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(Swap, NewFileTakesThePlaceWithTheOldPermissionsAndTheOldOneIsKept)
{
    ProgramFolder folder(u"1.0.0.9"_s);
    const ProgramFiles files = ProgramFiles::inFolder(folder.path());
    const QFileDevice::Permissions before = permissionsOf(files.main);
    // A temporary file and an older backup already exist. The swap has to clear the first and
    // overwrite the second with the program it replaces.
    writeBytes(files.temp, "left over by a run that was killed");
    writeBytes(files.backup, "an older backup");
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 2000);

    // The request holds the new bytes, the version they must carry and the version expected on
    // disk now; an empty error text means success.
    ASSERT_EQ(swapInProgram(files, {fresh, u"1.0.0.10"_s, u"1.0.0.9"_s}).error(), QString());
    EXPECT_TRUE(fileBytes(files.main) == fresh);
    EXPECT_EQ(permissionsOf(files.main), before);
    EXPECT_TRUE(fileBytes(files.backup) == folder.original);
    EXPECT_FALSE(QFile::exists(files.temp));
    // The version is read back from the marker inside the installed file itself.
    EXPECT_EQ(readVersionMarker(files.main), u"1.0.0.10"_s);
}

TEST(Swap, AMissingProgramIsPutInPlaceRunnable)
{
    QTemporaryDir dir;
    const ProgramFiles files = ProgramFiles::inFolder(dir.path());
    // With no program at all the installed version is given as "0". The new file must still come
    // out executable, and no backup is made because nothing was replaced.
    ASSERT_EQ(swapInProgram(files, {standInProgram(u"1.0.0.10"_s), u"1.0.0.10"_s, u"0"_s}).error(),
              QString());
    EXPECT_TRUE(QFileInfo(files.main).isExecutable());
    EXPECT_FALSE(QFile::exists(files.backup));
}

TEST(Swap, ALinkUnderTheTemporaryNameIsNotWrittenThrough)
{
    ProgramFolder folder(u"1.0.0.9"_s);
    const ProgramFiles files = ProgramFiles::inFolder(folder.path());
    QTemporaryDir outside;
    const QString victim = outside.filePath(u"victim"_s);
    writeBytes(victim, "keep me");
    // The temporary name is a symbolic link to a file outside the folder. The swap must replace
    // the link rather than write into its target.
    ASSERT_TRUE(QFile::link(victim, files.temp));
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s);
    ASSERT_EQ(swapInProgram(files, {fresh, u"1.0.0.10"_s, u"1.0.0.9"_s}).error(), QString());
    EXPECT_TRUE(fileBytes(victim) == "keep me");
    EXPECT_TRUE(fileBytes(files.main) == fresh);
}

TEST(Swap, AFailedStepLeavesTheOldProgramInPlace)
{
    struct Case
    {
        const char* name;
        QString blocked; // a folder (with a file in it) made under this name
        QString reason;  // start of the failure text
    };
    // Only file names are taken from these paths; the folders that block the swap are made in each
    // row's own ProgramFolder.
    const ProgramFiles names = ProgramFiles::inFolder(u"/"_s);
    const Case cases[] = {
        {"temporary file cannot be written", QFileInfo(names.temp).fileName(), u"无法删除旧的临时文件"_s},
        {"backup cannot be made", QFileInfo(names.backup).fileName(), u"无法备份原主程序"_s},
    };
    for (const Case& c : cases) {
        ProgramFolder folder(u"1.0.0.9"_s);
        const QDir dir(folder.path());
        // A non-empty folder cannot be removed as a file, so the step that needs this name fails.
        // Under the temporary name that happens before anything is written, and under the backup
        // name before the main file is touched.
        ASSERT_TRUE(dir.mkpath(c.blocked + u"/inside"_s));
        const QString error = swapInProgram(ProgramFiles::inFolder(folder.path()),
                                            {standInProgram(u"1.0.0.10"_s), u"1.0.0.10"_s, u"1.0.0.9"_s})
                                  .error();
        EXPECT_TRUE(error.startsWith(c.reason)) << c.name << ": " << error.toStdString();
        EXPECT_TRUE(folder.oldProgramIntactAndRunnable()) << c.name;
    }

    {
        ProgramFolder folder(u"1.0.0.9"_s);
        const ProgramFiles files = ProgramFiles::inFolder(folder.path());
        QLockFile other(files.temp + u".lock"_s); // another updater in the middle of its swap
        ASSERT_TRUE(other.tryLock());
        EXPECT_TRUE(swapInProgram(files, {standInProgram(u"1.0.0.10"_s), u"1.0.0.10"_s, u"1.0.0.9"_s}, 200)
                        .error()
                        .startsWith(u"另一个升级程序正在替换"_s));
        EXPECT_TRUE(folder.oldProgramIntactAndRunnable());
    }

    QTemporaryDir dir;
    const ProgramFiles files = ProgramFiles::inFolder(dir.path());
    // The main program's path is a folder, so there is nothing to back up or replace. The refusal
    // must also leave no temporary file behind.
    ASSERT_TRUE(QDir().mkpath(files.main));
    EXPECT_TRUE(swapInProgram(files, {"x", u"1.0.0.10"_s, u"0"_s}).error().endsWith(u"不是文件"_s));
    EXPECT_FALSE(QFile::exists(files.temp));
}

TEST(Swap, OnlyAProgramOfThisPlatformWithTheSignedVersionTakesThePlace)
{
    // Three copies of a valid program, each spoiled in one header field, so that only the platform
    // and file-type checks can refuse them.
    QByteArray otherMachine = standInProgram(u"1.0.0.10"_s);
    QByteArray otherClass = otherMachine;
    QByteArray relocatable = otherMachine;
#ifdef Q_OS_WIN
    // PE: the COFF header follows "PE\0\0" at the offset that 0x3C holds.
    const qsizetype pe = qFromLittleEndian<quint32>(otherMachine.constData() + 0x3C);
    // At pe the bytes are "PE\0\0", so pe + 4 is the low byte of Machine. pe + 22 starts
    // Characteristics, so 0x20 in its high byte at pe + 23 is flag 0x2000. pe + 24 starts the
    // optional header, whose magic 0x20B turns into 0x10B when its high byte at pe + 25 becomes 1.
    otherMachine[pe + 4] = static_cast<char>(otherMachine[pe + 4] ^ 0x7f); // Machine
    otherClass[pe + 25] = 1;                                               // PE32 (0x10B), not PE32+
    relocatable[pe + 23] = static_cast<char>(relocatable[pe + 23] | 0x20); // IMAGE_FILE_DLL
#else
    // In the ELF header byte 4 is EI_CLASS (1 for 32 bits, 2 for 64), byte 16 is the low byte of
    // e_type and byte 18 the low byte of e_machine. XOR with 0x7f turns the machine into another
    // value.
    otherMachine[18] = static_cast<char>(otherMachine[18] ^ 0x7f); // e_machine
    otherClass[4] = static_cast<char>(otherClass[4] == 2 ? 1 : 2); // 32 and 64 bits
    relocatable[16] = 1;                                           // ET_REL, a compiled unit rather than a program
#endif
    struct Case
    {
        const char* name;
        QByteArray data;
        QString failure;
    };
    // A wrong processor or word size gets the platform text. A script, filler bytes, no bytes or a
    // relocatable object gets the not-a-program text. The version inside must equal the requested
    // one, and a file without the marker is refused.
    const Case cases[] = {
        {"shell script", standInScript(u"1.0.0.10"_s), u"新文件不是可执行程序"_s},
        {"random bytes", QByteArray(4096, '\x5a'), u"新文件不是可执行程序"_s},
        {"empty", QByteArray(), u"新文件不是可执行程序"_s},
        {"other processor", otherMachine, u"新文件不是本机平台的程序"_s},
        {"other word size", otherClass, u"新文件不是本机平台的程序"_s},
        {"not an executable", relocatable, u"新文件不是可执行程序"_s},
        {"older version inside", standInProgram(u"1.0.0.0"_s), u"新文件的版本是 1.0.0.0, 应为 1.0.0.10"_s},
        {"no marker",
         QByteArray(standInProgram(u"1.0.0.10"_s)).replace("QMARTEX-PROGRAM-", "XXXXXXX-PROGRAM-"),
         u"新文件没有版本标记"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder(u"1.0.0.9"_s);
        const ProgramFiles files = ProgramFiles::inFolder(folder.path());
        writeBytes(files.backup, "the backup of an earlier update");
        EXPECT_EQ(swapInProgram(files, {c.data, u"1.0.0.10"_s, u"1.0.0.9"_s}).error(), c.failure);
        EXPECT_TRUE(folder.oldProgramIntactAndRunnable());
        // The earlier backup is untouched in every row, so each of these checks runs before the
        // backup step.
        EXPECT_TRUE(fileBytes(files.backup) == "the backup of an earlier update");
    }
}

TEST(Swap, ASecondSwapNeverPutsTheNewFileIntoTheBackup)
{
    ProgramFolder folder(u"1.0.0.9"_s);
    const ProgramFiles files = ProgramFiles::inFolder(folder.path());
    const QByteArray fresh = standInProgram(u"1.0.0.10"_s, 1000);
    const SwapRequest request{fresh, u"1.0.0.10"_s, u"1.0.0.9"_s};
    ASSERT_TRUE(swapInProgram(files, request).ok());
    // A second updater that had read 1.0.0.9 before the first one swapped.
    EXPECT_TRUE(swapInProgram(files, request).ok());
    EXPECT_TRUE(fileBytes(files.backup) == folder.original);
    EXPECT_TRUE(fileBytes(files.main) == fresh);
    // One with other bytes finds another program than the one it replaces.
    const QByteArray other = standInProgram(u"1.0.0.10"_s, 2000);
    EXPECT_TRUE(swapInProgram(files, {other, u"1.0.0.10"_s, u"1.0.0.9"_s}).error().contains(u"已被替换"_s));
    EXPECT_TRUE(fileBytes(files.backup) == folder.original);
    EXPECT_TRUE(fileBytes(files.main) == fresh);
}

TEST(ReleaseStatement, OnlyTheExactLinesAreRead)
{
    const QByteArray sha(64, 'a');
    struct Case
    {
        const char* name;
        QByteArray text;
        QString failure; // start of it; empty: read
    };
    // The accepted form is product, version, an optional date as line three, size, and a lowercase
    // 64-digit SHA-256, each line ending in a bare LF: four lines, or five with the date. A CR is
    // not stripped, so the CR LF row fails at the version, and dates must exist and carry leading
    // zeros.
    const Case cases[] = {
        {"good", "product=Qmartex\nversion=1.0.0.9\nsize=12\nsha256=" + sha + "\n", {}},
        {"CR LF", "product=Qmartex\r\nversion=1.0.0.9\r\nsize=12\r\nsha256=" + sha + "\r\n",
         u"发布说明格式错误: 版本号无效"_s},
        {"no last LF", "product=Qmartex\nversion=1.0.0.9\nsize=12\nsha256=" + sha,
         u"发布说明格式错误: 最后一行没有换行"_s},
        {"dated", "product=Qmartex\nversion=1.0.0.9\ndate=2026-03-01\nsize=12\nsha256=" + sha + "\n", {}},
        {"a sixth line",
         "product=Qmartex\nversion=1.0.0.9\ndate=2026-03-01\nsize=12\nsha256=" + sha + "\nx=1\n",
         u"发布说明格式错误: 应为 5 行"_s},
        {"a fifth line that is no date",
         "product=Qmartex\nversion=1.0.0.9\nsize=12\nsha256=" + sha + "\nx=1\n",
         u"发布说明格式错误: 第 3 行应为 date="_s},
        {"a day that does not exist",
         "product=Qmartex\nversion=1.0.0.9\ndate=2026-02-30\nsize=12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 日期无效"_s},
        {"a date without leading zeros",
         "product=Qmartex\nversion=1.0.0.9\ndate=2026-3-1\nsize=12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 日期无效"_s},
        {"lines swapped", "version=1.0.0.9\nproduct=Qmartex\nsize=12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 第 1 行"_s},
        {"version with a blank", "product=Qmartex\nversion=1.0.0.9 \nsize=12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 版本号无效"_s},
        {"three numbers", "product=Qmartex\nversion=1.0.9\nsize=12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 版本号无效"_s},
        {"negative size", "product=Qmartex\nversion=1.0.0.9\nsize=-12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 文件大小无效"_s},
        {"size with a sign", "product=Qmartex\nversion=1.0.0.9\nsize=+12\nsha256=" + sha + "\n",
         u"发布说明格式错误: 文件大小无效"_s},
        {"upper-case hash", "product=Qmartex\nversion=1.0.0.9\nsize=12\nsha256=" + sha.toUpper() + "\n",
         u"发布说明格式错误: SHA-256"_s},
        {"short hash", "product=Qmartex\nversion=1.0.0.9\nsize=12\nsha256=" + sha.left(63) + "\n",
         u"发布说明格式错误: SHA-256"_s},
        {"html", "<html>404</html>", u"发布说明格式错误"_s},
    };
    for (const Case& c : cases) {
        const Result<ReleaseStatement> statement = parseReleaseStatement(c.text);
        EXPECT_EQ(statement.ok(), c.failure.isEmpty()) << c.name;
        // For rows that should parse, the expected prefix is empty and matches any text; the ok()
        // check above decides those rows.
        EXPECT_TRUE(statement.error().startsWith(c.failure))
            << c.name << ": " << statement.error().toStdString();
        if (statement) {
            EXPECT_EQ(statement->product, u"Qmartex"_s);
            EXPECT_EQ(statement->version.toString(), u"1.0.0.9"_s);
            EXPECT_EQ(statement->size, 12);
            // Writing the parsed statement back must reproduce the input byte for byte, dated or
            // not, so each statement has only one accepted spelling.
            EXPECT_TRUE(statement->toText() == c.text) << c.name;
        }
    }
}
