#include "program_check.h"

#include "core/program_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// What a program file is: whether it can be read as an executable of a known
// format, whether it is a program (not an object file or a library), and the
// bytes that say which platform runs it.
struct ProgramKind
{
    bool valid = false;
    bool program = false;
    QByteArray platform;
};

quint16 word(const QByteArray& bytes, qsizetype at, bool little)
{
    const auto b0 = static_cast<quint16>(static_cast<unsigned char>(bytes[at]));
    const auto b1 = static_cast<quint16>(static_cast<unsigned char>(bytes[at + 1]));
    return little ? static_cast<quint16>(b0 | (b1 << 8)) : static_cast<quint16>((b0 << 8) | b1);
}

quint32 longWord(const QByteArray& bytes, qsizetype at)
{
    return quint32(word(bytes, at, true)) | (quint32(word(bytes, at + 2, true)) << 16);
}

// ELF: the identification bytes (magic, class, byte order, version), the
// file type and the machine.
ProgramKind elfKind(const QByteArray& head)
{
    constexpr quint16 kExecutable = 2;   // ET_EXEC
    constexpr quint16 kSharedObject = 3; // ET_DYN: position-independent executables
    constexpr int kDataIndex = 5;        // EI_DATA
    constexpr char kLittle = 1;          // ELFDATA2LSB
    ProgramKind kind;
    if (head.size() < 20)
        return kind;
    const bool little = head[kDataIndex] == kLittle;
    const quint16 type = word(head, 16, little);
    kind.valid = true;
    kind.program = type == kExecutable || type == kSharedObject;
    kind.platform = head.first(7) + head.mid(18, 2);
    return kind;
}

// PE (Windows): the COFF header's machine and characteristics, and the
// optional header's magic (PE32 or PE32+) and subsystem.
ProgramKind peKind(QFile& file, const QByteArray& head)
{
    constexpr quint16 kExecutableImage = 0x0002; // IMAGE_FILE_EXECUTABLE_IMAGE
    constexpr quint16 kDll = 0x2000;             // IMAGE_FILE_DLL
    ProgramKind kind;
    if (head.size() < 0x40)
        return kind;
    const quint32 peAt = longWord(head, 0x3C);
    if (peAt > 1024 * 1024 || !file.seek(peAt))
        return kind;
    const QByteArray pe = file.read(24 + 70);
    if (pe.size() < 24 + 70 || !pe.startsWith(QByteArrayView("PE\0\0", 4)))
        return kind;
    const quint16 characteristics = word(pe, 22, true);
    kind.valid = true;
    kind.program = (characteristics & kExecutableImage) != 0 && (characteristics & kDll) == 0;
    // Machine, then the optional header's magic; the subsystem (window or
    // console) may differ between the programs of one platform.
    kind.platform = QByteArray("PE") + pe.mid(4, 2) + pe.mid(24, 2);
    return kind;
}

ProgramKind readProgramKind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64);
    if (head.startsWith("\x7f"
                        "ELF"))
        return elfKind(head);
    if (head.startsWith("MZ"))
        return peKind(file, head);
    return {};
}

QString runningProgram()
{
#ifdef Q_OS_LINUX
    return u"/proc/self/exe"_s;
#else
    return QCoreApplication::applicationFilePath();
#endif
}

} // namespace

Result<> checkProgramFile(const QString& path, const QString& expectedVersion)
{
    const ProgramKind self = readProgramKind(runningProgram());
    if (!self.valid)
        return Failure{u"无法确定本机的程序格式"_s};
    const ProgramKind candidate = readProgramKind(path);
    if (!candidate.valid || !candidate.program)
        return Failure{u"新文件不是可执行程序"_s};
    if (candidate.platform != self.platform)
        return Failure{u"新文件不是本机平台的程序"_s};
    const QString marked = readVersionMarker(path);
    if (marked == u"0"_s)
        return Failure{u"新文件没有版本标记"_s};
    if (marked != expectedVersion)
        return Failure{u"新文件的版本是 %1, 应为 %2"_s.arg(marked, expectedVersion)};
    return {};
}

} // namespace qm
