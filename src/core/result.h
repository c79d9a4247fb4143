#pragma once

// The one error shape of the core libraries: a function that can fail returns
// Result<T>, holding either its value or the text of its failure, written for
// the user (Chinese, with the file or address it concerns). Result<> carries no
// value. No "empty string means success", no error out-parameters.
//
//     Result<QByteArray> readAll(const QString& path);
//     if (auto r = readAll(p); !r) tell(r.error()); else use(*r);

#include <QString>

#include <utility>
#include <variant>

namespace qm {

// The failure side, so that `return Failure{text};` reads as what it is.
struct Failure
{
    QString message;
};

template<typename T = void>
class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure.message))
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
    QString error() const { return ok() ? QString() : std::get<1>(m_state); }

private:
    std::variant<T, QString> m_state;
};

template<>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure)
        : m_error(std::move(failure.message))
        , m_failed(true)
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_error; }

private:
    QString m_error;
    bool m_failed = false;
};

} // namespace qm
