#pragma once

// Endpoints and credentials of outside services, read from an INI file at
// start-up. AppSecret, CodeId, DatabasePassword and UpdatePublicKey are
// secrets: never log or show them.

#include "core/result.h"

#include <QString>

namespace qm {

struct ServiceSettings
{
    QString ServerBase;      // base of the tips page, ends in "/"
    QString ServiceHost;     // host of the item-detail relay
    QString ApiRelayUrl;     // derived: "http://" + ServiceHost + "/openapi/getdata.aspx"
    QString ApiRelayReferer; // derived: "http://" + ServiceHost
    QString AppKey;
    QString AppSecret;
    QString CodeId;
    QString DatabasePassword;
    QString TaobaoItemHost;
    QString TmallItemHost;
    QString TaobaoDomain;
    QString TmallDomain;
    QString HelpUrl;
    QString HomePageUrl;
    QString ContactEmail;
    QString ContactQQ;
    QString UpdateVersionUrl;
    QString UpdateFileUrl;
    QString UpdatePublicKey; // Ed25519 public key of update files (32 bytes), base64

    // Fills ApiRelayUrl and ApiRelayReferer from ServiceHost.
    void deriveRelayAddresses();
};

struct SettingsLoad
{
    ServiceSettings settings;
    bool createdFile = false; // the file did not exist and was written
    bool generatedPassword = false;
};

// Reads the settings file: one key=value per line, each value exactly as
// written (everything after the first '=', without enclosing double quotes).
// Creates the file (owner-readable only) when it is missing, and generates and
// adds a random DatabasePassword when the key is absent, under a lock so that
// programs started together agree on it. The file is rewritten only to add
// lines; the lines already in it stay as they are. A value that cannot be read
// is an error that names the file and the key.
Result<SettingsLoad> loadServiceSettings(const QString& path);

} // namespace qm
