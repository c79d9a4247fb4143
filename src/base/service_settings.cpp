#include "service_settings.h"

#include "core/file_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>

#include <array>
#include <optional>
#include <utility>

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

constexpr QLatin1StringView kPasswordKey("DatabasePassword");

QString randomPassword()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// One line of the settings file, kept byte for byte so that a rewrite changes
// nothing but the lines it adds.
struct Line
{
    QByteArray raw;      // without its line break
    QByteArray key;      // set on key=value lines
    QByteArray valueRaw; // everything after the first '=' up to the line end
    bool hasEnd = false; // the line ended with a line break
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin).toByteArray();
}

// The settings file as our own small INI dialect: one key=value per line, the
// key trimmed of blanks, the value everything after the first '=' to the line
// end (nothing trimmed, no escapes, no inline comments), a value enclosed in
// double quotes taken without them; "[section]" lines and lines starting with
// '#' or ';' are kept and carry no value.
struct SettingsFile
{
    QByteArray bom;
    QList<Line> lines;
    QByteArray lineBreak = "\n";

    static SettingsFile parse(const QByteArray& bytes)
    {
        SettingsFile file;
        QByteArrayView rest(bytes);
        if (rest.startsWith("\xEF\xBB\xBF")) {
            file.bom = rest.first(3).toByteArray();
            rest = rest.sliced(3);
        }
        bool lineBreakKnown = false;
        while (!rest.isEmpty()) {
            Line line;
            const qsizetype end = rest.indexOf('\n');
            QByteArrayView text = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            line.hasEnd = end >= 0;
            if (text.endsWith('\r')) {
                text.chop(1);
                if (!lineBreakKnown)
                    file.lineBreak = "\r\n";
            }
            lineBreakKnown = lineBreakKnown || line.hasEnd;
            line.raw = text.toByteArray();
            const QByteArray trimmed = trimBlanks(text);
            const bool comment = trimmed.startsWith('#') || trimmed.startsWith(';');
            const bool section = trimmed.startsWith('[') && trimmed.endsWith(']');
            const qsizetype eq = text.indexOf('=');
            if (!comment && !section && eq > 0) {
                line.key = trimBlanks(text.first(eq));
                line.valueRaw = text.sliced(eq + 1).toByteArray();
            }
            file.lines.append(line);
        }
        return file;
    }

    // The lines that set key (compared without regard to case).
    QList<const Line*> find(QLatin1StringView key) const
    {
        QList<const Line*> found;
        for (const Line& line : lines) {
            if (!line.key.isEmpty() && QLatin1StringView(line.key).compare(key, Qt::CaseInsensitive) == 0)
                found.append(&line);
        }
        return found;
    }

    // Adds key=value after the last line that sets a known key, else before the
    // first section, else at the end.
    void add(QLatin1StringView key, const QString& value)
    {
        Line line;
        QByteArray encoded = value.toUtf8();
        if (encoded.size() >= 2 && encoded.startsWith('"') && encoded.endsWith('"'))
            encoded = '"' + encoded + '"';
        line.key = QByteArray(key.data(), key.size());
        line.valueRaw = encoded;
        line.raw = line.key + '=' + encoded;
        line.hasEnd = true;

        qsizetype at = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const Field& field : kFields) {
                if (!lines[i].key.isEmpty() &&
                    QString::fromLatin1(lines[i].key)
                            .compare(QString::fromUtf16(field.key), Qt::CaseInsensitive) == 0)
                    at = i + 1;
            }
        }
        if (at < 0) {
            for (qsizetype i = 0; i < lines.size() && at < 0; ++i) {
                if (trimBlanks(lines[i].raw).startsWith('['))
                    at = i;
            }
        }
        if (at < 0)
            at = lines.size();
        if (at > 0)
            lines[at - 1].hasEnd = true; // a last line without its break gets one
        lines.insert(at, line);
    }

    QByteArray bytes() const
    {
        QByteArray out = bom;
        for (const Line& line : lines) {
            out += line.raw;
            if (line.hasEnd)
                out += lineBreak;
        }
        return out;
    }
};

// The value of a line as the program uses it: quotes around it removed, the
// bytes decoded as UTF-8. Nothing when the bytes are not UTF-8.
std::optional<QString> decodeValue(const QByteArray& raw)
{
    QByteArray bytes = raw;
    if (bytes.size() >= 2 && bytes.startsWith('"') && bytes.endsWith('"'))
        bytes = bytes.sliced(1, bytes.size() - 2);
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

enum class ReadOutcome { Complete, PasswordMissing };

// Reads every field from the file's lines. A key that is not there takes its
// fallback; a key set twice to different values, a value that is not UTF-8
// text and an empty DatabasePassword are errors that name the file and key.
Result<ReadOutcome> readFields(const SettingsFile& file, const QString& shown, ServiceSettings& settings)
{
    ReadOutcome outcome = ReadOutcome::Complete;
    for (const Field& field : kFields) {
        const QString keyText = QString::fromUtf16(field.key);
        const QByteArray keyLatin1 = keyText.toLatin1();
        const QList<const Line*> found = file.find(QLatin1StringView(keyLatin1));
        if (found.isEmpty()) {
            settings.*field.member = QString::fromUtf16(field.fallback);
            if (QLatin1StringView(keyLatin1) == kPasswordKey)
                outcome = ReadOutcome::PasswordMissing;
            continue;
        }
        for (const Line* line : found) {
            if (line->valueRaw != found.first()->valueRaw)
                return Failure{u"设置文件 %1 中的 %2 出现了多次且值不同,无法确定用哪一个,请只保留一行"_s.arg(
                    shown, keyText)};
        }
        const std::optional<QString> value = decodeValue(found.first()->valueRaw);
        if (!value)
            return Failure{u"设置文件 %1 中 %2 的值无法读取(不是 UTF-8 文本),请用 UTF-8 编码保存该文件"_s.arg(
                shown, keyText)};
        if (value->isEmpty() && QLatin1StringView(keyLatin1) == kPasswordKey)
            return Failure{u"设置文件 %1 中的 %2 是空的,请填写数据库的密码"_s.arg(shown, keyText)};
        settings.*field.member = *value;
    }
    return outcome;
}

constexpr int kOpenAttempts = 40;
constexpr unsigned long kOpenRetryMs = 50;

struct FileRead
{
    bool exists = false;
    bool symlink = false;
    bool utf16 = false; // saved as UTF-16 with its byte-order mark; bytes hold it as UTF-8
    QByteArray bytes;
};

Result<FileRead> readFile(const QString& path, const QString& shown)
{
    FileRead read;
    const QFileInfo info(path);
    read.exists = info.exists();
    read.symlink = info.isSymLink();
    if (!read.exists)
        return read;
    if (!info.isFile())
        return Failure{u"无法读取设置文件 %1"_s.arg(shown)};
    QFile file(path);
    // On Windows a file being replaced by another program (QSaveFile's rename)
    // cannot be opened for a moment; a short wait sees the new file.
    for (int attempt = 0; !file.open(QIODevice::ReadOnly); ++attempt) {
        if (attempt == kOpenAttempts)
            return Failure{u"无法读取设置文件 %1: %2"_s.arg(shown, fileErrorText(file))};
        QThread::msleep(kOpenRetryMs);
    }
    read.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Failure{u"无法读取设置文件 %1: %2"_s.arg(shown, fileErrorText(file))};
    // Windows Notepad's "Unicode" is UTF-16 with its byte-order mark.
    for (const auto& [bom, encoding] : {std::pair{QByteArrayView("\xFF\xFE"), QStringConverter::Utf16LE},
                                        std::pair{QByteArrayView("\xFE\xFF"), QStringConverter::Utf16BE}}) {
        if (read.bytes.startsWith(bom)) {
            QStringDecoder decoder(encoding);
            const QString text = decoder.decode(QByteArrayView(read.bytes).sliced(2));
            if (decoder.hasError() || read.bytes.size() % 2 != 0)
                return Failure{u"设置文件 %1 不是文本文件,请检查 --config 指向的文件"_s.arg(shown)};
            read.bytes = text.toUtf8();
            read.utf16 = true;
            break;
        }
    }
    // A settings file is text: a NUL byte means something else was named.
    if (read.bytes.contains('\0'))
        return Failure{u"设置文件 %1 不是文本文件(含有二进制数据),请检查 --config 指向的文件"_s.arg(shown)};
    return read;
}

// Replaces the file in one step: a reader sees the old or the new file, never
// a part of one, and a program killed while writing leaves the old file.
// An existing file keeps its mode; a new one is readable by its owner only.
Result<> writeFile(const QString& path, const QString& shown, const QByteArray& bytes, bool existed)
{
    // On Windows the rename fails while another program has the file open to
    // read it; that lasts a moment, so the write is tried again.
    for (int attempt = 0;; ++attempt) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || (!existed && !file.setPermissions(kOwnerOnly)) ||
            file.write(bytes) != bytes.size())
            return Failure{u"无法写入设置文件 %1: %2"_s.arg(shown, fileErrorText(file))};
        if (file.commit())
            return {};
        if (attempt == kOpenAttempts)
            return Failure{u"无法写入设置文件 %1: %2"_s.arg(shown, fileErrorText(file))};
        QThread::msleep(kOpenRetryMs);
    }
}

} // namespace

Result<SettingsLoad> loadServiceSettings(const QString& path)
{
    SettingsLoad result;
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());

    // Most starts find a complete file and need no lock and no write.
    Result<FileRead> read = readFile(path, shown);
    if (!read)
        return Failure{read.error()};
    if (read->exists) {
        const Result<ReadOutcome> outcome =
            readFields(SettingsFile::parse(read->bytes), shown, result.settings);
        if (!outcome)
            return Failure{outcome.error()};
        if (*outcome == ReadOutcome::Complete) {
            result.settings.deriveRelayAddresses();
            return result;
        }
    }

    // Something must be added. Programs started together take turns here, and
    // each reads the file again under the lock, so that only the first makes
    // the password and every other one reads it.
    if (!QDir().mkpath(info.absolutePath()))
        return Failure{u"无法创建设置文件夹 %1"_s.arg(QDir::toNativeSeparators(info.absolutePath()))};
    QLockFile lock(info.absoluteFilePath() + u".lock"_s);
    if (!lock.tryLock(30000)) {
        return Failure{lock.error() == QLockFile::LockFailedError
                           ? u"设置文件 %1 正被另一个程序写入,请稍后再试"_s.arg(shown)
                           : u"无法锁定设置文件 %1 (无法创建 %2)"_s.arg(
                                 shown, QDir::toNativeSeparators(info.absoluteFilePath() + u".lock"_s))};
    }
    read = readFile(path, shown);
    if (!read)
        return Failure{read.error()};
    SettingsFile file = SettingsFile::parse(read->bytes);
    result.settings = ServiceSettings();
    const Result<ReadOutcome> outcome = readFields(file, shown, result.settings);
    if (!outcome)
        return Failure{outcome.error()};
    if (*outcome == ReadOutcome::PasswordMissing) {
        result.settings.DatabasePassword = randomPassword();
        result.generatedPassword = true;
    }
    if (!read->exists) {
        // A new file lists every key, so that whoever installs the program
        // sees what can be set.
        for (const Field& field : kFields) {
            const QByteArray key = QString::fromUtf16(field.key).toLatin1();
            file.add(QLatin1StringView(key), result.settings.*field.member);
        }
        result.createdFile = true;
    } else if (result.generatedPassword) {
        file.add(kPasswordKey, result.settings.DatabasePassword);
    }
    if (result.createdFile || result.generatedPassword) {
        // Never written through a link: it may lead to another user's file.
        if (read->symlink) {
            return Failure{u"设置文件 %1 是符号链接,程序不会通过它写入 DatabasePassword;请在它指向的文件中"
                           u"加上 DatabasePassword 一行,或用 --config 指定实际的文件"_s.arg(shown)};
        }
        QByteArray bytes = file.bytes();
        if (read->utf16) {
            QStringEncoder encoder(QStringConverter::Utf16LE);
            const QByteArray encoded = encoder.encode(QString::fromUtf8(bytes));
            bytes = QByteArray("\xFF\xFE", 2) + encoded;
        }
        if (const Result<> written = writeFile(path, shown, bytes, read->exists); !written)
            return Failure{written.error()};
    }
    result.settings.deriveRelayAddresses();
    return result;
}

} // namespace qm
