#pragma once

// The exchanges with the update service, in this order: GET of the version
// page, HEAD of the program file (its size, for display), GET of the file and
// of its detached signature (file address + ".sig"); then the signature check
// and the swap. Everything runs on the event loop: nothing blocks the window.

#include "program_swap.h"
#include "version_number.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace qm {

class HttpCall;
class HttpClient;
struct HttpResult;

// The size text of the file line: "(356.27KB)" below 1,048,576 bytes, else
// "(1.53MB)", two decimals.
QString sizeText(qint64 bytes);

struct UpdateConfig
{
    QString programFolder; // where the main program lies
    QString versionUrl;
    QString fileUrl;
    QString publicKey;                       // base64 Ed25519 public key
    int stallTimeoutMs = 30000;              // a transfer that receives nothing this long fails
    qint64 maxFileBytes = 512 * 1024 * 1024; // the program file is held in memory
};

class UpdateRun : public QObject
{
    Q_OBJECT
public:
    enum class CheckFailure { Unreachable, NotAVersion };
    enum class InstallFailure { Network, Verification, Swap };

    explicit UpdateRun(const UpdateConfig& config, QObject* parent = nullptr);
    ~UpdateRun() override;

    const ProgramFiles& files() const { return m_files; }

    // The version of the installed main program, read from its file ("0"
    // when missing or without a version).
    QString getBuildInfo() const;

    // GET of the version page: checked() or checkFailed().
    void check();
    // HEAD of the program file: sizeKnown() (-1 when the service gives no
    // length) or sizeFailed().
    void querySize();
    // Download, verify and swap: installed() or installFailed().
    void install();
    // Stops the transfer under way; nothing on disk changes afterwards.
    void cancel();
    bool busy() const;

    QString servedVersion() const { return m_served; }

signals:
    void checked(const QString& installed, const QString& served, bool due);
    void checkFailed(qm::UpdateRun::CheckFailure failure, const QString& reason);
    void sizeKnown(qint64 bytes);
    void sizeFailed(const QString& reason);
    void downloadProgress(qint64 received, qint64 total);
    void downloaded();
    void installed();
    void installFailed(qm::UpdateRun::InstallFailure failure, const QString& reason);

private:
    HttpCall* send(const QByteArray& method, const QString& address, qint64 maxBytes);
    QString addressProblem(const QString& address) const;
    void onFile(const HttpResult& result);
    void onSignature(const HttpResult& result);

    UpdateConfig m_config;
    ProgramFiles m_files;
    HttpClient* m_client;
    QPointer<HttpCall> m_call;
    QString m_served;
    QByteArray m_file;
};

} // namespace qm
