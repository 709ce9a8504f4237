// Faults that fuzzing found in the HTTP client, each kept as a focused case.
#include "tests/support/FakeService.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

namespace {

// Answers that end with the server's close before the final response is whole: the fetch fails
// as a broken connection, and the same client fetches the next page over a fresh one.
// - "100 Continue" and the close: the parser of the final response never saw a byte.
// - A last chunk with only the first byte of its trailer: the body is cut short (the response
//   parser must not be handed the last chunk without its end).
TEST(HttpClientFuzzFindings, CloseBeforeTheFinalResponseIsWholeIsABrokenConnection) {
  for (const QByteArray &Raw : {QByteArray("HTTP/1.1 100 Continue\r\n\r\n"),
                                QByteArray("HTTP/1.1 100 Cont\xE8\xE8=\xE8 TP/1.1 204 No Content\r\n\r\n"),
                                QByteArray("HTTP/1.1 200 O\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nh")}) {
    SCOPED_TRACE(Raw.toStdString());
    TFakeService Service;
    TFakeResponse Response;
    Response.Raw = Raw;
    Response.Close = true;
    Service.Enqueue(Response);
    THttpClient Client(2000);
    QByteArray Body;
    try {
      Client.Get(Service.Url(QStringLiteral("/a")), Body);
      ADD_FAILURE() << "the fetch returned";
    } catch (const EHttpError &Error) { EXPECT_EQ(Error.Kind, THttpErrorKind::Broken); }
    Service.Enqueue(TFakeResponse::Ok("ok"));
    EXPECT_EQ(Client.Get(Service.Url(QStringLiteral("/b")), Body), 200);
    EXPECT_EQ(Body, "ok");
  }
}

}  // namespace
