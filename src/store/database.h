#pragma once

// A thin RAII wrapper over the SQLCipher (SQLite) C API. Values always travel
// as bound parameters; failures raise DbError with the engine's message.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace qm {

class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class Statement
{
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, QStringView value);
    Statement& bind(int index, const char16_t* value) { return bind(index, QStringView(value)); }
    template<typename T>
    requires std::is_integral_v<T> Statement& bind(int index, T value)
    {
        return bindInt64(index, static_cast<std::int64_t>(value));
    }
    Statement& bind(int index, double value);
    Statement& bindNull(int index);

    template<typename... Args>
    Statement& bindAll(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Runs one step; true while a row is available. After the last row (and
    // after a failure) the statement is reset at once, bindings kept, so that
    // it holds no read open between uses. Binding again resets a statement
    // whose rows were not all read.
    bool step();
    // Runs the statement to its end (for statements that return no rows).
    void run();
    // Resets the statement and clears its bindings.
    void reset();

    // Runs the statement with its bindings and returns the first column of
    // the first row (nothing / 0 without a row), leaving it reset: for kept
    // statements that look one value up again and again.
    std::optional<QString> scalarText();
    std::int64_t scalarInt();

    int columnCount() const;
    bool isNull(int column) const;
    QString text(int column) const;
    // The column as UTF-8 bytes, valid until the next step (no copy).
    QByteArrayView utf8(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt)
        : m_db(db)
        , m_stmt(stmt)
    {
    }
    void check(int rc, const char* what) const;
    void resetIfBusy();
    Statement& bindInt64(int index, std::int64_t value);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

class Database
{
public:
    enum class OpenMode { ExistingOnly, CreateIfMissing };

    // How long a statement waits for another program's lock before it fails
    // with "database is locked".
    static constexpr int kBusyTimeoutMs = 3000;

    Database() = default;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens the file with the key and proves that the key fits; sets WAL
    // journalling with synchronous=NORMAL (committed rows survive a crash of
    // the program). An existing file of zero bytes, or one that cannot be
    // written, is refused with a message that names it, before the engine
    // touches it.
    static Database open(const QString& path, const QByteArray& key, OpenMode mode);

    bool isOpen() const { return m_db != nullptr; }
    Statement prepare(QStringView sql);

    // Runs SQL text without parameters (may hold several statements).
    void exec(QStringView sql);

    // Prepares, binds and runs a statement that returns no rows.
    template<typename... Args>
    void run(QStringView sql, const Args&... args)
    {
        prepare(sql).bindAll(args...).run();
    }

    // The first column of the first row, or nothing when no row comes back.
    template<typename... Args>
    std::optional<QString> scalarText(QStringView sql, const Args&... args)
    {
        Statement st = prepare(sql);
        st.bindAll(args...);
        return st.scalarText();
    }

    template<typename... Args>
    std::int64_t scalarInt(QStringView sql, const Args&... args)
    {
        Statement st = prepare(sql);
        st.bindAll(args...);
        return st.scalarInt();
    }

    // Runs body inside one transaction: all of its changes land, or none.
    template<typename Body>
    void transaction(Body&& body)
    {
        exec(u"begin immediate");
        try {
            body();
        } catch (...) {
            rollback();
            throw;
        }
        exec(u"commit");
    }

    // The path of the open file; empty for a store in memory.
    QString filePath() const;

    std::int64_t lastInsertId() const;
    int changes() const;
    std::int64_t totalChanges() const;
    sqlite3* handle() const { return m_db; }

private:
    explicit Database(sqlite3* db)
        : m_db(db)
    {
    }
    void close() noexcept;
    void rollback() noexcept;

    sqlite3* m_db = nullptr;
};

} // namespace qm
