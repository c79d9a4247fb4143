#pragma once

// A dialog seam for tests: answers come from a queue, every text shown is
// recorded. A question without a queued answer fails the test.

#include "base/prompter.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace qmtest {

struct Shown
{
    enum class Kind { Message, Question, Input, SaveDialog, DownloadQuestion };
    Kind kind;
    QString caption;
    QString text;
    qm::Prompter::Icon icon = qm::Prompter::Icon::None;
    // Questions: true when No was the default answer.
    bool defaultNo = false;
    // Messages with a "复制" button: the text it copies.
    QString copyText{};
};

class ScriptedPrompter : public qm::Prompter
{
public:
    // Queue answers in the order the questions will come.
    void answerYes() { m_answers.append(QVariant(true)); }
    void answerNo() { m_answers.append(QVariant(false)); }
    void answerText(const QString& text) { m_answers.append(QVariant(text)); }
    void answerCancel() { m_answers.append(QVariant()); }
    // The download question: these choices and "开始下载". answerYes starts
    // a download whose question offers no choice (and fails the test for one
    // that does); answerNo and answerCancel cancel it.
    void answerDownload(const qm::DownloadAnswer& answer) { m_answers.append(QVariant::fromValue(answer)); }

    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    void showMessageWithCopy(const QString& caption, const QString& text, const QString& copyText,
                             Icon icon) override;
    bool askYesNo(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon) override;
    std::optional<qm::DownloadAnswer> askDownload(const qm::DownloadQuestion& question) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                           const QString& filter, const QString& proposed) override;

    const QList<Shown>& shown() const { return m_shown; }
    // Every download question asked, in order (each is also in shown() by its text).
    const QList<qm::DownloadQuestion>& downloadQuestions() const { return m_downloadQuestions; }
    const Shown& last() const;
    QStringList texts() const;
    void clear()
    {
        m_shown.clear();
        m_downloadQuestions.clear();
    }
    qsizetype pendingAnswers() const { return m_answers.size(); }
    QString lastInitial() const { return m_lastInitial; }

private:
    QVariant takeAnswer(const QString& what);
    bool ask(const QString& caption, const QString& text, Icon icon, bool defaultNo);

    QList<QVariant> m_answers;
    QList<Shown> m_shown;
    QList<qm::DownloadQuestion> m_downloadQuestions;
    QString m_lastInitial;
};

} // namespace qmtest
