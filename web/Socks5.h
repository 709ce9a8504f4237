#pragma once
// The messages of a SOCKS5 proxy (RFC 1928) and of its user and password login (RFC 1929),
// as the client writes and reads them; the client sends and receives them over its socket.

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace Socks5 {

// The greeting: no authentication offered, or none and user and password.
QByteArray Greeting(bool AWithPassword);

// The method the proxy chose, from its two-byte answer to the greeting.
enum class TMethod { None, Password, NoneAcceptable, Unknown, NotSocks5 };
TMethod ChosenMethod(const unsigned char AAnswer[2]);

// The login with a user and a password; empty when either is longer than 255 bytes of UTF-8.
QByteArray PasswordRequest(const QString &AUser, const QString &APassword);
// Whether the two-byte answer to the login lets the user in.
inline bool PasswordAccepted(const unsigned char AAnswer[2]) { return AAnswer[1] == 0x00; }

// The CONNECT to AHost (an IPv4 or IPv6 address, brackets allowed, is sent as an address, any
// other name as a name the proxy looks up) and APort; empty for a name over 255 bytes.
QByteArray ConnectRequest(const QString &AHost, quint16 APort);

// The length of the whole answer to CONNECT, from its first five bytes; 0 when they are no
// SOCKS5 answer or name an unknown address type.
std::size_t AnswerLength(const unsigned char AHead[5]);

// What the answer's reply code says.
enum class TReply { Succeeded, NotAllowed, TargetUnreachable, Failed };
TReply ReplyOf(unsigned char ACode);

}  // namespace Socks5
