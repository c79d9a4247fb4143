// A small real program that stands in for the main program in the updater
// tests: it carries a version marker that the tests restamp in the file, and
// each start appends "VERSION ARGS" to started.txt beside it.

#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// Written into by the tests (the version, a line feed, zeros): never const,
// so the version printed below is read from the file as it is on disk.
extern "C" {
[[gnu::used]] char qm_stand_in_marker[64] = "QMARTEX-PROGRAM-VERSION:0.0.0.0\n";
}

int main(int argc, char** argv)
{
    char self[4096] = {};
#ifdef _WIN32
    const long length = long(GetModuleFileNameA(nullptr, self, sizeof self - 1));
    const char separator = '\\';
#else
    const long length = long(::readlink("/proc/self/exe", self, sizeof self - 1));
    const char separator = '/';
#endif
    if (length <= 0)
        return 3;
    std::string folder(self, static_cast<size_t>(length));
    folder.erase(folder.rfind(separator));

    const char* version = std::strchr(qm_stand_in_marker, ':');
    std::string line = version ? std::string(version + 1, std::strcspn(version + 1, "\n")) : std::string("?");
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    line += '\n';
    std::FILE* log = std::fopen((folder + separator + "started.txt").c_str(), "ab");
    if (!log)
        return 4;
    std::fputs(line.c_str(), log);
    std::fclose(log);
    return 0;
}
