#include "web/Socks5.h"

#include <boost/asio/ip/address.hpp>

namespace Socks5 {

QByteArray Greeting(bool AWithPassword) {
  return AWithPassword ? QByteArray("\x05\x02\x00\x02", 4) : QByteArray("\x05\x01\x00", 3);
}

TMethod ChosenMethod(const unsigned char AAnswer[2]) {
  if (AAnswer[0] != 0x05) return TMethod::NotSocks5;
  switch (AAnswer[1]) {
    case 0x00:
      return TMethod::None;
    case 0x02:
      return TMethod::Password;
    case 0xFF:
      return TMethod::NoneAcceptable;
    default:
      return TMethod::Unknown;
  }
}

QByteArray PasswordRequest(const QString &AUser, const QString &APassword) {
  const QByteArray User = AUser.toUtf8();
  const QByteArray Password = APassword.toUtf8();
  if (User.size() > 255 || Password.size() > 255) return {};
  QByteArray Request("\x01", 1);
  Request += static_cast<char>(User.size());
  Request += User;
  Request += static_cast<char>(Password.size());
  Request += Password;
  return Request;
}

QByteArray ConnectRequest(const QString &AHost, quint16 APort) {
  QString Host = AHost;
  if (Host.startsWith(u'[') && Host.endsWith(u']')) Host = Host.mid(1, Host.size() - 2);
  QByteArray Request("\x05\x01\x00", 3);
  boost::system::error_code Ec;
  const auto Literal = boost::asio::ip::make_address(Host.toStdString(), Ec);
  if (!Ec && Literal.is_v4()) {
    const auto Bytes = Literal.to_v4().to_bytes();
    Request += '\x01';
    Request += QByteArray(reinterpret_cast<const char *>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
  } else if (!Ec) {
    const auto Bytes = Literal.to_v6().to_bytes();
    Request += '\x04';
    Request += QByteArray(reinterpret_cast<const char *>(Bytes.data()), static_cast<qsizetype>(Bytes.size()));
  } else {
    const QByteArray Name = Host.toLatin1();
    if (Name.size() > 255) return {};
    Request += '\x03';
    Request += static_cast<char>(Name.size());
    Request += Name;
  }
  Request += static_cast<char>(APort >> 8);
  Request += static_cast<char>(APort & 0xFF);
  return Request;
}

std::size_t AnswerLength(const unsigned char AHead[5]) {
  if (AHead[0] != 0x05) return 0;
  switch (AHead[3]) {
    case 0x01:
      return 4 + 4 + 2;
    case 0x04:
      return 4 + 16 + 2;
    case 0x03:
      return 4 + 1 + AHead[4] + 2;
    default:
      return 0;
  }
}

TReply ReplyOf(unsigned char ACode) {
  if (ACode == 0x00) return TReply::Succeeded;
  if (ACode == 0x02) return TReply::NotAllowed;
  // General failure, network or host unreachable, refused, TTL expired.
  if (ACode == 0x01 || (ACode >= 0x03 && ACode <= 0x06)) return TReply::TargetUnreachable;
  return TReply::Failed;
}

}  // namespace Socks5
