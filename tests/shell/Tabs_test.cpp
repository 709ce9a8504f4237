// The window's tabs on their own, without a window or a session: what each asks for by its
// signals, which of its controls' events it keeps from the control, and where an error that
// escapes a handler goes (the tab's error sink; the event stays kept from the control).
#include "download/TaskList.h"
#include "shell/DownloadsTab.h"
#include "shell/SearchTab.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QStringList>
#include <QTreeView>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records the events that reach its object after the tab's own filter has passed them on.
class TPassedOn : public QObject {
public:
  // Puts the recorder behind AFilter on AWatched: the filter installed last runs first.
  TPassedOn(QObject *AWatched, QObject *AFilter) {
    AWatched->removeEventFilter(AFilter);
    AWatched->installEventFilter(this);
    AWatched->installEventFilter(AFilter);
  }
  QList<QEvent::Type> Types;

protected:
  bool eventFilter(QObject *, QEvent *AEvent) override {
    Types.append(AEvent->type());
    return false;
  }
};

struct TKeyCase {
  const char *Name;
  int Key;
  bool AutoRepeat;
  bool HandlerFails;
  bool Searches;  // SearchRequested(0) comes
  bool Kept;      // the release is kept from the edit
  QStringList Errors;
};

void PrintTo(const TKeyCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TSearchTabKeyTest : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(TSearchTabKeyTest, EnterInTheSearchBoxAsksForASearchAndIsKeptFromTheBox) {
  const TKeyCase &C = GetParam();
  QStringList Errors;
  TSearchTab Tab([&](const QString &AText) { Errors << AText; });
  QList<int> Orders;
  QObject::connect(&Tab, &TSearchTab::SearchRequested, [&](int AOrder) {
    Orders << AOrder;
    if (C.HandlerFails) throw std::runtime_error("the search cannot start");
  });
  TPassedOn Edit(Tab.SearchEdit, &Tab);

  QKeyEvent Release(QEvent::KeyRelease, C.Key, Qt::NoModifier, QString(), C.AutoRepeat);
  QCoreApplication::sendEvent(Tab.SearchEdit, &Release);

  EXPECT_EQ(Orders, C.Searches ? QList<int>{0} : QList<int>{});
  EXPECT_EQ(Edit.Types.contains(QEvent::KeyRelease), !C.Kept);
  EXPECT_EQ(Errors, C.Errors);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TSearchTabKeyTest,
    ::testing::Values(
        TKeyCase{"Return", Qt::Key_Return, false, false, true, true, {}},
        TKeyCase{"KeypadEnter", Qt::Key_Enter, false, false, true, true, {}},
        TKeyCase{"OtherKey", Qt::Key_A, false, false, false, false, {}},
        TKeyCase{"RepeatedReturn", Qt::Key_Return, true, false, false, false, {}},
        TKeyCase{"ReturnWhoseSearchFails", Qt::Key_Return, false, true, true, true, {"the search cannot start"}}),
    [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// A left release on a sort label shown as a link asks for a search in the label's order; the
// labels are plain text until the first search shows them as links.
TEST(TSearchTabTest, ASortLabelAsksForItsOrderOnlyOnceShownAsALink) {
  QStringList Errors;
  TSearchTab Tab([&](const QString &AText) { Errors << AText; });
  QList<int> Orders;
  QObject::connect(&Tab, &TSearchTab::SearchRequested, [&](int AOrder) { Orders << AOrder; });
  const auto Click = [](QLabel *ALabel, Qt::MouseButton AButton, QPointF AAt) {
    QMouseEvent Release(QEvent::MouseButtonRelease, AAt, ALabel->mapToGlobal(AAt), AButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(ALabel, &Release);
  };
  Tab.Ob2Label->resize(40, 20);
  Tab.Ob1Label->resize(40, 20);

  Click(Tab.Ob2Label, Qt::LeftButton, {5, 5});
  EXPECT_EQ(Orders, QList<int>{});

  Tab.ShowSearchStart(0);
  Click(Tab.Ob2Label, Qt::LeftButton, {5, 5});
  Click(Tab.Ob2Label, Qt::RightButton, {5, 5});
  Click(Tab.Ob1Label, Qt::LeftButton, {50, 5});  // released outside the label
  EXPECT_EQ(Orders, QList<int>{2});

  // The current order is no link: a click on it asks for nothing.
  Tab.ShowSearchStart(2);
  Click(Tab.Ob2Label, Qt::LeftButton, {5, 5});
  Click(Tab.Ob1Label, Qt::LeftButton, {5, 5});
  EXPECT_EQ(Orders, QList<int>({2, 1}));
  EXPECT_TRUE(Errors.isEmpty());
}

// A drop on the task list hands its text on, the links' addresses first; the drop is the
// tab's even when the handler fails, and the error goes to the tab's sink.
struct TDropCase {
  const char *Name;
  bool HandlerFails;
  QStringList Errors;
};

void PrintTo(const TDropCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TDownloadsTabDropTest : public ::testing::TestWithParam<TDropCase> {};

TEST_P(TDownloadsTabDropTest, ADropHandsItsTextOnAndIsKeptFromTheList) {
  const TDropCase &C = GetParam();
  QStringList Errors;
  TTaskList Tasks;
  TDownloadsTab Tab(Tasks, [&](const QString &AText) { Errors << AText; });
  QStringList Texts;
  QObject::connect(&Tab, &TDownloadsTab::TextDropped, [&](const QString &AText) {
    Texts << AText;
    if (C.HandlerFails) throw std::runtime_error("no view address");
  });
  QWidget *Viewport = Tab.ShowDownListView->viewport();
  TPassedOn List(Viewport, &Tab);

  QMimeData Data;
  Data.setUrls({QUrl(QStringLiteral("https://wenku.example/view/a.html"))});
  Data.setText(QStringLiteral("see https://wenku.example/view/b.html"));
  const QPoint At = Viewport->rect().center();
  QDragEnterEvent Enter(At, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Viewport, &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(QPointF(At), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Viewport, &Drop);

  EXPECT_EQ(Texts, QStringList{"https://wenku.example/view/a.html\nsee https://wenku.example/view/b.html"});
  EXPECT_FALSE(List.Types.contains(QEvent::Drop));
  EXPECT_EQ(Errors, C.Errors);
}

INSTANTIATE_TEST_SUITE_P(Drops, TDownloadsTabDropTest,
                         ::testing::Values(TDropCase{"Handled", false, {}},
                                           TDropCase{"HandlerFails", true, {"no view address"}}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
