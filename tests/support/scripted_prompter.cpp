/*
 * Implements the Prompter seam for tests. Each call appends a Shown entry. Each question also pops
 * the next queued answer through takeAnswer, and the answer's type decides the result: a bool for
 * yes or no, a string for text, a DownloadAnswer for the download question. When the queue is
 * empty the test fails, and the question is answered as a cancel.
 */
#include "scripted_prompter.h"

#include <gtest/gtest.h>

namespace qmtest {

QVariant ScriptedPrompter::takeAnswer(const QString& what)
{
    // An empty queue adds a non-fatal failure and gives an invalid QVariant, which every caller
    // treats as No or cancel.
    if (m_answers.isEmpty()) {
        ADD_FAILURE() << "unexpected question: " << what.toStdString();
        return {};
    }
    return m_answers.takeFirst();
}

void ScriptedPrompter::showMessage(const QString& caption, const QString& text, Icon icon)
{
    m_shown.append({Shown::Kind::Message, caption, text, icon});
}

void ScriptedPrompter::showMessageWithCopy(const QString& caption, const QString& text,
                                           const QString& copyText, Icon icon)
{
    m_shown.append({Shown::Kind::Message, caption, text, icon, false, copyText});
}

bool ScriptedPrompter::ask(const QString& caption, const QString& text, Icon icon, bool defaultNo)
{
    m_shown.append({Shown::Kind::Question, caption, text, icon, defaultNo});
    const QVariant answer = takeAnswer(text);
    // An invalid answer, such as one from answerCancel, counts as No.
    return answer.isValid() && answer.toBool();
}

bool ScriptedPrompter::askYesNo(const QString& caption, const QString& text, Icon icon)
{
    return ask(caption, text, icon, false);
}

bool ScriptedPrompter::askYesNoDefaultNo(const QString& caption, const QString& text, Icon icon)
{
    return ask(caption, text, icon, true);
}

std::optional<qm::DownloadAnswer> ScriptedPrompter::askDownload(const qm::DownloadQuestion& question)
{
    // The caption is fixed, and the question is also kept whole for downloadQuestions().
    m_shown.append({Shown::Kind::DownloadQuestion, QStringLiteral("提示"), question.text(), Icon::Question});
    m_downloadQuestions.append(question);
    const QVariant answer = takeAnswer(question.text());
    // The answer must be exactly a DownloadAnswer, not just something convertible to one.
    if (answer.canConvert<qm::DownloadAnswer>() &&
        answer.metaType() == QMetaType::fromType<qm::DownloadAnswer>())
        return answer.value<qm::DownloadAnswer>();
    if (answer.metaType() == QMetaType::fromType<bool>() && answer.toBool()) {
        // A plain yes is accepted only when nothing is packaged before and no package is named; it
        // then gives a default DownloadAnswer.
        if (question.packagedBefore > 0 || !question.package.isEmpty()) {
            ADD_FAILURE() << "the download question offers a choice; answer it with answerDownload: "
                          << question.text().toStdString();
            return std::nullopt;
        }
        return qm::DownloadAnswer{};
    }
    // No, cancel, and any other type all give nullopt.
    return std::nullopt;
}

std::optional<QString> ScriptedPrompter::askText(const QString& caption, const QString& prompt,
                                                 const QString& initial)
{
    m_shown.append({Shown::Kind::Input, caption, prompt, Icon::None});
    // The initial text is kept so that a test can check what the field was filled with.
    m_lastInitial = initial;
    const QVariant answer = takeAnswer(prompt);
    if (!answer.isValid())
        return std::nullopt;
    return answer.toString();
}

// The suffix and filter are ignored; the proposed name is recorded both as the text and as
// lastInitial.
std::optional<QString> ScriptedPrompter::askSaveFileName(const QString& title, const QString&, const QString&,
                                                         const QString& proposed)
{
    m_shown.append({Shown::Kind::SaveDialog, title, proposed, Icon::None});
    m_lastInitial = proposed;
    const QVariant answer = takeAnswer(title);
    if (!answer.isValid())
        return std::nullopt;
    return answer.toString();
}

const Shown& ScriptedPrompter::last() const
{
    // A blank Message entry stands in when nothing has been shown, so a test can compare against
    // empty text instead of indexing an empty list.
    static const Shown none{Shown::Kind::Message, {}, {}, Icon::None};
    return m_shown.isEmpty() ? none : m_shown.last();
}

QStringList ScriptedPrompter::texts() const
{
    QStringList result;
    // Texts follow the order shown, covering messages, questions, inputs and save dialogs alike.
    for (const Shown& s : m_shown)
        result.append(s.text);
    return result;
}

} // namespace qmtest
