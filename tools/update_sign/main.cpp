// update-sign: makes the key pair of update files, signs files and puts a
// release together in the form the update service publishes: the program,
// its signed release statement (.release and .release.sig) and the version
// page.

#include "core/program_version.h"
#include "updater/program_swap.h"
#include "updater/release_statement.h"
#include "updater/update_signature.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Built at first use and shared by every later call, so all standard output goes through one
// stream.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Exit status 2 marks wrong usage, apart from the 1 that fail returns.
int usage()
{
    err() << u"usage:\n"
             u"  update-sign keygen SECRET_FILE            make a key pair; prints the UpdatePublicKey line\n"
             u"  update-sign pubkey SECRET_FILE            print the UpdatePublicKey line of a secret key\n"
             u"  update-sign sign SECRET_FILE FILE [SIG]   write the signature of FILE to SIG (FILE.sig)\n"
             u"  update-sign release SECRET_FILE PROGRAM FOLDER [DATE]\n"
             u"                                            write FOLDER/"_s
          << qm::mainProgramName() << u" (a copy of PROGRAM),\n"_s
          << u"                                            its .release statement (product, version in\n"
             u"                                            PROGRAM, DATE as YYYY-MM-DD or today, size,\n"
             u"                                            sha256), the .release.sig and\n"
             u"                                            FOLDER/versioninfo.asp\n"
             u"  update-sign verify PUBLIC_KEY FILE        check FILE.release against FILE.release.sig\n"
             u"                                            and FILE against the statement"_s
          << Qt::endl;
    return 2;
}

int fail(const QString& message)
{
    err() << u"update-sign: "_s << message << Qt::endl;
    return 1;
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& data, bool ownerOnly = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    // A short write or a failed flush counts as failure, so a true result means all of data was
    // handed to the system.
    return file.write(data) == data.size() && file.flush();
}

// The secret key file holds the 64-byte secret key as base64.
std::optional<QByteArray> readSecretKey(const QString& path)
{
    const std::optional<QByteArray> text = readFile(path);
    if (!text)
        return std::nullopt;
    // trimmed drops the newline that keygen appends; any character that is not base64 aborts
    // decoding, and anything other than exactly 64 decoded bytes is refused.
    const auto key = QByteArray::fromBase64Encoding(text->trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != 64)
        return std::nullopt;
    return *key;
}

QString publicKeyLine(const QByteArray& secretKey)
{
    // The last 32 bytes of an Ed25519 secret key are its public key.
    return u"UpdatePublicKey="_s + QString::fromLatin1(secretKey.right(32).toBase64());
}

int keygen(const QString& secretPath)
{
    // Checked before a key is made; NewOnly at open also refuses a file that appears in between.
    if (QFileInfo::exists(secretPath))
        return fail(u"%1 exists; a key is never overwritten"_s.arg(secretPath));
    const qm::UpdateKeyPair pair = qm::makeUpdateKeyPair();
    // makeUpdateKeyPair reports its failure as an empty secret key.
    if (pair.secretKey.isEmpty())
        return fail(u"the signature library could not start"_s);
    QFile file(secretPath);
    // Written as base64 plus a newline, the form readSecretKey trims and decodes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(pair.secretKey.toBase64() + '\n') < 0 || !file.flush())
        return fail(u"cannot write %1"_s.arg(secretPath));
    out() << publicKeyLine(pair.secretKey) << Qt::endl;
    return 0;
}

int sign(const QByteArray& secretKey, const QString& filePath, const QString& signaturePath)
{
    const std::optional<QByteArray> data = readFile(filePath);
    if (!data)
        return fail(u"cannot read %1"_s.arg(filePath));
    // An empty result from signUpdate means signing failed.
    const QByteArray signature = qm::signUpdate(*data, secretKey);
    if (signature.isEmpty())
        return fail(u"cannot sign %1"_s.arg(filePath));
    // Check the result against the public half before it is published.
    const qm::Result<> check = qm::verifyUpdateSignature(*data, signature.toBase64(),
                                                         QString::fromLatin1(secretKey.right(32).toBase64()));
    if (!check)
        return fail(check.error());
    // Stored as base64 with a trailing newline; verify passes the file's whole text to
    // verifyUpdateSignature.
    if (!writeFile(signaturePath, signature.toBase64() + '\n'))
        return fail(u"cannot write %1"_s.arg(signaturePath));
    return 0;
}

int verify(const QString& publicKey, const QString& filePath)
{
    const std::optional<QByteArray> data = readFile(filePath);
    if (!data)
        return fail(u"cannot read %1"_s.arg(filePath));
    // The statement and its signature are found by name: FILE.release and FILE.release.sig.
    const QString statementPath = filePath + u".release"_s;
    const std::optional<QByteArray> statementText = readFile(statementPath);
    if (!statementText)
        return fail(u"cannot read %1"_s.arg(statementPath));
    const std::optional<QByteArray> signature = readFile(statementPath + u".sig"_s);
    if (!signature)
        return fail(u"cannot read %1.sig"_s.arg(statementPath));
    QString key = publicKey;
    // Takes either the bare key or the whole line that keygen and pubkey print; 16 is the length
    // of "UpdatePublicKey=".
    if (key.startsWith(u"UpdatePublicKey="_s))
        key = key.mid(16);
    // The statement's signature is checked before its text is parsed or trusted for anything.
    // After that come the product name, the file against the statement, and the version the file
    // carries.
    if (const qm::Result<> check = qm::verifyUpdateSignature(*statementText, *signature, key); !check)
        return fail(check.error());
    const qm::Result<qm::ReleaseStatement> statement = qm::parseReleaseStatement(*statementText);
    if (!statement)
        return fail(statement.error());
    if (statement->product != qm::releaseProductName())
        return fail(u"the statement names another product: %1"_s.arg(statement->product));
    if (const qm::Result<> matches = qm::checkAgainstStatement(*statement, *data); !matches)
        return fail(matches.error());
    // Compared as text, so the marker must spell the version exactly as the statement's toString
    // does.
    const QString marked = qm::readVersionMarker(filePath);
    if (marked != statement->version.toString())
        return fail(u"%1 carries version %2, the statement says %3"_s.arg(filePath, marked,
                                                                          statement->version.toString()));
    out() << u"good release: "_s << statement->product << u" "_s << statement->version.toString() << Qt::endl;
    return 0;
}

int release(const QByteArray& secretKey, const QString& program, const QString& folder, const QString& day)
{
    // Update refuses a statement older than the one it installed last: every
    // statement carries the day of its release (today unless given).
    const QDate date = day.isEmpty() ? QDate::currentDate() : QDate::fromString(day, Qt::ISODate);
    // Parsing and printing again must give back the same text, so only the exact YYYY-MM-DD
    // spelling is accepted; an empty day skips this test and means today.
    if (!date.isValid() || (!day.isEmpty() && date.toString(Qt::ISODate) != day))
        return fail(u"%1 is not a date as YYYY-MM-DD"_s.arg(day));
    // The version comes from the marker inside PROGRAM, not from anything on the command line.
    const std::optional<qm::VersionNumber> version = qm::parseVersion(qm::readVersionMarker(program));
    if (!version)
        return fail(u"%1 carries no version"_s.arg(program));
    const std::optional<QByteArray> data = readFile(program);
    if (!data)
        return fail(u"cannot read %1"_s.arg(program));
    if (!QDir().mkpath(folder))
        return fail(u"cannot create %1"_s.arg(folder));
    const QDir dir(folder);
    // The copy always takes mainProgramName, whatever PROGRAM itself is called.
    const QString file = dir.filePath(qm::mainProgramName());
    if (!writeFile(file, *data))
        return fail(u"cannot write %1"_s.arg(file));
    // The statement says what the file is; its signature vouches for both.
    const QString statementPath = file + u".release"_s;
    // The statement is built from the product name, version, date and the program's bytes, so it
    // describes the copy just written.
    const QByteArray statement =
        qm::ReleaseStatement::describe(qm::releaseProductName(), *version, date, *data).toText();
    if (!writeFile(statementPath, statement))
        return fail(u"cannot write %1"_s.arg(statementPath));
    // sign reads the statement back from disk and checks its own signature; its nonzero status is
    // passed on unchanged.
    if (const int status = sign(secretKey, statementPath, statementPath + u".sig"_s); status != 0)
        return status;
    // The version page is the bare version text, nothing around it.
    if (!writeFile(dir.filePath(u"versioninfo.asp"_s), version->toString().toLatin1()))
        return fail(u"cannot write the version page"_s);
    out() << version->toString() << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
    // The same bytes as on Linux: no "\r" before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    // Drops the program's own name, so args[0] is the command.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString& command = args[0];
    if (command == u"keygen"_s && args.size() == 2)
        return keygen(args[1]);
    if (command == u"verify"_s && args.size() == 3)
        return verify(args[1], args[2]);
    // Only these three commands need the secret key, and it is read once for all of them. sign
    // defaults SIG to FILE.sig. For release, args.value(4) gives an empty string when DATE is
    // absent, which means today.
    if ((command == u"pubkey"_s && args.size() == 2) ||
        (command == u"sign"_s && (args.size() == 3 || args.size() == 4)) ||
        (command == u"release"_s && (args.size() == 4 || args.size() == 5))) {
        const std::optional<QByteArray> secretKey = readSecretKey(args[1]);
        if (!secretKey)
            return fail(u"%1 is not a secret key file made by keygen"_s.arg(args[1]));
        if (command == u"pubkey"_s) {
            out() << publicKeyLine(*secretKey) << Qt::endl;
            return 0;
        }
        if (command == u"sign"_s)
            return sign(*secretKey, args[2], args.size() == 4 ? args[3] : args[2] + u".sig"_s);
        return release(*secretKey, args[2], args[3], args.value(4));
    }
    // Any unknown command or wrong argument count ends here.
    return usage();
}
