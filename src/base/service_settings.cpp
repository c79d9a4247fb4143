#include "service_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>

#include <array>

using namespace Qt::StringLiterals;

namespace qm {

void ServiceSettings::deriveRelayAddresses()
{
    ApiRelayUrl = u"http://"_s + ServiceHost + u"/openapi/getdata.aspx"_s;
    ApiRelayReferer = u"http://"_s + ServiceHost;
}

namespace {

struct Field
{
    const char16_t* key;
    QString ServiceSettings::*member;
    const char16_t* fallback; // value used when the key is missing
};

const std::array<Field, 17> kFields{{
    {u"ServerBase", &ServiceSettings::ServerBase, u""},
    {u"ServiceHost", &ServiceSettings::ServiceHost, u""},
    {u"AppKey", &ServiceSettings::AppKey, u""},
    {u"AppSecret", &ServiceSettings::AppSecret, u""},
    {u"CodeId", &ServiceSettings::CodeId, u""},
    {u"DatabasePassword", &ServiceSettings::DatabasePassword, u""},
    {u"TaobaoItemHost", &ServiceSettings::TaobaoItemHost, u"item.taobao.com"},
    {u"TmallItemHost", &ServiceSettings::TmallItemHost, u"detail.tmall.com"},
    {u"TaobaoDomain", &ServiceSettings::TaobaoDomain, u"taobao.com"},
    {u"TmallDomain", &ServiceSettings::TmallDomain, u"tmall.com"},
    {u"HelpUrl", &ServiceSettings::HelpUrl, u""},
    {u"HomePageUrl", &ServiceSettings::HomePageUrl, u""},
    {u"ContactEmail", &ServiceSettings::ContactEmail, u""},
    {u"ContactQQ", &ServiceSettings::ContactQQ, u""},
    {u"UpdateVersionUrl", &ServiceSettings::UpdateVersionUrl, u""},
    {u"UpdateFileUrl", &ServiceSettings::UpdateFileUrl, u""},
    {u"UpdatePublicKey", &ServiceSettings::UpdatePublicKey, u""},
}};

QString randomPassword()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

SettingsLoad LoadServiceSettings(const QString& path)
{
    SettingsLoad result;
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    const bool exists = info.exists();
    if (exists && (!info.isFile() || !info.isReadable())) {
        result.error = u"无法读取设置文件 %1"_s.arg(shown);
        return result;
    }
    if (!exists) {
        if (!QDir().mkpath(info.absolutePath())) {
            result.error = u"无法创建设置文件夹 %1"_s.arg(QDir::toNativeSeparators(info.absolutePath()));
            return result;
        }
        // Create the file empty and owner-only before anything is written into it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !file.setPermissions(kOwnerOnly)) {
            result.error = u"无法创建设置文件 %1: %2"_s.arg(shown, file.errorString());
            return result;
        }
        file.close();
        result.createdFile = true;
    }

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        result.error = u"设置文件 %1 无法读取或格式错误"_s.arg(shown);
        return result;
    }
    bool write = result.createdFile;
    for (const Field& field : kFields) {
        const QString key = QString::fromUtf16(field.key);
        if (ini.contains(key)) {
            result.settings.*field.member = ini.value(key).toString();
        } else {
            result.settings.*field.member = QString::fromUtf16(field.fallback);
            if (result.createdFile)
                ini.setValue(key, result.settings.*field.member);
        }
    }
    if (result.settings.DatabasePassword.isEmpty()) {
        result.settings.DatabasePassword = randomPassword();
        ini.setValue(u"DatabasePassword"_s, result.settings.DatabasePassword);
        result.generatedPassword = true;
        write = true;
    }
    if (write) {
        ini.sync();
        QFile::setPermissions(path, kOwnerOnly);
        if (ini.status() != QSettings::NoError) {
            result.error = u"无法写入设置文件 %1"_s.arg(shown);
            return result;
        }
    }
    result.settings.deriveRelayAddresses();
    return result;
}

} // namespace qm
