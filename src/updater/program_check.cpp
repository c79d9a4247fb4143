#include "program_check.h"

#include "text/program_version.h"

#include <QDir>
#include <QFile>

#include <cstring>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The part of an ELF file header that says what runs it: the identification
// bytes (magic, class, byte order, version), the file type and the machine.
struct ElfKind
{
    unsigned char ident[7] = {};
    quint16 type = 0;
    quint16 machine = 0;
    bool valid = false;
};

constexpr quint16 kElfExecutable = 2;   // ET_EXEC
constexpr quint16 kElfSharedObject = 3; // ET_DYN: position-independent executables
constexpr int kElfClassIndex = 4;       // EI_CLASS
constexpr int kElfDataIndex = 5;        // EI_DATA
constexpr unsigned char kElfLittle = 1; // ELFDATA2LSB

ElfKind readElfKind(const QString& path)
{
    ElfKind kind;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return kind;
    const QByteArray head = file.read(20);
    if (head.size() < 20 || !head.startsWith("\x7f"
                                             "ELF"))
        return kind;
    std::memcpy(kind.ident, head.constData(), sizeof kind.ident);
    const auto word = [&](int at) {
        const auto lo = static_cast<quint16>(static_cast<unsigned char>(head[at]));
        const auto hi = static_cast<quint16>(static_cast<unsigned char>(head[at + 1]));
        return head[kElfDataIndex] == kElfLittle ? static_cast<quint16>(lo | (hi << 8))
                                                 : static_cast<quint16>((lo << 8) | hi);
    };
    kind.type = word(16);
    kind.machine = word(18);
    kind.valid = true;
    return kind;
}

QString runningProgram()
{
#ifdef Q_OS_LINUX
    return u"/proc/self/exe"_s;
#else
    return {};
#endif
}

} // namespace

Result<> checkProgramFile(const QString& path, const QString& expectedVersion)
{
    const ElfKind self = readElfKind(runningProgram());
    if (!self.valid)
        return Failure{u"无法确定本机的程序格式"_s};
    const ElfKind candidate = readElfKind(path);
    if (!candidate.valid)
        return Failure{u"新文件不是可执行程序"_s};
    if (candidate.type != kElfExecutable && candidate.type != kElfSharedObject)
        return Failure{u"新文件不是可执行程序"_s};
    if (std::memcmp(candidate.ident, self.ident, sizeof self.ident) != 0 || candidate.machine != self.machine)
        return Failure{u"新文件不是本机平台的程序"_s};
    const QString marked = readVersionMarker(path);
    if (marked == u"0"_s)
        return Failure{u"新文件没有版本标记"_s};
    if (marked != expectedVersion)
        return Failure{u"新文件的版本是 %1, 应为 %2"_s.arg(marked, expectedVersion)};
    return {};
}

} // namespace qm
