#include "database.h"

#include "database_errors.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString fileOf(sqlite3* db)
{
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

// The engine's text, told in Chinese with what to do for the failures a user can act on.
QString engineMessage(sqlite3* db, int rc, const QString& file = {})
{
    const QString text = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return databaseErrorText(rc, text, file.isEmpty() ? fileOf(db) : file);
}

QString readOnlyMessage(const QString& file)
{
    return u"数据库文件 %1 是只读的,无法写入。请去掉该文件的只读属性(或换一个有写入权限的数据文件夹)后再启动。"_s
        .arg(QDir::toNativeSeparators(file));
}

} // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void Statement::check(int rc, const char* what) const
{
    if (rc != SQLITE_OK)
        throw DbError(QString::fromLatin1(what) + u": "_s + engineMessage(m_db, rc));
}

Statement& Statement::bind(int index, const QString& value)
{
    return bind(index, QStringView(value));
}

Statement& Statement::bind(int index, QStringView value)
{
    const QByteArray utf8 = value.toUtf8();
    // A null QString still binds as an empty text, never as NULL.
    resetIfBusy();
    check(sqlite3_bind_text(m_stmt, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement& Statement::bindInt64(int index, std::int64_t value)
{
    resetIfBusy();
    check(sqlite3_bind_int64(m_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    resetIfBusy();
    check(sqlite3_bind_double(m_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bindNull(int index)
{
    resetIfBusy();
    check(sqlite3_bind_null(m_stmt, index), "bind");
    return *this;
}

void Statement::resetIfBusy()
{
    if (sqlite3_stmt_busy(m_stmt))
        sqlite3_reset(m_stmt);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Reset at once, keeping the bindings: a statement that has given its
    // last row no longer holds a read open (which would keep the write-ahead
    // log from being checkpointed and other programs' commits waiting).
    if (rc == SQLITE_DONE) {
        sqlite3_reset(m_stmt);
        return false;
    }
    const QString message = engineMessage(m_db, rc);
    sqlite3_reset(m_stmt);
    throw DbError(message);
}

std::optional<QString> Statement::scalarText()
{
    resetIfBusy();
    std::optional<QString> value;
    if (step()) {
        value = text(0);
        sqlite3_reset(m_stmt);
    }
    return value;
}

std::int64_t Statement::scalarInt()
{
    resetIfBusy();
    std::int64_t value = 0;
    if (step()) {
        value = integer(0);
        sqlite3_reset(m_stmt);
    }
    return value;
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? QString::fromUtf8(data, size) : QString();
}

QByteArrayView Statement::utf8(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? QByteArrayView(data, size) : QByteArrayView();
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

// ---- Database ----

Database::Database(Database&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Database::~Database()
{
    close();
}

void Database::close() noexcept
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

namespace {

constexpr int kFreshStoreRetries = 10;

// Whether the file was written in the last half minute.
bool isFreshFile(const QFileInfo& info)
{
    QFileInfo now(info);
    now.refresh();
    return now.exists() && now.lastModified().secsTo(QDateTime::currentDateTime()) < 30;
}

} // namespace

Database Database::open(const QString& path, const QByteArray& key, OpenMode mode)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QFileInfo info(absolute);
    if (info.exists()) {
        // The engine would take an empty file for a new database and build
        // one into it; an existing file of no bytes is a store that lost its
        // contents, and it is left as it is for the user to look at.
        if (info.isFile() && info.size() == 0)
            throw DbError(u"数据库文件 %1 是空的(0 字节),数据库已损坏。该文件保持原样未作改动;"
                          u"请从备份恢复它,或把它移走后重新启动以建立新的数据库。"_s.arg(
                              QDir::toNativeSeparators(absolute)));
        // Opened read-only, the engine would leave its -wal and -shm files
        // behind, read-only as well, and they would keep the store from
        // opening once the file is writable again: refuse before opening.
        for (const QString& file : {absolute, QString(absolute + u"-wal"_s), QString(absolute + u"-shm"_s)}) {
            const QFileInfo part(file);
            if (part.exists() && !part.isWritable())
                throw DbError(readOnlyMessage(file));
        }
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (mode == OpenMode::CreateIfMissing)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(absolute.toUtf8().constData(), &raw, flags, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK)
        throw DbError(engineMessage(raw, rc, absolute));
    sqlite3_extended_result_codes(raw, 1);
    // Wait for other programs from the very first read on: the key check and
    // the journal switch below both meet a store that another program is
    // opening or creating at the same moment.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The engine falls back to read-only when the file cannot be written;
    // nothing has been read yet, so no -wal or -shm file exists so far.
    if (sqlite3_db_readonly(raw, "main") == 1)
        throw DbError(readOnlyMessage(absolute));
    if (!key.isEmpty()) {
        const int keyRc = sqlite3_key(raw, key.constData(), int(key.size()));
        if (keyRc != SQLITE_OK)
            throw DbError(engineMessage(raw, keyRc));
    }
    // The first read proves the key: a wrong one gives "file is not a database".
    // A store that another program brought in a moment ago can give the same
    // while that program is opening it: such a store is read again for a
    // second before the key counts as wrong.
    for (int attempt = 0;; ++attempt) {
        const int checked =
            sqlite3_exec(raw, "select count(*) from sqlite_master;", nullptr, nullptr, nullptr);
        if (checked == SQLITE_OK)
            break;
        if ((checked & 0xff) != SQLITE_NOTADB || attempt == kFreshStoreRetries || !isFreshFile(info)) {
            db.exec(u"select count(*) from sqlite_master;"); // tells the failure, naming the file
            break;
        }
        QThread::msleep(100);
    }
    // Committed rows survive a crash of the program; a page cache large enough
    // for a list of 100,000 rows decrypts each page once per load; after a
    // checkpoint the write-ahead log is cut back to a few megabytes.
    db.exec(u"PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-32768;"
            u" PRAGMA journal_size_limit=4194304;");
    return db;
}

void Database::rollback() noexcept
{
    sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
}

Statement Database::prepare(QStringView sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(engineMessage(m_db, rc));
    return Statement(m_db, stmt);
}

void Database::exec(QStringView sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message =
            error ? databaseErrorText(rc, QString::fromUtf8(error), fileOf(m_db)) : engineMessage(m_db, rc);
        sqlite3_free(error);
        throw DbError(message);
    }
}

QString Database::filePath() const
{
    const char* name = m_db ? sqlite3_db_filename(m_db, "main") : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

std::int64_t Database::totalChanges() const
{
    return sqlite3_total_changes(m_db);
}

} // namespace qm
