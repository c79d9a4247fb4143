/*
 * Registers four GET routes on a cpp-httplib server: the version page, the program file, and two
 * more at the program path plus ".release" and plus ".release.sig". Each route owns a source
 * function that is called at every request; a body it returns is sent with status 200, and no body
 * gives 404. The two addUpdateService overloads differ only in their sources. The folder overload
 * reads a file from disk on each call, while the release overload returns fields of one copy of
 * the release that its four lambdas share.
 */
#include "update_service.h"

#include <httplib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>

namespace qm::fake {

namespace {

using Source = std::function<std::optional<std::string>()>;

// The route pattern that matches exactly this path.
std::string exactPattern(const std::string& path)
{
    // httplib takes route patterns as regular expressions, so every metacharacter is escaped;
    // "/Qmartex/versioninfo.asp" becomes "/Qmartex/versioninfo\.asp", and the dot no longer
    // matches any character.
    std::string pattern;
    for (const char c : path) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

void route(httplib::Server& server, const std::string& path, const char* contentType, Source source)
{
    server.Get(exactPattern(path),
               [contentType, source = std::move(source)](const httplib::Request&, httplib::Response& res) {
                   // Called anew for each request, so a folder source sees files dropped in while
                   // the server runs.
                   const std::optional<std::string> body = source();
                   if (!body) {
                       res.status = 404;
                       res.set_content("not found", "text/plain");
                       return;
                   }
                   res.status = 200;
                   res.set_content(*body, contentType);
               });
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    // Read in binary so the bytes go out unchanged; a file that is missing or cannot be opened
    // gives nullopt and so a 404.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string lastPart(const std::string& path)
{
    // "/Qmartex/Qmartex" gives "Qmartex"; a path without a slash is kept whole.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void addRoutes(httplib::Server& server, const UpdateServicePaths& paths, Source version, Source file,
               Source statement, Source signature)
{
    route(server, paths.versionPage, "text/html", std::move(version));
    route(server, paths.file, "application/octet-stream", std::move(file));
    route(server, paths.file + ".release", "text/plain; charset=utf-8", std::move(statement));
    route(server, paths.file + ".release.sig", "text/plain", std::move(signature));
}

} // namespace

void addUpdateService(httplib::Server& server, const std::filesystem::path& folder,
                      const UpdateServicePaths& paths)
{
    const std::filesystem::path versionFile = folder / lastPart(paths.versionPage);
    const std::filesystem::path programFile = folder / lastPart(paths.file);
    const std::filesystem::path statementFile = folder / (lastPart(paths.file) + ".release");
    const std::filesystem::path signatureFile = folder / (lastPart(paths.file) + ".release.sig");
    addRoutes(
        server, paths, [versionFile] { return readFile(versionFile); },
        [programFile] { return readFile(programFile); }, [statementFile] { return readFile(statementFile); },
        [signatureFile] { return readFile(signatureFile); });
}

void addUpdateService(httplib::Server& server, const UpdateRelease& release, const UpdateServicePaths& paths)
{
    // One copy owned jointly by the four lambdas, living as long as the routes do, so the caller's
    // release need not outlive this call.
    auto shared = std::make_shared<const UpdateRelease>(release);
    addRoutes(
        server, paths, [shared]() -> std::optional<std::string> { return shared->version; },
        [shared] { return shared->file; }, [shared] { return shared->statement; },
        [shared] { return shared->statementSignature; });
}

} // namespace qm::fake
