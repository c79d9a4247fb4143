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
    enum class Kind { Message, Question, Input, SaveDialog };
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

    void showMessage(const QString& caption, const QString& text, Icon icon) override;
    void showMessageWithCopy(const QString& caption, const QString& text, const QString& copyText,
                             Icon icon) override;
    bool askYesNo(const QString& caption, const QString& text, Icon icon) override;
    bool askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon) override;
    std::optional<QString> askText(const QString& caption, const QString& prompt,
                                   const QString& initial) override;
    std::optional<QString> askSaveFileName(const QString& title, const QString& defaultSuffix,
                                           const QString& filter, const QString& proposed) override;

    const QList<Shown>& shown() const { return m_shown; }
    const Shown& last() const;
    QStringList texts() const;
    void clear() { m_shown.clear(); }
    qsizetype pendingAnswers() const { return m_answers.size(); }
    QString lastInitial() const { return m_lastInitial; }

private:
    QVariant takeAnswer(const QString& what);
    bool ask(const QString& caption, const QString& text, Icon icon, bool defaultNo);

    QList<QVariant> m_answers;
    QList<Shown> m_shown;
    QString m_lastInitial;
};

} // namespace qmtest
