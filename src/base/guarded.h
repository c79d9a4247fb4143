#pragma once

#include "base/prompter.h"
#include "store/database.h"

#include <exception>

namespace qm {

// Runs the work of a handler; a failure is shown under "错误" with the error
// icon instead of escaping into the event loop. Returns true when the work
// ran to its end.
template<typename Work>
bool guarded(Prompter& prompter, Work&& work)
{
    try {
        work();
        return true;
    } catch (const DbError& error) {
        prompter.showMessage(QStringLiteral("错误"), error.message(), Prompter::Icon::Error);
    } catch (const std::exception& error) {
        prompter.showMessage(QStringLiteral("错误"), QString::fromUtf8(error.what()), Prompter::Icon::Error);
    }
    return false;
}

} // namespace qm
