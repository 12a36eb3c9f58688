// What the window remembers between runs (QSettings, the user's scope, in
// either format) goes to a folder of the caller's own, so that no user's
// settings are read or touched. The GUI tests' main gives each test a fresh
// one; tests that need their own (a folder that can't be written, settings
// kept from one window to the next), the benches and the tools use this too.
#pragma once

#include <QSettings>
#include <QString>

inline void UseSettingsFolder(const QString& folder) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}
