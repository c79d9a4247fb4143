#pragma once

// The one error shape of the core libraries: a function that can fail returns
// Result<T>, holding either its value or its failure: the text of the failure,
// written for the user (Chinese, with the file or address it concerns). Result<>
// carries no value. No "empty string means success", no error out-parameters.
//
//     Result<QByteArray> readAll(const QString& path);
//     if (auto r = readAll(p); !r) tell(r.error()); else use(*r);
//
// Where callers must tell failures apart, the failure has a kind beside its
// message: Result<T, E> with E a struct holding `kind` and `message` (for
// example HttpFailure, RelayFailure). Callers branch on failure().kind, never
// on the text, and show error() as it is.
//
//     Result<HttpReply, HttpFailure> r = ...;
//     if (!r && r.failure().kind == HttpFailure::Kind::TooLarge) ...

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace qm {

// The failure side, so that `return Failure{text};` reads as what it is: a
// failure told by its message only.
struct Failure
{
    QString message;
};

// E: the failure type, anything with a QString member `message` (the text
// the user is shown).
template<typename T = void, typename E = Failure>
class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E failure)
        : m_state(std::in_place_index<1>, std::move(failure))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    // The failure text; empty when the call succeeded.
    QString error() const { return ok() ? QString() : std::get<1>(m_state).message; }
    // The failure, with its kind where E has one; only when !ok().
    const E& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template<typename E>
class [[nodiscard]] Result<void, E>
{
public:
    Result() = default;
    Result(E failure)
        : m_failure(std::move(failure))
    {
    }

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    // The failure text; empty when the call succeeded.
    QString error() const { return m_failure ? m_failure->message : QString(); }
    // The failure, with its kind where E has one; only when !ok().
    const E& failure() const { return *m_failure; }

private:
    std::optional<E> m_failure;
};

} // namespace qm
