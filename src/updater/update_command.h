#pragma once

// Update without a window: "--check" reports the installed and the available
// version and changes nothing; "--apply" runs the whole update and does not
// start the main program afterwards.

#include "update_run.h"

#include <QTextStream>

namespace qm {

struct ServiceSettings;

UpdateConfig makeUpdateConfig(const ServiceSettings& settings, const QString& programFolder);

enum class UpdateCommand { Check, Apply };

// Runs the command on a local event loop. Results go to out, reasons of a
// failure to err. Returns the exit status: 0 done (or nothing due), 1 failed.
int runUpdateCommand(UpdateCommand command, const UpdateConfig& config, QTextStream& out, QTextStream& err);

// The end of a run with nothing to install.
QString upToDateText();

// The texts for the reasons of a failed run, shared with the window.
QString checkFailureText(UpdateRun::CheckFailure failure, const QString& reason);
QString installFailureText(UpdateRun::InstallFailure failure, const QString& reason);

} // namespace qm
