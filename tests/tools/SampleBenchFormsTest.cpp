// The larger generated documents of the sample service: "bench-<pages>x<scale>" with pages of
// several text blocks, and "bench-<pages>x<scale>-<copy>" with other prose of the same length,
// walked with the program's default rules the way the download worker walks them.

#include "tools/sample-service/SampleSite.h"

#include "rules/WenkuPerlConfigFile.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "web/CombineUrl.h"
#include "web/HttpClient.h"
#include "web/PerlRegEx.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SampleBenchFormsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Service = std::make_unique<TSampleService>(); }
  static void TearDownTestSuite() { Service.reset(); }

  QString Group(const QString &AName) {
    const int Index = RegEx.NamedGroup(AName);
    return Index < 0 ? QString() : RegEx.Group(Index);
  }

  struct TWalk {
    QStringList Blocks;     // each page's text block
    QStringList Addresses;  // each request's address
  };
  // Walks a document from its first page by the next-page links.
  TWalk Walk(const QString &AId) {
    TWalk Result;
    QString Url = Service->Site().FirstTextPageUrl(AId);
    while (!Url.isEmpty() && Result.Addresses.size() < 100) {
      QByteArray Body;
      EXPECT_EQ(Client.Get(Url, Body), 200) << Url.toStdString();
      Result.Addresses << Client.CurrentUrl();
      const QString Page = QString::fromUtf8(Body);
      RegEx.SetRegEx(Rules.wcPageTextPerl);
      RegEx.SetSubject(Page);
      EXPECT_TRUE(RegEx.Match());
      // The group runs to the page anchor: the block and the close of its division.
      QString Block = Group(QStringLiteral("PageText")).trimmed();
      EXPECT_TRUE(Block.endsWith(QStringLiteral("</div>")));
      Block.chop(6);
      Result.Blocks << Block;
      RegEx.SetRegEx(Rules.wcNextPageUrl);
      Url = RegEx.Match() ? CombineUrl(Client.CurrentUrl(), Group(QStringLiteral("NextPageUrl")))
                                .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
                          : QString();
    }
    return Result;
  }

  inline static std::unique_ptr<TSampleService> Service;
  THttpClient Client{5000};
  TPerlRegEx RegEx;
  const TWenkuPerlConfig Rules = DefaultWenkuPerlConfig();
};

TEST_F(SampleBenchFormsTest, ScaledPagesHoldThatManyBlocksAndTheirLinksKeepTheForm) {
  const TWalk Walk = this->Walk(QStringLiteral("bench-3x4-7"));
  ASSERT_EQ(Walk.Blocks.size(), 3);
  for (int Page = 1; Page <= 3; ++Page) {
    SCOPED_TRACE(Page);
    EXPECT_EQ(Walk.Blocks[Page - 1], TextOfBenchPage(3, Page, 4, 7));
    EXPECT_TRUE(Walk.Addresses[Page - 1].contains(QStringLiteral("/view/bench-3x4-7?")));
  }
  // Four blocks a page: about four times the text of a page of scale 1.
  const qsizetype Single = TextOfBenchPage(3, 2).size();
  EXPECT_GT(Walk.Blocks[1].size(), 3 * Single);
  EXPECT_LT(Walk.Blocks[1].size(), 5 * Single);
  // No block repeats inside the document.
  EXPECT_NE(Walk.Blocks[0], Walk.Blocks[1]);
  EXPECT_NE(Walk.Blocks[1], Walk.Blocks[2]);
}

TEST_F(SampleBenchFormsTest, ScaleOneIsThePlainFormAndCopiesDiffer) {
  const TWalk Plain = Walk(QStringLiteral("bench-4"));
  const TWalk ScaleOne = Walk(QStringLiteral("bench-4x1"));
  const TWalk CopyTwo = Walk(QStringLiteral("bench-4x1-2"));
  const TWalk CopyThree = Walk(QStringLiteral("bench-4x1-3"));
  ASSERT_EQ(Plain.Blocks.size(), 4);
  EXPECT_EQ(ScaleOne.Blocks, Plain.Blocks);
  ASSERT_EQ(CopyTwo.Blocks.size(), 4);
  ASSERT_EQ(CopyThree.Blocks.size(), 4);
  for (int Page = 0; Page < 4; ++Page) {
    SCOPED_TRACE(Page);
    EXPECT_NE(CopyTwo.Blocks[Page], Plain.Blocks[Page]);
    EXPECT_NE(CopyTwo.Blocks[Page], CopyThree.Blocks[Page]);
  }
}

TEST_F(SampleBenchFormsTest, FormsOutsideTheLimitsAreNotFound) {
  const QString Ids[] = {
      QStringLiteral("bench-5x0"),   QStringLiteral("bench-5x%1").arg(MaxBenchScale + 1),
      QStringLiteral("bench-5x100"), QStringLiteral("bench-5x2-123456"),
      QStringLiteral("bench-5-3"),   QStringLiteral("bench-5x"),
      QStringLiteral("bench-5x2-"),  QStringLiteral("bench-0x2"),
  };
  for (const QString &Id : Ids) {
    SCOPED_TRACE(Id.toStdString());
    QByteArray Body;
    try {
      Client.Get(Service->Site().FirstTextPageUrl(Id), Body);
      ADD_FAILURE() << "no error";
    } catch (const EHttpError &Error) {
      EXPECT_EQ(Error.Kind, THttpErrorKind::Status);
      EXPECT_EQ(Error.Status, 404);
    }
  }
}

}  // namespace
