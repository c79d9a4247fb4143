#include "base/app_paths.h"
#include "base/service_settings.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qmtest;
using namespace Qt::StringLiterals;

TEST(ServiceSettings, FirstLoadCreatesAnOwnerOnlyFileWithAGeneratedPassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"conf/Qmartex.ini"_s);
    const SettingsLoad first = LoadServiceSettings(path);
    ASSERT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_TRUE(first.createdFile);
    EXPECT_TRUE(first.generatedPassword);
    EXPECT_GE(first.settings.DatabasePassword.size(), 32);
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(QFile::permissions(path) & others);

    const SettingsLoad second = LoadServiceSettings(path);
    EXPECT_FALSE(second.generatedPassword);
    EXPECT_EQ(second.settings.DatabasePassword, first.settings.DatabasePassword);
    EXPECT_EQ(second.settings.TaobaoItemHost, u"item.taobao.com"_s);
}

TEST(ServiceSettings, ReadsEveryFieldAndDerivesTheRelay)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"q.ini"_s);
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(u"ServerBase"_s, u"http://127.0.0.1:1/svc/"_s);
        ini.setValue(u"ServiceHost"_s, u"relay.example:8080"_s);
        ini.setValue(u"AppKey"_s, u"k=1"_s);
        ini.setValue(u"AppSecret"_s, u"s3cr3t"_s);
        ini.setValue(u"CodeId"_s, u" 账号 "_s);
        ini.setValue(u"DatabasePassword"_s, u"pw"_s);
        ini.setValue(u"TaobaoDomain"_s, u".taobao.com"_s);
        ini.setValue(u"ContactQQ"_s, u"12345"_s);
        ini.setValue(u"UpdatePublicKey"_s, u"abcd"_s);
    }
    const SettingsLoad load = LoadServiceSettings(path);
    ASSERT_TRUE(load.error.isEmpty());
    EXPECT_FALSE(load.createdFile);
    EXPECT_FALSE(load.generatedPassword);
    const ServiceSettings& s = load.settings;
    EXPECT_EQ(s.ServerBase, u"http://127.0.0.1:1/svc/"_s);
    EXPECT_EQ(s.AppKey, u"k=1"_s);
    EXPECT_EQ(s.AppSecret, u"s3cr3t"_s);
    EXPECT_EQ(s.CodeId, u" 账号 "_s);
    EXPECT_EQ(s.DatabasePassword, u"pw"_s);
    EXPECT_EQ(s.TaobaoDomain, u".taobao.com"_s);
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
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    const bool rootCanReadAnyway = QFile(locked).open(QIODevice::ReadOnly);
    if (!rootCanReadAnyway) {
        const SettingsLoad load = LoadServiceSettings(locked);
        EXPECT_TRUE(load.error.contains(u"无法读取设置文件"_s)) << load.error.toStdString();
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QFile f(locked);
        EXPECT_EQ(FileBytes(locked), QByteArray("DatabasePassword=pw\n"));
    }

    const SettingsLoad folder = LoadServiceSettings(dir.path());
    EXPECT_FALSE(folder.error.isEmpty());

    const QString blocker = dir.filePath(u"plainfile"_s);
    QFile(blocker).open(QIODevice::WriteOnly);
    const SettingsLoad underFile = LoadServiceSettings(blocker + u"/x.ini"_s);
    EXPECT_FALSE(underFile.error.isEmpty());
}

TEST(AppPaths, OptionBeatsEnvironmentBeatsDefault)
{
    qputenv("QMARTEX_HOME", "/tmp/qm-env-home");
    qputenv("QMARTEX_CONFIG", "/tmp/qm-env.ini");
    AppPaths fromOptions = ResolveAppPaths(u"/tmp/opt-home"_s, u"/tmp/opt.ini"_s);
    EXPECT_EQ(fromOptions.dataFolder, u"/tmp/opt-home"_s);
    EXPECT_EQ(fromOptions.configFile, u"/tmp/opt.ini"_s);
    AppPaths fromEnv = ResolveAppPaths({}, {});
    EXPECT_EQ(fromEnv.dataFolder, u"/tmp/qm-env-home"_s);
    EXPECT_EQ(fromEnv.configFile, u"/tmp/qm-env.ini"_s);
    qunsetenv("QMARTEX_HOME");
    qunsetenv("QMARTEX_CONFIG");
    SetApplicationIdentity();
    AppPaths defaults = ResolveAppPaths({}, {});
    EXPECT_TRUE(defaults.dataFolder.endsWith(u"Quillmart/Qmartex"_s)) << defaults.dataFolder.toStdString();
    EXPECT_TRUE(defaults.configFile.endsWith(u"Qmartex.ini"_s));
}
