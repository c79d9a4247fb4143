/*
 * Tests loadServiceSettings and resolveAppPaths as a caller sees them, each test in its own
 * QTemporaryDir. A first load creates the settings file with owner-only access and a generated
 * DatabasePassword. Later loads read values exactly as written and add nothing but a missing
 * password line, in the file's own encoding and line breaks. Empty, non-UTF-8, conflicting, binary
 * or misplaced settings are refused with an error naming the file and key, and the file's bytes
 * and mode stay as they were. The AppPaths test sets QMARTEX_HOME and QMARTEX_CONFIG for the whole
 * process and must unset them before it checks the defaults.
 */
#include "base/app_paths.h"
#include "base/service_settings.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

TEST(ServiceSettings, FirstLoadCreatesAnOwnerOnlyFileWithAGeneratedPassword)
{
    QTemporaryDir dir;
    // The "conf" folder does not exist in the fresh temporary folder, so the load has to create
    // the folder as well as the file.
    const QString path = dir.filePath(u"conf/Qmartex.ini"_s);
    const Result<SettingsLoad> first = loadServiceSettings(path);
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    EXPECT_TRUE(first->createdFile);
    EXPECT_TRUE(first->generatedPassword);
    EXPECT_GE(first->settings.DatabasePassword.size(), 32);
    // The group and other read/write bits; only Unix can check them, because only there must none
    // be set.
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
#ifdef Q_OS_UNIX
    // (Windows has no such modes: the user's own profile folder keeps it.)
    EXPECT_FALSE(QFile::permissions(path) & others);
#else
    // Keeps the mask from being an unused variable where the Unix check is compiled out.
    Q_UNUSED(others);
#endif

    // Loading again at the same path must find the stored password and not make a new one;
    // TaobaoItemHost was never written, so it comes back as item.taobao.com.
    const Result<SettingsLoad> second = loadServiceSettings(path);
    EXPECT_FALSE(second->generatedPassword);
    EXPECT_EQ(second->settings.DatabasePassword, first->settings.DatabasePassword);
    EXPECT_EQ(second->settings.TaobaoItemHost, u"item.taobao.com"_s);
}

TEST(ServiceSettings, ReadsEveryFieldAndDerivesTheRelay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"q.ini"_s);
    {
        // QSettings writes the file in its own INI form, and the loader must read that form too.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(u"ServerBase"_s, u"http://127.0.0.1:1/svc/"_s);
        // ServiceHost is a bare host and port with no scheme; the two relay values below are
        // derived from it.
        ini.setValue(u"ServiceHost"_s, u"relay.example:8080"_s);
        // A value that contains '=' must be kept whole, with only the first '=' splitting key from
        // value.
        ini.setValue(u"AppKey"_s, u"k=1"_s);
        ini.setValue(u"AppSecret"_s, u"s3cr3t"_s);
        // The blanks around the value must survive: nothing is trimmed.
        ini.setValue(u"CodeId"_s, u" 账号 "_s);
        ini.setValue(u"DatabasePassword"_s, u"pw"_s);
        ini.setValue(u"TaobaoDomain"_s, u".taobao.com"_s);
        ini.setValue(u"ContactQQ"_s, u"12345"_s);
        ini.setValue(u"UpdatePublicKey"_s, u"abcd"_s);
    }
    const Result<SettingsLoad> load = loadServiceSettings(path);
    ASSERT_TRUE(load.ok());
    EXPECT_FALSE(load->createdFile);
    EXPECT_FALSE(load->generatedPassword);
    const ServiceSettings& s = load->settings;
    EXPECT_EQ(s.ServerBase, u"http://127.0.0.1:1/svc/"_s);
    EXPECT_EQ(s.AppKey, u"k=1"_s);
    EXPECT_EQ(s.AppSecret, u"s3cr3t"_s);
    EXPECT_EQ(s.CodeId, u" 账号 "_s);
    EXPECT_EQ(s.DatabasePassword, u"pw"_s);
    EXPECT_EQ(s.TaobaoDomain, u".taobao.com"_s);
    // TmallDomain was not written, so the loader falls back to tmall.com.
    EXPECT_EQ(s.TmallDomain, u"tmall.com"_s);
    EXPECT_EQ(s.ContactQQ, u"12345"_s);
    EXPECT_EQ(s.UpdatePublicKey, u"abcd"_s);
    EXPECT_EQ(s.ApiRelayUrl, u"http://relay.example:8080/openapi/getdata.aspx"_s);
    EXPECT_EQ(s.ApiRelayReferer, u"http://relay.example:8080"_s);
}

TEST(ServiceSettings, UnreadableOrMisplacedFilesGiveOneClearError)
{
    QTemporaryDir dir;
    const QString locked = dir.filePath(u"locked.ini"_s);
    {
        QFile f(locked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("DatabasePassword=pw\n");
    }
    // Write-only for the owner, so an ordinary user cannot read the file.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // root can open the file whatever its mode, so the unreadable-file check runs only when this
    // open really fails.
    const bool rootCanReadAnyway = QFile(locked).open(QIODevice::ReadOnly);
    if (!rootCanReadAnyway) {
        const Result<SettingsLoad> load = loadServiceSettings(locked);
        EXPECT_TRUE(load.error().contains(u"无法读取设置文件"_s)) << load.error().toStdString();
    }
    // Reading is given back so that the bytes can be compared: the failed load must not have
    // rewritten the file.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QFile f(locked);
        EXPECT_EQ(fileBytes(locked), QByteArray("DatabasePassword=pw\n"));
    }

    // A folder is no settings file and must not be taken as one.
    const Result<SettingsLoad> folder = loadServiceSettings(dir.path());
    EXPECT_FALSE(folder.ok());

    // A path below a plain file can be neither read nor created, so the load must fail and not try
    // to make it.
    const QString blocker = dir.filePath(u"plainfile"_s);
    QFile(blocker).open(QIODevice::WriteOnly);
    const Result<SettingsLoad> underFile = loadServiceSettings(blocker + u"/x.ini"_s);
    EXPECT_FALSE(underFile.ok());
}

TEST(AppPaths, OptionBeatsEnvironmentBeatsDefault)
{
    // These variables are set for the whole test process and are cleared again below, before the
    // defaults are checked.
    qputenv("QMARTEX_HOME", "/tmp/qm-env-home");
    qputenv("QMARTEX_CONFIG", "/tmp/qm-env.ini");
    // Absolute paths, as the system writes them (a drive letter on Windows).
    const auto absolute = [](const QString& path) { return QFileInfo(path).absoluteFilePath(); };
    // Explicit options win over the environment variables set above.
    AppPaths fromOptions = resolveAppPaths(u"/tmp/opt-home"_s, u"/tmp/opt.ini"_s);
    EXPECT_EQ(fromOptions.dataFolder, absolute(u"/tmp/opt-home"_s));
    EXPECT_EQ(fromOptions.configFile, absolute(u"/tmp/opt.ini"_s));
    // Empty options fall back to the environment.
    AppPaths fromEnv = resolveAppPaths({}, {});
    EXPECT_EQ(fromEnv.dataFolder, absolute(u"/tmp/qm-env-home"_s));
    EXPECT_EQ(fromEnv.configFile, absolute(u"/tmp/qm-env.ini"_s));
    qunsetenv("QMARTEX_HOME");
    qunsetenv("QMARTEX_CONFIG");
    // The defaults are read only after setApplicationIdentity; the checks below expect the folder
    // to end in the two names given there.
    setApplicationIdentity();
    AppPaths defaults = resolveAppPaths({}, {});
    EXPECT_TRUE(defaults.dataFolder.endsWith(u"Quillmart/Qmartex"_s)) << defaults.dataFolder.toStdString();
    EXPECT_TRUE(defaults.configFile.endsWith(u"Qmartex.ini"_s));
}

namespace {

// Writes raw bytes with no encoding or line-break translation. A failing ASSERT returns only from
// this helper, so the caller's checks still run and report the case.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Values are taken exactly as written: no lists, escapes, inline comments or
// trimming; only a pair of enclosing double quotes is removed. A file that
// needs nothing added is not written.
TEST(ServiceSettings, ValuesAreReadExactlyAsWrittenAndTheFileIsLeftAlone)
{
    // Each case gives the file's raw bytes and the expected DatabasePassword, AppKey and
    // TaobaoItemHost; a default applies when the case leaves a field out. Only one outer pair of
    // quotes is removed: ""q"" gives "q" and a lone opening quote stays. The key is matched in any
    // case. Commented lines are ignored, keys are read from any section, and an empty value stays
    // empty instead of falling back to the default.
    struct Case
    {
        const char* name;
        QByteArray file;
        QString password;
        QString appKey = u""_s;
        QString taobaoItemHost = u"item.taobao.com"_s; // the value used when the key is missing
    } cases[] = {
        {"comma", "DatabasePassword=ab,cd\n", u"ab,cd"_s},
        {"semicolon", "DatabasePassword=ab;cd\n", u"ab;cd"_s},
        {"backslashes", "DatabasePassword=a\\b\\\\c\\n\n", u"a\\b\\\\c\\n"_s},
        {"enclosing quotes", "DatabasePassword=\"x, y; z\"\n", u"x, y; z"_s},
        {"inner quotes", "DatabasePassword=say \"hi\"\n", u"say \"hi\""_s},
        {"a lone quote", "DatabasePassword=\"abc\n", u"\"abc"_s},
        {"doubled quotes", "DatabasePassword=\"\"q\"\"\n", u"\"q\""_s},
        {"blanks", "DatabasePassword=  two  blanks \t\nAppKey = k \n", u"  two  blanks \t"_s, u" k "_s},
        {"at signs", "DatabasePassword=@p@ss@\n", u"@p@ss@"_s},
        {"equals signs", "DatabasePassword==a=b=\n", u"=a=b="_s},
        {"comment characters inside a value", "DatabasePassword=#x ;y\n", u"#x ;y"_s},
        {"empty value", "DatabasePassword=pw\nTaobaoItemHost=\nAppKey=\n", u"pw"_s, u""_s, u""_s},
        {"missing key", "DatabasePassword=pw", u"pw"_s},
        {"comments and sections",
         "# DatabasePassword=old\n; AppKey=old\n[General]\nDatabasePassword=pw\n"
         "[Other]\nAppKey=k\n",
         u"pw"_s, u"k"_s},
        {"windows line breaks", "\xEF\xBB\xBF[General]\r\nDatabasePassword=pw\r\nAppKey=k\r\n", u"pw"_s,
         u"k"_s},
        {"key in another case", "databasepassword=pw\n", u"pw"_s},
        {"the same value twice", "DatabasePassword=pw\nDatabasePassword=pw\n", u"pw"_s},
        {"chinese", "DatabasePassword=密码 一二\n", u"密码 一二"_s},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // Each case gets a file of its own, named after the case; the names contain blanks.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + u".ini"_s);
        writeFile(path, c.file);
        const Result<SettingsLoad> load = loadServiceSettings(path);
        ASSERT_TRUE(load.ok()) << c.name << ": " << load.error().toStdString();
        EXPECT_EQ(load->settings.DatabasePassword, c.password) << c.name;
        EXPECT_EQ(load->settings.AppKey, c.appKey) << c.name;
        EXPECT_EQ(load->settings.TaobaoItemHost, c.taobaoItemHost) << c.name;
        EXPECT_EQ(load->settings.TmallDomain, u"tmall.com"_s) << c.name;
        EXPECT_FALSE(load->createdFile) << c.name;
        EXPECT_FALSE(load->generatedPassword) << c.name;
        // No case lacks a password, so the loader must not have written to any file.
        EXPECT_EQ(fileBytes(path), c.file) << c.name;
    }
    // One file per case; a lock or temporary file left by any load would make the count larger.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), std::size(cases)); // no lock or temporary files
}

// A missing DatabasePassword is the one thing added to an existing file: one
// line beside the other settings, every other line, comment and byte kept.
TEST(ServiceSettings, AMissingPasswordIsAddedAsOneLineAndEverythingElseIsKept)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"q.ini"_s);
    // The head ends with no line break after its last [General] setting, and the tail starts the
    // [Notes] section.
    const QByteArray head = "; written by the installer\r\n[General]\r\nAppKey=k,1\r\nAppSecret=s;2";
    const QByteArray tail = "\r\n[Notes]\r\n# keep me\r\n";
    writeFile(path, head + tail);
    const Result<SettingsLoad> first = loadServiceSettings(path);
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    EXPECT_TRUE(first->generatedPassword);
    EXPECT_FALSE(first->createdFile);
    EXPECT_EQ(first->settings.AppSecret, u"s;2"_s);
    const QString password = first->settings.DatabasePassword;
    ASSERT_GE(password.size(), 32);
    // The new line goes right after the last [General] line and before [Notes], with the file's
    // own CRLF: the file becomes head + "\r\nDatabasePassword=<password>" + tail.
    EXPECT_EQ(fileBytes(path), head + "\r\nDatabasePassword=" + password.toLatin1() + tail);

    const QByteArray written = fileBytes(path);
    // A second load finds the added line, writes nothing and leaves no lock file.
    const Result<SettingsLoad> second = loadServiceSettings(path);
    EXPECT_FALSE(second->generatedPassword);
    EXPECT_EQ(second->settings.DatabasePassword, password);
    EXPECT_EQ(second->settings.AppKey, u"k,1"_s);
    EXPECT_EQ(fileBytes(path), written);
    EXPECT_FALSE(QFile::exists(path + u".lock"_s));

    // A file of comments only gets the line at its end.
    const QString bare = dir.filePath(u"bare.ini"_s);
    // No section, no setting and no line break at the end: the line is added after a "\n", since
    // the file holds no CRLF.
    writeFile(bare, "# nothing set yet");
    const Result<SettingsLoad> fromBare = loadServiceSettings(bare);
    ASSERT_TRUE(fromBare->generatedPassword);
    EXPECT_EQ(fileBytes(bare),
              "# nothing set yet\nDatabasePassword=" + fromBare->settings.DatabasePassword.toLatin1() + "\n");
}

// A credential that cannot be read is never replaced: the message names the
// file and the key, and the file stays as it was.
TEST(ServiceSettings, AValueThatCannotBeReadIsAnErrorNamingFileAndKey)
{
    // Each case names the key the error must mention. In the invalid UTF-8 case it is AppSecret,
    // not the password. Keys match in any case, so "databasepassword" in [Other] conflicts with
    // the first value.
    struct Case
    {
        const char* name;
        QByteArray file;
        const char* key;
    } cases[] = {
        {"empty password", "AppKey=k\nDatabasePassword=\n", "DatabasePassword"},
        {"empty quoted password", "DatabasePassword=\"\"\n", "DatabasePassword"},
        {"not utf-8", "DatabasePassword=pw\nAppSecret=\xC3\x28\xFF\n", "AppSecret"},
        {"password not utf-8", "DatabasePassword=\xD6\xD0\xCE\xC4\n", "DatabasePassword"},
        {"two different passwords", "DatabasePassword=one\n[Other]\ndatabasepassword=two\n",
         "DatabasePassword"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + u".ini"_s);
        writeFile(path, c.file);
        const Result<SettingsLoad> load = loadServiceSettings(path);
        // The error shows the path in the system's own form.
        EXPECT_TRUE(load.error().contains(QDir::toNativeSeparators(path)))
            << c.name << load.error().toStdString();
        EXPECT_TRUE(load.error().contains(QString::fromLatin1(c.key)))
            << c.name << load.error().toStdString();
        EXPECT_FALSE(load.ok()) << c.name;
        // An empty or unreadable password is never replaced by a generated one: the file stays
        // byte for byte.
        EXPECT_EQ(fileBytes(path), c.file) << c.name;
    }
}

// Files that --config may name by mistake or on purpose: what is read, what
// is refused and why, and that nothing is written through a link or has its
// mode changed.
TEST(ServiceSettings, FilesThatAreNoPlainSettingsFile)
{
    QTemporaryDir dir;
    const QByteArray settings = "ServiceHost=relay.example\nDatabasePassword=pw-7Qsecret\n";
    // The encoder adds no byte-order mark, so each case puts FF FE in front by hand.
    QStringEncoder utf16(QStringConverter::Utf16LE);
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool link = false;
        // The refusal's message must start with this text; when it is empty the file must be read.
        QString error; // the start of the refusal; empty: read
        QString host;  // ServiceHost when read
    } cases[] = {
        {"UTF-16 with its byte-order mark (Notepad's Unicode)",
         QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(QString::fromUtf8(settings))),
         false,
         {},
         u"relay.example"_s},
        {"a binary file",
         QByteArray("\x7F"
                    "ELF\x02\x01\x01\0\0\0ServiceHost=x\n",
                    22),
         false, u"设置文件"_s},
#ifdef Q_OS_UNIX // a QFile::link on Windows is a shortcut (.lnk), no link the system follows
        {"a link to a complete file", settings, true, {}, u"relay.example"_s},
        {"a link to a file without DatabasePassword", "ServiceHost=relay.example\n", true, u"设置文件"_s},
#endif
    };
    // Numbers each case's target and link files so that no two cases share a file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = dir.filePath(u"target%1.ini"_s.arg(n));
        const QString path = c.link ? dir.filePath(u"link%1.ini"_s.arg(n)) : target;
        ++n;
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // The mode gives read access to group and others, so any change by the loader, such as the
        // owner-only mode of a new file, would show below.
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));
        const QFileDevice::Permissions mode = QFile::permissions(target);
        if (c.link) {
            // The link is made after the target is written, so the loader sees a symbolic link to
            // a complete file.
            ASSERT_TRUE(QFile::link(target, path));
        }

        const Result<SettingsLoad> load = loadServiceSettings(path);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(load.ok()) << load.error().toStdString();
            EXPECT_EQ(load->settings.ServiceHost, c.host);
            EXPECT_EQ(load->settings.DatabasePassword, u"pw-7Qsecret"_s);
        } else {
            EXPECT_TRUE(load.error().startsWith(c.error)) << load.error().toStdString();
            EXPECT_TRUE(load.error().contains(QDir::toNativeSeparators(path))) << load.error().toStdString();
            // The refusal must not echo the file's password.
            EXPECT_FALSE(load.error().contains(u"pw-7Qsecret"_s));
        }
        // Even for the link to a file without a password, nothing was added through the link.
        EXPECT_EQ(fileBytes(target), c.bytes);
        EXPECT_EQ(QFile::permissions(target), mode);
        if (c.link) {
            // The link must still be a link and not have been replaced by a plain file.
            EXPECT_TRUE(QFileInfo(path).isSymLink());
        }
    }
}

// A UTF-16 file without DatabasePassword gets the line in UTF-16, and keeps its mode.
TEST(ServiceSettings, AUtf16FileGetsThePasswordInItsOwnEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"q.ini"_s);
    QStringEncoder utf16(QStringConverter::Utf16LE);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line ends in CRLF, so the added line must use CRLF as well.
    file.write(QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(u"ServiceHost=中转.example\r\n"_s)));
    file.close();
    // A mode the loader would not choose for a new file, so any rewrite that changed the mode
    // would show.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFileDevice::Permissions mode = QFile::permissions(path);
    const Result<SettingsLoad> load = loadServiceSettings(path);
    ASSERT_TRUE(load.ok()) << load.error().toStdString();
    EXPECT_TRUE(load->generatedPassword);
    EXPECT_EQ(load->settings.ServiceHost, u"中转.example"_s);
    EXPECT_EQ(QFile::permissions(path), mode);
    const QByteArray bytes = fileBytes(path);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    QStringDecoder decoder(QStringConverter::Utf16LE);
    // After the byte-order mark the text is the old line plus "DatabasePassword=<password>\r\n",
    // all in UTF-16LE.
    EXPECT_EQ(QString(decoder.decode(bytes.mid(2))), u"ServiceHost=中转.example\r\nDatabasePassword="_s +
                                                         load->settings.DatabasePassword + u"\r\n"_s);
    // Loading again reads the UTF-16 line back as the same password.
    EXPECT_EQ(loadServiceSettings(path)->settings.DatabasePassword, load->settings.DatabasePassword);
}
