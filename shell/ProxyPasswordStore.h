#pragma once
// Where the password of the settings' proxy is kept between runs: the desktop's Secret Service
// (GNOME Keyring, KWallet) through libsecret, never the settings file. Where no Secret Service
// can be reached (a box without a desktop session) nothing is kept: the password lives as long
// as the run that was given it.

#include <QString>

#include <optional>

namespace ProxyPasswordStore {

// Whether a session bus is there to ask: named by DBUS_SESSION_BUS_ADDRESS, or the socket
// $XDG_RUNTIME_DIR/bus. Without one nothing is asked, so that no bus is started on a guess.
bool Reachable();

// The password kept for the proxy AAddress (its address without the password, the user in
// it); none when none is kept or no Secret Service answers.
std::optional<QString> Lookup(const QString &AAddress);

// Keeps APassword for AAddress in the default collection, replacing the one kept before;
// false when no Secret Service took it.
bool Store(const QString &AAddress, const QString &APassword);

}  // namespace ProxyPasswordStore
