#pragma once

// The exchanges with the update service, in this order: GET of the version
// page, HEAD of the program file (its size, for display), GET of the signed
// release statement (file address + ".release") and of its signature (+
// ".release.sig"), then GET of the file itself; then the checks of the file
// against the statement and the swap. Everything runs on the event loop:
// nothing blocks the window.

#include "core/http_client.h"
#include "program_swap.h"
#include "release_statement.h"
#include "version_number.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace qm {

// The size text of the file line: "(356.27KB)" below 1,048,576 bytes, else
// "(1.53MB)", two decimals.
QString sizeText(qint64 bytes);

struct UpdateConfig
{
    QString programFolder; // where the main program lies
    QString versionUrl;
    QString fileUrl;
    QString publicKey;                        // base64 Ed25519 public key
    int stallTimeoutMs = 30000;               // a transfer that receives nothing this long fails
    int pageDeadlineMs = 30000;               // the version page and the statement, whole transfer
    qint64 minFileBytesPerSecond = 20 * 1024; // the file's deadline follows from its signed size
    qint64 maxFileBytes = 512 * 1024 * 1024;  // the program file is held in memory
};

// The whole-transfer deadline of a file of this size: the time it takes at
// the slowest rate still taken as working, plus the page deadline for the
// connection itself.
int fileDeadlineMs(const UpdateConfig& config, qint64 bytes);

class UpdateRun : public QObject
{
    Q_OBJECT
public:
    enum class CheckFailure { Unreachable, NotAVersion };
    enum class InstallFailure { Network, Verification, Swap, NotWritable };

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
    // How the programs are installed (may Update swap the file?).
    InstallKind installKind() const { return installKindOf(m_files); }

    // Statement, download, checks and swap: installed() or installFailed().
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
    // The signed statement holds: the file of this size is downloaded next.
    void statementAccepted(qint64 size);
    void downloadProgress(qint64 received, qint64 total);
    void downloaded();
    void installed();
    void installFailed(qm::UpdateRun::InstallFailure failure, const QString& reason);

private:
    HttpCall* send(const QByteArray& method, const QString& address, qint64 maxBytes, int deadlineMs);
    Result<> checkAddress(const QString& address) const;
    void onStatement(const HttpResult& result);
    void onStatementSignature(const HttpResult& result);
    Result<ReleaseStatement> acceptStatement(const QByteArray& signature);
    void onFile(const HttpResult& result);

    UpdateConfig m_config;
    ProgramFiles m_files;
    HttpClient* m_client;
    QPointer<HttpCall> m_call;
    QString m_served;
    QString m_installed; // as read when the version page was checked
    QByteArray m_statementText;
    ReleaseStatement m_statement;
};

} // namespace qm
