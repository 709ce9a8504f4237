// The client's trace (THttpOptions::Trace, pagelift-cli -v): each request line with its whole
// address, each answer's status and time, a redirect, a failure; never what the header lines
// carry (cookies, credentials), and nothing at all on the wire changes.

#include "tests/support/FakeService.h"
#include "web/HttpClient.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(HttpTrace, TellsEachRequestAnswerAndRedirectButNoSecret) {
  TFakeService Service;
  Service.SetHandler([](const TFakeRequest &ARequest) {
    if (ARequest.Target == "/start") {
      TFakeResponse Moved = TFakeResponse::Redirect(302, "/end?x=1");
      Moved.Headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=cookiesecret")));
      return Moved;
    }
    return TFakeResponse::Ok("hello");
  });
  QStringList Lines;
  THttpOptions Options;
  Options.Trace = [&Lines](const QString &ALine) { Lines << ALine; };
  THttpClient Client(Options);
  QByteArray Body;
  // A user name and password written into the address go out nowhere, the trace included.
  const QString Address = QStringLiteral("http://user:passwordsecret@127.0.0.1:%1/start").arg(Service.Port());
  ASSERT_EQ(Client.Get(Address, Body), 200);
  ASSERT_EQ(Body, "hello");
  // The redirect's request carries the cookie; the trace does not.
  ASSERT_EQ(Service.Requests().size(), 2);

  const QString Origin = QStringLiteral("http://127.0.0.1:%1").arg(Service.Port());
  ASSERT_EQ(Lines.size(), 4) << Lines.join(u'\n').toStdString();
  EXPECT_EQ(Lines[0], "> GET " + Origin + "/start HTTP/1.1");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^< 302 after \\d+ ms, redirect$")).match(Lines[1]).hasMatch())
      << Lines[1].toStdString();
  EXPECT_EQ(Lines[2], "> GET " + Origin + "/end?x=1 HTTP/1.1");
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^< 200 after \\d+ ms, 5 bytes$")).match(Lines[3]).hasMatch())
      << Lines[3].toStdString();
  for (const QString &Line : Lines) {
    EXPECT_FALSE(Line.contains(QLatin1String("secret"))) << Line.toStdString();
    EXPECT_FALSE(Line.contains(QLatin1String("Cookie"), Qt::CaseInsensitive)) << Line.toStdString();
  }

  // The same fetch without a trace sends the same bytes.
  const QList<TFakeRequest> Traced = Service.Requests();
  THttpClient Quiet;
  ASSERT_EQ(Quiet.Get(Address, Body), 200);
  ASSERT_EQ(Service.Requests().size(), 4);
  EXPECT_EQ(Service.Requests()[2].Raw, Traced[0].Raw);
}

TEST(HttpTrace, TellsAFailureAndAStatusTheClientRaises) {
  quint16 Refused = 0;
  {
    TFakeService Gone;
    Refused = Gone.Port();
  }
  TFakeService Service;
  Service.SetHandler([](const TFakeRequest &) { return TFakeResponse::WithStatus(404); });
  QStringList Lines;
  THttpClient Client;
  Client.SetTrace([&Lines](const QString &ALine) { Lines << ALine; });
  QByteArray Body;
  EXPECT_THROW(Client.Get(QStringLiteral("http://127.0.0.1:%1/x").arg(Refused), Body), EHttpError);
  EXPECT_THROW(Client.Get(Service.Url(QStringLiteral("/missing")), Body), EHttpError);
  ASSERT_EQ(Lines.size(), 4) << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines[0].startsWith(QLatin1String("> GET http://127.0.0.1:")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^! failed after \\d+ ms: .+")).match(Lines[1]).hasMatch())
      << Lines[1].toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^< 404 after \\d+ ms, \\d+ bytes$")).match(Lines[3]).hasMatch())
      << Lines[3].toStdString();
}

}  // namespace
