// The SOCKS5 messages byte for byte: what the client writes for each kind of target and login,
// and how it reads the proxy's answers. The exchange itself runs against microsocks
// (HttpProxyTest).

#include "web/Socks5.h"

#include <gtest/gtest.h>

namespace {

// Takes int values so that bytes above 127, such as 0xFF, can be listed without a cast at every
// call.
QByteArray Bytes(std::initializer_list<int> AValues) {
  QByteArray Result;
  for (const int Value : AValues) Result += static_cast<char>(Value);
  return Result;
}

}  // namespace

// Each request is version 5, command 1 (connect), a zero, the address type, the address and the
// port with its high byte first: 8080 is 1F 90. Type 1 carries 4 address bytes, type 4 carries 16,
// and type 3 a length byte and the name, 14 for "wk.example.org".
TEST(Socks5, TheConnectRequestSendsAnAddressAsAnAddressAndANameForTheProxyToLookUp) {
  const struct {
    const char *Host;
    QByteArray Request;
  } Cases[] = {
      {"127.0.0.1", Bytes({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90})},
      {"[::1]", Bytes({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x1F, 0x90})},
      {"wk.example.org", Bytes({5, 1, 0, 3, 14}) + "wk.example.org" + Bytes({0x1F, 0x90})},
      // A name that only looks like an address is a name.
      {"127.0.0.1.example", Bytes({5, 1, 0, 3, 17}) + "127.0.0.1.example" + Bytes({0x1F, 0x90})},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Socks5::ConnectRequest(QString::fromLatin1(Case.Host), 8080).toHex(), Case.Request.toHex()) << Case.Host;
  // The name's length has to fit in one byte, so 256 characters give an empty result in place of a
  // request, while 255 still pass.
  EXPECT_TRUE(Socks5::ConnectRequest(QString(256, u'a'), 80).isEmpty());
  EXPECT_EQ(Socks5::ConnectRequest(QString(255, u'a'), 80).size(), 4 + 1 + 255 + 2);
}

// Both lengths count UTF-8 bytes, not characters: 密 takes 3, so 86 of them make 258 and exceed the
// limit of 255.
TEST(Socks5, TheLoginCarriesUserAndPasswordAsUtf8UpToTheirLimit) {
  EXPECT_EQ(Socks5::PasswordRequest(QStringLiteral("bob"), QStringLiteral("密")),
            Bytes({1, 3}) + "bob" + Bytes({3}) + QStringLiteral("密").toUtf8());
  EXPECT_TRUE(Socks5::PasswordRequest(QString(256, u'u'), QStringLiteral("pw")).isEmpty());
  EXPECT_TRUE(Socks5::PasswordRequest(QStringLiteral("bob"), QString(86, u'密')).isEmpty());  // 258 bytes
  EXPECT_EQ(Socks5::Greeting(false), Bytes({5, 1, 0}));
  // With a login the client offers two methods, none (0) and password (2), and the proxy picks
  // one.
  EXPECT_EQ(Socks5::Greeting(true), Bytes({5, 2, 0, 2}));
}

TEST(Socks5, TheProxysAnswersAreReadByTheirFields) {
  const unsigned char None[2] = {5, 0}, Password[2] = {5, 2}, Refused[2] = {5, 0xFF}, Other[2] = {5, 1},
                      Socks4[2] = {4, 0};
  EXPECT_EQ(Socks5::ChosenMethod(None), Socks5::TMethod::None);
  EXPECT_EQ(Socks5::ChosenMethod(Password), Socks5::TMethod::Password);
  EXPECT_EQ(Socks5::ChosenMethod(Refused), Socks5::TMethod::NoneAcceptable);
  EXPECT_EQ(Socks5::ChosenMethod(Other), Socks5::TMethod::Unknown);
  EXPECT_EQ(Socks5::ChosenMethod(Socks4), Socks5::TMethod::NotSocks5);

  // Five bytes are enough to tell the full length, because the fifth holds the name's length for
  // type 3.
  const unsigned char V4[5] = {5, 0, 0, 1, 127}, V6[5] = {5, 0, 0, 4, 0}, Name[5] = {5, 0, 0, 3, 9},
                      Unknown[5] = {5, 0, 0, 7, 0}, NotSocks[5] = {4, 0, 0, 1, 0};
  // Four leading bytes, the address and two port bytes: 4+4+2 here, 4+16+2 for IPv6, and 4+1+9+2
  // for a nine-byte name. Zero marks an answer that cannot be measured.
  EXPECT_EQ(Socks5::AnswerLength(V4), 10u);
  EXPECT_EQ(Socks5::AnswerLength(V6), 22u);
  EXPECT_EQ(Socks5::AnswerLength(Name), 16u);
  EXPECT_EQ(Socks5::AnswerLength(Unknown), 0u);
  EXPECT_EQ(Socks5::AnswerLength(NotSocks), 0u);

  EXPECT_EQ(Socks5::ReplyOf(0), Socks5::TReply::Succeeded);
  EXPECT_EQ(Socks5::ReplyOf(2), Socks5::TReply::NotAllowed);
  for (const unsigned char Code : {1, 3, 4, 5, 6}) EXPECT_EQ(Socks5::ReplyOf(Code), Socks5::TReply::TargetUnreachable);
  // 0x42 is no assigned reply code; it shows that unknown codes count as failures too.
  for (const unsigned char Code : {7, 8, 0x42}) EXPECT_EQ(Socks5::ReplyOf(Code), Socks5::TReply::Failed);
}
