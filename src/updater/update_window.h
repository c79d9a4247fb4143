#pragma once

// The window of Update: the file line with its size and status, the status
// texts and the progress of the transfer, and the question whether to start
// the main program when the window closes.

#include "base/prompter.h"
#include "update_run.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qm {

struct UpdateWindowContext
{
    UpdateConfig config;
    QStringList mainProgramArguments; // handed on when the main program is started
    Prompter* prompter = nullptr;
};

class UpdateWindow : public QWidget
{
    Q_OBJECT
public:
    explicit UpdateWindow(const UpdateWindowContext& context, QWidget* parent = nullptr);
    ~UpdateWindow() override;

    QString getBuildInfo() const;

    // Handlers.
    // The first step of the run, 100 ms after the window was made: the
    // texts of the check and the short pause before the request.
    void startRun();
    void cancelClick();

    QTimer* timer() { return &m_timer; }
    // The short pause before the first request.
    const QTimer* pauseTimer() const { return &m_pause; }
    UpdateRun* run() const { return m_run; }
    // True once the run has ended and the button reads "完成".
    bool runFinished() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    // The window closes: stops the run, or when it has ended offers to start
    // the main program.
    void endRunOnClose();
    void checkVersions();
    void onChecked(const QString& installed, const QString& served, bool due);
    void onSizeKnown(qint64 bytes);
    void onStatementAccepted(qint64 size);
    void onProgress(qint64 received, qint64 total);
    void onInstalled();
    void onInstallFailed(UpdateRun::InstallFailure failure, const QString& reason);
    enum class Outcome { None, UpToDate, Installed, Failed };
    void endWithoutUpdate(const QString& message, Prompter::Icon icon, Outcome outcome);
    void finishRun(Outcome outcome, const QString& detail = {});
    static QString startQuestion(Outcome outcome);
    void setStatus(const QString& text, const QString& detail = {});
    void startMainProgram();

    UpdateWindowContext m_ctx;
    UpdateRun* m_run;
    QTimer m_timer;
    QTimer m_pause;
    QLabel* m_title = nullptr;
    QLabel* m_msgCaption = nullptr;
    QTableWidget* m_grid = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_transferBegun = false;
    Outcome m_outcome = Outcome::None;
    bool m_closing = false;
};

} // namespace qm
