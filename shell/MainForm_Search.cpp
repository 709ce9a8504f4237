// The search tab of the main window: starting a search, the sort labels, and the results
// list's mouse handling (the per-row download picture, double click, resize rule).

#include "shell/MainForm_Unit.h"

#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "shell/Application.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>

#include <functional>

namespace {

// The colours of the sort labels: a link and the current order.
const QColor LinkColor(0, 0, 255);
const QColor CurrentColor(255, 0, 0);

// The key code of Enter (the main key and the one of the number pad alike).
constexpr int EnterKey = 13;

// Widths of columns 1 to 4 and the 4 px the resize rule keeps free besides the scroll bar.
constexpr int FixedColumnsAndMargin = 80 + 90 + 90 + 90 + 4;

// Routes the events of the search tab's controls to the window's handlers.
class TSearchEventFilter : public QObject {
public:
  using TFilter = std::function<bool(QObject *, QEvent *)>;
  TSearchEventFilter(QObject *AParent, TFilter AFilter) : QObject(AParent), FFilter(std::move(AFilter)) {}
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override { return FFilter(AWatched, AEvent); }

private:
  TFilter FFilter;
};

void ShowAsLink(QLabel *ALabel, const QColor &AColor, bool AUnderline) {
  QPalette Palette = ALabel->palette();
  Palette.setColor(QPalette::WindowText, AColor);
  ALabel->setPalette(Palette);
  QFont Font = ALabel->font();
  Font.setUnderline(AUnderline);
  ALabel->setFont(Font);
  if (AUnderline)
    ALabel->setCursor(Qt::PointingHandCursor);
  else
    ALabel->unsetCursor();
}

} // namespace

void TMainForm::ConnectSearchHandlers() {
  ShowSearchListDelegate->SetTitleFont(FileTitleFontLabel->font(), FileTitleFontLabel->palette().color(QPalette::WindowText));
  ShowSearchListDelegate->SetSynopsisFont(SynopsisFont->font(), SynopsisFont->palette().color(QPalette::WindowText));
  ShowSearchListDelegate->SetDefaultFont(DefaultFontLabel->font(), DefaultFontLabel->palette().color(QPalette::WindowText));

  connect(SearchButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { SearchButtonClick(); }); });
  connect(DownButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { DownButtonClick(); }); });

  auto *Filter = new TSearchEventFilter(this, [this](QObject *AWatched, QEvent *AEvent) {
    bool Consumed = false;
    const QEvent::Type Type = AEvent->type();
    if (AWatched == SearchEdit && Type == QEvent::KeyRelease) {
      const auto *Key = static_cast<QKeyEvent *>(AEvent);
      if (Key->isAutoRepeat())
        return false;
      int KeyCode = (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) ? EnterKey : Key->key();
      RunGuarded([&] { SearchEditKeyUp(KeyCode); });
      Consumed = KeyCode == 0;
    } else if ((AWatched == Ob0Label || AWatched == Ob1Label || AWatched == Ob2Label) &&
               Type == QEvent::MouseButtonRelease) {
      auto *Label = static_cast<QLabel *>(AWatched);
      const auto *Mouse = static_cast<QMouseEvent *>(AEvent);
      if (Mouse->button() == Qt::LeftButton && Label->rect().contains(Mouse->position().toPoint()))
        RunGuarded([&] { Ob0LabelClick(Label); });
    } else if (AWatched == ShowSearchListView->viewport()) {
      // The handlers see every press and release before the list acts on it, so the picture
      // queues the selection as it stood when the button went down.
      if (Type == QEvent::MouseButtonPress || Type == QEvent::MouseButtonDblClick ||
          Type == QEvent::MouseMove || Type == QEvent::MouseButtonRelease) {
        const QPoint P = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
        if (Type == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton)
          RunGuarded([&] { ShowSearchListViewDblClick(); });
        if (Type == QEvent::MouseButtonPress || Type == QEvent::MouseButtonDblClick)
          RunGuarded([&] { ShowSearchListViewMouseDown(P.x(), P.y()); });
        else if (Type == QEvent::MouseMove)
          RunGuarded([&] { ShowSearchListViewMouseMove(P.x(), P.y()); });
        else
          RunGuarded([&] { ShowSearchListViewMouseUp(P.x(), P.y()); });
      }
    } else if (AWatched == ShowSearchListView && Type == QEvent::Resize) {
      RunGuarded([this] { ShowSearchListViewResize(); });
    }
    return Consumed;
  });
  for (QObject *Watched : std::initializer_list<QObject *>{SearchEdit, Ob0Label, Ob1Label, Ob2Label,
                                                           ShowSearchListView, ShowSearchListView->viewport()})
    Watched->installEventFilter(Filter);
}

void TMainForm::StartSearch(qint32 sortOrder) {
  // 1. Empty the list.
  ShowSearchListModel->Clear();
  // 2, 3. All labels as links, the one of sortOrder as the current order.
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label})
    ShowAsLink(Label, LinkColor, true);
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label})
    if (Label->property("tag").toInt() == sortOrder)
      ShowAsLink(Label, CurrentColor, false);
  // 4. The type code of the first checked radio button.
  qint32 BookType = 0;
  for (QRadioButton *Radio :
       {AllRadioButton, TXTRadioButton, DOCRadioButton, PDFRadioButton, PPTRadioButton, XLSRadioButton})
    if (Radio->isChecked()) {
      BookType = Radio->property("tag").toInt();
      break;
    }
  // 5. The address: keyword exactly as typed, then the type code, then the sort order.
  const QString Url = FillSearchUrl(pcWenkuPerlConfig.wcSearchUrl, SearchEdit->text(), BookType, sortOrder);
  // 6. The page count setting goes with the rules.
  pcWenkuPerlConfig.wcSearchPageCount = FSearchPageCount;
  // 7. The worker starts at once and frees itself when it ends.
  new TSearchWenku(Url, pcWenkuPerlConfig, ShowSearchListModel);
}

void TMainForm::SearchButtonClick() { StartSearch(0); }

void TMainForm::SearchEditKeyUp(int &Key) {
  if (Key != EnterKey)
    return;
  Key = 0;
  StartSearch(0);
}

void TMainForm::Ob0LabelClick(QLabel *Sender) {
  if (Sender->palette().color(QPalette::WindowText) == LinkColor)
    StartSearch(Sender->property("tag").toInt());
}

bool TMainForm::SearchButtonHitTest(int X, int Y) const {
  return ShowSearchListDelegate && ShowSearchListDelegate->ButtonHitTest(ShowSearchListView, QPoint(X, Y));
}

void TMainForm::ShowSearchListViewMouseDown(int X, int Y) { FSearchButtonDown = SearchButtonHitTest(X, Y); }

void TMainForm::ShowSearchListViewMouseMove(int X, int Y) {
  if (SearchButtonHitTest(X, Y))
    ShowSearchListView->viewport()->setCursor(Qt::PointingHandCursor);
  else
    ShowSearchListView->viewport()->unsetCursor();
}

void TMainForm::ShowSearchListViewMouseUp(int X, int Y) {
  const bool Queue = FSearchButtonDown && SearchButtonHitTest(X, Y);
  FSearchButtonDown = false;
  if (Queue)
    AddSelectedToTasks();
}

void TMainForm::ShowSearchListViewDblClick() { AddSelectedToTasks(); }

void TMainForm::ShowSearchListViewResize() {
  const int ScrollBar = ShowSearchListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ShowSearchListView);
  ShowSearchListView->setColumnWidth(0, qMax(0, ShowSearchListView->width() - FixedColumnsAndMargin - ScrollBar));
}

void TMainForm::DownButtonClick() { AddSelectedToTasks(); }

void TMainForm::AddSelectedToTasks() {
  const int Count = ShowSearchListModel->HitCount();
  const QItemSelectionModel *Selection = ShowSearchListView->selectionModel();
  for (int Row = 0; Row < Count && Row < ShowSearchListModel->HitCount(); ++Row)
    if (Selection->isRowSelected(Row, QModelIndex())) {
      const TWenkuFile Hit = ShowSearchListModel->Hit(Row);
      AddTaskDownWenkuData(Hit);
    }
}
