#include "update_run.h"

#include "text/http_client.h"
#include "text/program_version.h"
#include "text/request_headers.h"
#include "update_signature.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qint64 kVersionPageBytes = 64 * 1024;
constexpr qint64 kSignatureBytes = 4 * 1024;

// A short, one-line excerpt of a served text for messages.
QString excerpt(const QByteArray& body)
{
    QString text = QString::fromUtf8(body).simplified();
    if (text.size() > 40)
        text = text.left(40) + u"..."_s;
    return text.isEmpty() ? u"(空白)"_s : text;
}

} // namespace

QString sizeText(qint64 bytes)
{
    if (bytes < 1048576)
        return u"("_s + QString::number(static_cast<double>(bytes) / 1024.0, 'f', 2) + u"KB)"_s;
    return u"("_s + QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 2) + u"MB)"_s;
}

UpdateRun::UpdateRun(const UpdateConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_files(ProgramFiles::inFolder(config.programFolder))
    , m_client(new HttpClient(this))
{
    for (const auto& [name, value] : updateHeaders())
        m_client->setDefaultHeader(name, value);
}

UpdateRun::~UpdateRun()
{
    cancel();
}

QString UpdateRun::getBuildInfo() const
{
    return readVersionMarker(m_files.main);
}

bool UpdateRun::busy() const
{
    return m_call && m_call->isRunning();
}

void UpdateRun::cancel()
{
    if (m_call)
        m_call->cancel();
    m_call = nullptr;
    m_file.clear();
}

QString UpdateRun::addressProblem(const QString& address) const
{
    if (address.trimmed().isEmpty())
        return u"没有配置升级服务地址"_s;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s) || url.host().isEmpty())
        return u"升级服务地址 %1 不是有效的 http 地址"_s.arg(address);
    return {};
}

HttpCall* UpdateRun::send(const QByteArray& method, const QString& address, qint64 maxBytes)
{
    HttpRequest request;
    request.method = method;
    request.address = address.trimmed();
    request.timeoutMs = m_config.stallTimeoutMs;
    request.maxBytes = maxBytes;
    m_call = m_client->send(request);
    return m_call;
}

void UpdateRun::check()
{
    cancel();
    if (const QString problem = addressProblem(m_config.versionUrl); !problem.isEmpty()) {
        emit checkFailed(CheckFailure::Unreachable, problem + u"(UpdateVersionUrl)"_s);
        return;
    }
    HttpCall* call = send("GET", m_config.versionUrl, kVersionPageBytes);
    connect(call, &HttpCall::finished, this, [this](const HttpResult& result) {
        m_call = nullptr;
        if (!result.ok) {
            emit checkFailed(CheckFailure::Unreachable, result.error);
            return;
        }
        const std::optional<VersionNumber> served = parseVersion(QString::fromUtf8(result.body));
        if (!served) {
            emit checkFailed(CheckFailure::NotAVersion, u"服务器返回的不是版本号: "_s + excerpt(result.body));
            return;
        }
        m_served = QString::fromUtf8(result.body).trimmed();
        const QString installed = getBuildInfo();
        emit checked(installed, m_served, isUpdateDue(installed, *served));
    });
}

void UpdateRun::querySize()
{
    cancel();
    if (const QString problem = addressProblem(m_config.fileUrl); !problem.isEmpty()) {
        emit sizeFailed(problem + u"(UpdateFileUrl)"_s);
        return;
    }
    HttpCall* call = send("HEAD", m_config.fileUrl, kVersionPageBytes);
    connect(call, &HttpCall::finished, this, [this](const HttpResult& result) {
        m_call = nullptr;
        if (!result.ok)
            emit sizeFailed(result.error);
        else
            emit sizeKnown(result.contentLength);
    });
}

void UpdateRun::install()
{
    cancel();
    if (const QString problem = addressProblem(m_config.fileUrl); !problem.isEmpty()) {
        emit installFailed(InstallFailure::Network, problem + u"(UpdateFileUrl)"_s);
        return;
    }
    // Without a usable key nothing could be verified: no point in downloading.
    if (const SignatureCheck key = checkPublicKey(m_config.publicKey); !key.ok) {
        emit installFailed(InstallFailure::Verification, key.failure);
        return;
    }
    HttpCall* call = send("GET", m_config.fileUrl, m_config.maxFileBytes);
    connect(call, &HttpCall::progress, this, &UpdateRun::downloadProgress);
    connect(call, &HttpCall::finished, this, &UpdateRun::onFile);
}

void UpdateRun::onFile(const HttpResult& result)
{
    m_call = nullptr;
    if (!result.ok) {
        emit installFailed(InstallFailure::Network, result.error);
        return;
    }
    if (result.contentLength >= 0 && result.body.size() != result.contentLength) {
        emit installFailed(
            InstallFailure::Network,
            u"传输不完整: 收到 %1 字节, 应为 %2 字节"_s.arg(result.body.size()).arg(result.contentLength));
        return;
    }
    m_file = result.body;
    emit downloaded();
    HttpCall* call = send("GET", m_config.fileUrl.trimmed() + u".sig"_s, kSignatureBytes);
    connect(call, &HttpCall::finished, this, &UpdateRun::onSignature);
}

void UpdateRun::onSignature(const HttpResult& result)
{
    m_call = nullptr;
    const QByteArray file = std::exchange(m_file, QByteArray());
    if (!result.ok) {
        emit installFailed(InstallFailure::Verification, result.status == 404
                                                             ? u"服务器上没有签名文件"_s
                                                             : u"无法获取签名文件: "_s + result.error);
        return;
    }
    const SignatureCheck verdict = verifyUpdateSignature(file, result.body, m_config.publicKey);
    if (!verdict.ok) {
        emit installFailed(InstallFailure::Verification, verdict.failure);
        return;
    }
    if (const QString error = swapInProgram(m_files, file); !error.isEmpty()) {
        emit installFailed(InstallFailure::Swap, error);
        return;
    }
    emit installed();
}

} // namespace qm
