#pragma once

#include <QStringList>
#include <QVariantMap>

// Reads the command line into configuration overrides ("group/name" keys,
// plus "config" for the settings file). Only options that were given appear.
// Help, version and parse errors end the process (status 0, 0 and 1).
QVariantMap parseCLIArgs();
QVariantMap parseCLIArgs(const QStringList& arguments);
