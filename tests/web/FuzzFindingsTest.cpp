// Faults that fuzzing found in the HTTP client, each kept as a focused case.
#include "tests/support/FakeService.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

namespace {

// A server that answers "100 Continue" and closes before the final response: the fetch fails
// as a broken connection (the parser of the final response never saw a byte).
TEST(HttpClientFuzzFindings, CloseAfterAnInterimResponseIsABrokenConnection) {
  for (const QByteArray &Interim :
       {QByteArray("HTTP/1.1 100 Continue\r\n\r\n"),
        QByteArray("HTTP/1.1 100 Cont\xE8\xE8=\xE8 TP/1.1 204 No Content\r\n\r\n")}) {
    TFakeService Service;
    TFakeResponse Response;
    Response.Raw = Interim;
    Response.Close = true;
    Service.Enqueue(Response);
    THttpClient Client(2000);
    QByteArray Body;
    try {
      Client.Get(Service.Url(QStringLiteral("/a")), Body);
      ADD_FAILURE() << "the fetch returned";
    } catch (const EHttpError &Error) {
      EXPECT_EQ(Error.Kind, THttpErrorKind::Broken) << Interim.constData();
    }
    // The client is usable again: the next fetch gets a fresh connection.
    Service.Enqueue(TFakeResponse::Ok("ok"));
    EXPECT_EQ(Client.Get(Service.Url(QStringLiteral("/b")), Body), 200);
    EXPECT_EQ(Body, "ok");
  }
}

// A chunked answer whose last chunk comes with only the first byte of its trailer, and then the
// close: the body is cut short, so the fetch fails as a broken connection (the response parser
// must not be handed the last chunk without its end).
TEST(HttpClientFuzzFindings, LastChunkWithoutItsEndBeforeTheCloseIsABrokenConnection) {
  TFakeService Service;
  TFakeResponse Response;
  Response.Raw = "HTTP/1.1 200 O\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nh";
  Response.Close = true;
  Service.Enqueue(Response);
  THttpClient Client(2000);
  QByteArray Body;
  try {
    Client.Get(Service.Url(QStringLiteral("/a")), Body);
    ADD_FAILURE() << "the fetch returned";
  } catch (const EHttpError &Error) {
    EXPECT_EQ(Error.Kind, THttpErrorKind::Broken);
  }
  Service.Enqueue(TFakeResponse::Ok("ok"));
  EXPECT_EQ(Client.Get(Service.Url(QStringLiteral("/b")), Body), 200);
  EXPECT_EQ(Body, "ok");
}

}  // namespace
