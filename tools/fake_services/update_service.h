#pragma once

// The update service of the local stand-in: the version page, the program
// file, its release statement (file path + ".release") and the statement's
// signature (file path + ".release.sig"), on a cpp-httplib server. GET and
// HEAD are answered; a part that is missing answers 404.

#include <filesystem>
#include <optional>
#include <string>

namespace httplib {
class Server;
}

namespace qm::fake {

struct UpdateServicePaths
{
    std::string versionPage = "/Qmartex/versioninfo.asp";
    std::string file = "/Qmartex/Qmartex";
};

struct UpdateRelease
{
    std::string version;                           // body of the version page, served as it is
    std::optional<std::string> file;               // the program file
    std::optional<std::string> statement;          // text of the .release
    std::optional<std::string> statementSignature; // text of the .release.sig (base64)
};

// Serves the release in folder, read at every request so that a new release
// can be dropped in while the server runs: the version page from the file
// named like the last part of paths.versionPage ("versioninfo.asp"), the
// program from the file named like the last part of paths.file ("Qmartex")
// and the statement and its signature from that name + ".release" and
// ".release.sig".
void addUpdateService(httplib::Server& server, const std::filesystem::path& folder,
                      const UpdateServicePaths& paths = {});

// Serves the given release.
void addUpdateService(httplib::Server& server, const UpdateRelease& release,
                      const UpdateServicePaths& paths = {});

} // namespace qm::fake
