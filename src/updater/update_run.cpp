/*
 * Drives one update over HTTP as a chain of asynchronous calls, each started from the finished
 * handler of the one before it. check() must run before install(): it stores the served and
 * installed versions that acceptStatement() later compares against the signed statement. The
 * verified statement in m_statement then sets the download's byte cap and deadline, and the file
 * is checked against it before the swap. m_call holds only the latest call, and each entry point
 * calls cancel() first, so at most one call started here is held at a time.
 */
#include "update_run.h"

#include "core/http_client.h"
#include "core/program_version.h"
#include "core/request_headers.h"
#include "last_release.h"
#include "update_signature.h"

#include <QUrl>

#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Cap on the body of the version page and of the HEAD reply.
constexpr qint64 kVersionPageBytes = 64 * 1024;
// Cap on the release statement and on its signature text.
constexpr qint64 kStatementBytes = 4 * 1024;

// A short, one-line excerpt of a served text for messages.
QString excerpt(const QByteArray& body)
{
    // simplified() turns line breaks and runs of blanks into single spaces, so a served HTML page
    // fits on one message line; a 100-character body becomes 40 characters plus "...".
    QString text = QString::fromUtf8(body).simplified();
    if (text.size() > 40)
        text = text.left(40) + u"..."_s;
    return text.isEmpty() ? u"(空白)"_s : text;
}

// The server answered that there is no such file.
bool isNotFound(const HttpFailure& failure)
{
    // Only status 404 counts as "not found"; timeouts, refused connections and other codes get the
    // general "could not fetch" text.
    return failure.kind == HttpFailure::Kind::Status && failure.status == 404;
}

} // namespace

QString sizeText(qint64 bytes)
{
    // 1048576 is 1024 × 1024: 2048 bytes gives "(2.00KB)", while 1048576 bytes is already
    // "(1.00MB)".
    if (bytes < 1048576)
        return u"("_s + QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) + u"KB)"_s;
    return u"("_s + QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + u"MB)"_s;
}

int fileDeadlineMs(const UpdateConfig& config, qint64 bytes)
{
    // A configured rate of zero or below becomes 1, so the division never fails or turns negative.
    const qint64 rate = qMax<qint64>(1, config.minFileBytesPerSecond);
    // With the defaults (20480 bytes/s, 30000 ms), a 10485760-byte file gets 10485760 × 1000 /
    // 20480 = 512000 ms plus 30000, which is 542000 ms.
    const qint64 ms = bytes * 1000 / rate + config.pageDeadlineMs;
    // HttpRequest takes an int, so longer deadlines are clamped to INT_MAX instead of wrapping.
    return static_cast<int>(qMin<qint64>(ms, std::numeric_limits<int>::max()));
}

UpdateRun::UpdateRun(const UpdateConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_files(ProgramFiles::inFolder(config.programFolder))
    , m_client(new HttpClient(this))
{
    // Set once on the client, these headers go out with every request this run sends.
    for (const auto& [name, value] : updateHeaders())
        m_client->setDefaultHeader(name, value);
}

UpdateRun::~UpdateRun()
{
    // Stops any transfer still under way before the client, a child of this object, goes away, and
    // drops the held statement text.
    cancel();
}

QString UpdateRun::getBuildInfo() const
{
    return readVersionMarker(m_files.main);
}

bool UpdateRun::busy() const
{
    // m_call is a QPointer, so it also reads null once the HttpCall object has been deleted, not
    // only after a handler cleared it.
    return m_call && m_call->isRunning();
}

void UpdateRun::cancel()
{
    if (m_call)
        m_call->cancel();
    // Cleared even when nothing was running, so busy() is false right after cancel().
    m_call = nullptr;
    // Any statement text waiting for its signature is dropped, so an earlier chain cannot leave
    // text behind for a later install.
    m_statementText.clear();
}

Result<> UpdateRun::checkAddress(const QString& address) const
{
    // Blank or whitespace-only addresses fail before any parsing.
    if (address.trimmed().isEmpty())
        return Failure{u"没有配置升级服务地址"_s};
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return Failure{u"升级服务地址 %1 不是有效的 http 地址"_s.arg(address)};
    return {};
}

HttpCall* UpdateRun::send(const QByteArray& method, const QString& address, qint64 maxBytes, int deadlineMs)
{
    HttpRequest request;
    request.method = method;
    // Trimmed here, so callers may pass the configured address as it stands.
    request.address = address.trimmed();
    // Two limits: the stall timeout ends a transfer that receives nothing for that long, and the
    // deadline caps the whole transfer.
    request.timeoutMs = m_config.stallTimeoutMs;
    request.deadlineMs = deadlineMs;
    request.maxBytes = maxBytes;
    // Recorded so that cancel() can reach the call while it runs.
    m_call = m_client->send(request);
    return m_call;
}

void UpdateRun::check()
{
    cancel();
    if (Result<> address = checkAddress(m_config.versionUrl); !address) {
        // The name of the setting is added so the message points at what to correct.
        emit checkFailed(CheckFailure::Unreachable, address.error() + u"(UpdateVersionUrl)"_s);
        return;
    }
    HttpCall* call = send("GET", m_config.versionUrl, kVersionPageBytes, m_config.pageDeadlineMs);
    connect(call, &HttpCall::finished, this, [this](const HttpResult& result) {
        // Each finished handler clears m_call first, because that call is over whatever the
        // outcome.
        m_call = nullptr;
        if (!result) {
            emit checkFailed(CheckFailure::Unreachable,
                             result.error() + u": "_s + m_config.versionUrl.trimmed());
            return;
        }
        const std::optional<VersionNumber> served = parseVersion(QString::fromUtf8(result->body));
        if (!served) {
            emit checkFailed(CheckFailure::NotAVersion,
                             u"服务器返回的不是版本号: "_s + excerpt(result->body));
            return;
        }
        // Kept as the parsed version's text, not the raw body, so acceptStatement() compares it
        // with the statement version in the same format.
        m_served = served->toString();
        // The installed version is read only now; acceptStatement() and the swap both use this
        // value.
        m_installed = getBuildInfo();
        emit checked(m_installed, m_served, isUpdateDue(m_installed, *served));
    });
}

void UpdateRun::querySize()
{
    cancel();
    if (Result<> address = checkAddress(m_config.fileUrl); !address) {
        emit sizeFailed(address.error() + u"(UpdateFileUrl)"_s);
        return;
    }
    // The size is only shown; a failure here ends the run in the window before install() is
    // called.
    HttpCall* call = send("HEAD", m_config.fileUrl, kVersionPageBytes, m_config.pageDeadlineMs);
    connect(call, &HttpCall::finished, this, [this](const HttpResult& result) {
        m_call = nullptr;
        if (!result)
            emit sizeFailed(result.error() + u": "_s + m_config.fileUrl.trimmed());
        else
            emit sizeKnown(result->contentLength);
    });
}

void UpdateRun::install()
{
    // The checks below run in order (address, key, whether the file may be swapped), so a run that
    // cannot finish fails before any download.
    cancel();
    if (Result<> address = checkAddress(m_config.fileUrl); !address) {
        emit installFailed(InstallFailure::Network, address.error() + u"(UpdateFileUrl)"_s);
        return;
    }
    // Without a usable key nothing could be verified: no point in downloading.
    if (Result<> key = checkPublicKey(m_config.publicKey); !key) {
        emit installFailed(InstallFailure::Verification, key.error());
        return;
    }
    if (const InstallKind kind = installKind(); !kind.swappable()) {
        // m_served comes from the last check(); the text names the version that is available.
        emit installFailed(InstallFailure::NotWritable, notWritableText(m_files, kind, m_served));
        return;
    }
    HttpCall* call =
        send("GET", m_config.fileUrl.trimmed() + u".release"_s, kStatementBytes, m_config.pageDeadlineMs);
    connect(call, &HttpCall::finished, this, &UpdateRun::onStatement);
}

void UpdateRun::onStatement(const HttpResult& result)
{
    m_call = nullptr;
    const QString address = m_config.fileUrl.trimmed() + u".release"_s;
    if (!result) {
        emit installFailed(InstallFailure::Verification,
                           isNotFound(result.failure())
                               ? QString(u"服务器上没有发布说明: "_s + address)
                               : QString(u"无法获取发布说明: "_s + result.error() + u": "_s + address));
        return;
    }
    // Held until its signature arrives: the signature is verified against these exact bytes, not
    // against a fresh download.
    m_statementText = result->body;
    // The signature address is the statement address plus ".sig".
    HttpCall* call = send("GET", address + u".sig"_s, kStatementBytes, m_config.pageDeadlineMs);
    connect(call, &HttpCall::finished, this, &UpdateRun::onStatementSignature);
}

void UpdateRun::onStatementSignature(const HttpResult& result)
{
    m_call = nullptr;
    const QString address = m_config.fileUrl.trimmed() + u".release.sig"_s;
    if (!result) {
        // Cleared on every path out of this handler, so the unverified text is never kept after a
        // failure.
        m_statementText.clear();
        emit installFailed(InstallFailure::Verification,
                           isNotFound(result.failure())
                               ? QString(u"服务器上没有签名文件: "_s + address)
                               : QString(u"无法获取签名文件: "_s + result.error() + u": "_s + address));
        return;
    }
    Result<ReleaseStatement> statement = acceptStatement(result->body);
    m_statementText.clear();
    if (!statement) {
        emit installFailed(InstallFailure::Verification, statement.error());
        return;
    }
    m_statement = *statement;
    // Sent before the file request so the window can size the progress bar from the signed length.
    emit statementAccepted(m_statement.size);
    HttpCall* call =
        send("GET", m_config.fileUrl, m_statement.size, fileDeadlineMs(m_config, m_statement.size));
    connect(call, &HttpCall::progress, this, &UpdateRun::downloadProgress);
    connect(call, &HttpCall::finished, this, &UpdateRun::onFile);
}

Result<ReleaseStatement> UpdateRun::acceptStatement(const QByteArray& signature)
{
    // The signature is checked over the raw text first; parsing happens only after it holds.
    if (Result<> verdict = verifyUpdateSignature(m_statementText, signature, m_config.publicKey); !verdict)
        return Failure{verdict.error()};
    Result<ReleaseStatement> statement = parseReleaseStatement(m_statementText);
    if (!statement)
        return statement;
    // The statement's product, its version against the served one, and its version against the
    // installed one are checked in this order.
    if (statement->product != releaseProductName())
        return Failure{u"发布说明是另一个产品的(%1)"_s.arg(statement->product)};
    const QString version = statement->version.toString();
    if (version != m_served)
        return Failure{u"发布说明的版本 %1 与版本信息 %2 不符"_s.arg(version, m_served)};
    if (!isUpdateDue(m_installed, statement->version))
        return Failure{u"发布说明的版本 %1 不比已安装的 %2 新"_s.arg(version, m_installed)};
    // An unreadable record of the last release stops the install; when no record exists, the
    // statement is compared with an empty optional.
    const Result<std::optional<LastRelease>> last = readLastRelease(m_config.programFolder);
    if (!last)
        return Failure{last.error()};
    if (Result<> order = checkNotOlderThan(*statement, *last); !order)
        return Failure{order.error()};
    // Example: with the default cap of 536870912 bytes (512 MiB), a statement of 600000000 bytes
    // is refused before any download.
    if (statement->size > m_config.maxFileBytes)
        return Failure{
            u"发布说明的文件大小 %1 字节超过上限 %2 字节"_s.arg(statement->size).arg(m_config.maxFileBytes)};
    return statement;
}

void UpdateRun::onFile(const HttpResult& result)
{
    m_call = nullptr;
    if (!result) {
        emit installFailed(InstallFailure::Network, result.error() + u": "_s + m_config.fileUrl.trimmed());
        return;
    }
    const HttpReply& reply = *result;
    // A contentLength of -1 means the server gave none, and the length check is skipped. If 1000
    // bytes arrive against an announced 1200, the install fails here.
    if (reply.contentLength >= 0 && reply.body.size() != reply.contentLength) {
        emit installFailed(InstallFailure::Network,
                           u"传输不完整: 收到 %1 字节, 应为 %2 字节: %3"_s.arg(reply.body.size())
                               .arg(reply.contentLength)
                               .arg(m_config.fileUrl.trimmed()));
        return;
    }
    // Emitted before the checks so the window shows post-processing while they run.
    emit downloaded();
    // The downloaded bytes are checked against the signed statement.
    if (Result<> matches = checkAgainstStatement(m_statement, reply.body); !matches) {
        emit installFailed(InstallFailure::Verification, matches.error());
        return;
    }
    // Kept before the swap: a swap that fails then leaves a record of a
    // statement that may be tried again, never an installed one without it.
    if (m_statement.date.isValid()) {
        if (Result<> kept = writeLastRelease(m_config.programFolder, m_statement); !kept) {
            emit installFailed(InstallFailure::Swap, kept.error());
            return;
        }
    }
    // The swap gets the new bytes, the version they carry and the installed version read at check
    // time.
    const SwapRequest request{reply.body, m_statement.version.toString(), m_installed};
    if (Result<> swapped = swapInProgram(m_files, request); !swapped) {
        emit installFailed(InstallFailure::Swap, swapped.error());
        return;
    }
    emit installed();
}

} // namespace qm
