// The search tab of the main window: its controls, starting a search, the sort labels, the
// line that tells how the search ended, and the results list's handlers (a click on a row's
// download picture, a double click or Enter, the resize rule).

#include "shell/MainForm_Unit.h"

#include "platform/Fonts.h"
#include "platform/FormWidgets.h"
#include "platform/Pictures.h"
#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"
#include "search/SearchWenkuThread_Unit1.h"
#include "shell/EventRouter.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

using FormWidgets::Button;
using FormWidgets::FontLabel;
using FormWidgets::Named;
using FormWidgets::ReportListView;

namespace {

// The colours of the sort labels: a link and the current order.
const QColor LinkColor(0, 0, 255);
const QColor CurrentColor(255, 0, 0);

// The key code of Enter (the main key and the one of the number pad alike).
constexpr int EnterKey = 13;

// What the resize rule keeps free besides the scroll bar and columns 1 to 4.
constexpr int ResizeMargin = 4;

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

}  // namespace

void TMainForm::CreateSearchTab() {
  QWidget *Page = SearchPanelTabSheet;

  LogoImage = Named(new QLabel(Page), "LogoImage");
  LogoImage->setPixmap(RenderSvg(QStringLiteral(":/Logo.svg"), QSize(137, 46)));
  LogoImage->setFixedSize(137, 46);

  SearchEdit = Named(new QLineEdit(Page), "SearchEdit");
  SearchEdit->setFont(SongFont(19));
  SearchButton = Button(QStringLiteral("搜索文库"), Page, "SearchButton");
  SearchButton->setMinimumHeight(SearchEdit->sizeHint().height());

  // Type filter: each button carries the service's type code as its tag.
  struct TRadio {
    QRadioButton *TMainForm::*Member;
    const char *Name;
    const char *Caption;
    int Tag;
  };
  const TRadio Radios[] = {
      {&TMainForm::AllRadioButton, "AllRadioButton", "全部", 0},
      {&TMainForm::TXTRadioButton, "TXTRadioButton", "TXT", 5},
      {&TMainForm::DOCRadioButton, "DOCRadioButton", "DOC", 1},
      {&TMainForm::PDFRadioButton, "PDFRadioButton", "PDF", 2},
      {&TMainForm::PPTRadioButton, "PPTRadioButton", "PPT", 3},
      {&TMainForm::XLSRadioButton, "XLSRadioButton", "XLS", 4},
  };
  auto *RadioGroup = new QButtonGroup(Page);
  auto *FilterRow = new QHBoxLayout;
  FilterRow->setSpacing(10);
  for (const TRadio &R : Radios) {
    auto *Radio = Named(new QRadioButton(QString::fromUtf8(R.Caption), Page), R.Name);
    Radio->setProperty("tag", R.Tag);
    RadioGroup->addButton(Radio);
    FilterRow->addWidget(Radio);
    this->*R.Member = Radio;
  }
  AllRadioButton->setChecked(true);

  // Sort labels: each carries its sort code as its tag; ordinary text until the first search.
  FilterRow->addSpacing(24);
  SortLabel = Named(new QLabel(QStringLiteral("排序："), Page), "SortLabel");
  FilterRow->addWidget(SortLabel);
  struct TSortLabel {
    QLabel *TMainForm::*Member;
    const char *Name;
    const char *Caption;
    int Tag;
  };
  const TSortLabel SortLabels[] = {
      {&TMainForm::Ob0Label, "Ob0Label", "相关性", 0},
      {&TMainForm::Ob2Label, "Ob2Label", "最多下载", 2},
      {&TMainForm::Ob1Label, "Ob1Label", "最新上传", 1},
  };
  for (size_t I = 0; I < std::size(SortLabels); ++I) {
    if (I > 0) FilterRow->addWidget(new QLabel(QStringLiteral("|"), Page));
    const TSortLabel &S = SortLabels[I];
    auto *Label = Named(new QLabel(QString::fromUtf8(S.Caption), Page), S.Name);
    Label->setProperty("tag", S.Tag);
    this->*S.Member = Label;
    FilterRow->addWidget(Label);
  }
  FilterRow->addStretch(1);

  auto *SearchRow = new QHBoxLayout;
  SearchRow->addWidget(SearchEdit, 1);
  SearchRow->addWidget(SearchButton);

  auto *SearchBox = new QVBoxLayout;
  SearchBox->setSpacing(6);
  SearchBox->addLayout(SearchRow);
  SearchBox->addLayout(FilterRow);

  auto *Top = new QHBoxLayout;
  Top->setSpacing(12);
  Top->addWidget(LogoImage, 0, Qt::AlignTop);
  Top->addLayout(SearchBox, 1);

  ShowSearchListView = ReportListView(Page, "ShowSearchListView", QAbstractItemView::ExtendedSelection);
  SetupSearchListColumns();

  // Empty until a search ends; it keeps its line, so the list does not move when it fills.
  SearchResultLabel = Named(new QLabel(Page), "SearchResultLabel");
  SearchResultLabel->setTextFormat(Qt::PlainText);
  SearchResultLabel->setMinimumHeight(SearchResultLabel->fontMetrics().height());

  SearchHintLabel = Named(new QLabel(QStringLiteral("提示：下载器支持多选下载，按Ctrl或Shift加点击进行多选。"), Page),
                          "SearchHintLabel");
  DownButton = Button(QStringLiteral("下载所有选定的文档"), Page, "DownButton");
  auto *Bottom = new QHBoxLayout;
  Bottom->addWidget(SearchHintLabel);
  Bottom->addStretch(1);
  Bottom->addWidget(DownButton);

  FileTitleFontLabel = FontLabel(Page, "FileTitleFontLabel", 14, QColor(198, 79, 6));
  SynopsisFont = FontLabel(Page, "SynopsisFont", 12, QColor(153, 153, 153));
  DefaultFontLabel = FontLabel(Page, "DefaultFontLabel", 12, QColor(0, 0, 0));

  auto *Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(8, 8, 8, 8);
  Layout->setSpacing(8);
  Layout->addLayout(Top);
  Layout->addWidget(ShowSearchListView, 1);
  Layout->addWidget(SearchResultLabel);
  Layout->addLayout(Bottom);
}

void TMainForm::SetupSearchListColumns() {
  // The hits' model gives the captions "文件标题", "上传时间", "页数", "下载次数", "操作"; the
  // columns start at their designed widths (TSearchListDelegate::DesignedWidth); the delegate
  // paints the 55 px rows.
  ShowSearchListModel = new TSearchListModel(ShowSearchListView);
  ShowSearchListDelegate = new TSearchListDelegate(ShowSearchListView);
  SetupSearchListView(ShowSearchListView, ShowSearchListModel, ShowSearchListDelegate);
}

void TMainForm::ConnectSearchHandlers() {
  ShowSearchListDelegate->SetTitleFont(FileTitleFontLabel->font(),
                                       FileTitleFontLabel->palette().color(QPalette::WindowText));
  ShowSearchListDelegate->SetSynopsisFont(SynopsisFont->font(), SynopsisFont->palette().color(QPalette::WindowText));
  ShowSearchListDelegate->SetDefaultFont(DefaultFontLabel->font(),
                                         DefaultFontLabel->palette().color(QPalette::WindowText));

  connect(SearchButton, &QPushButton::clicked, this, Guarded(&TMainForm::SearchButtonClick));
  connect(ShowSearchListModel, &TSearchListModel::SearchEnded, this, Guarded(&TMainForm::ShowSearchResult));
  connect(ShowSearchListModel, &TSearchListModel::WaitChanged, this, Guarded(&TMainForm::ShowSearchResult));
  connect(DownButton, &QPushButton::clicked, this, Guarded(&TMainForm::DownButtonClick));

  // A key that the handler sets to 0 is kept from the edit, even when the search then fails.
  FEventRouter->Route(SearchEdit, QEvent::KeyRelease, [this](TRoutedEvent &AEvent) {
    const auto *Key = static_cast<QKeyEvent *>(AEvent.Event);
    if (Key->isAutoRepeat()) return;
    int KeyCode = (Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) ? EnterKey : Key->key();
    const auto MarkConsumed = qScopeGuard([&] { AEvent.Consumed = KeyCode == 0; });
    SearchEditKeyUp(KeyCode);
  });
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label})
    FEventRouter->Route(Label, QEvent::MouseButtonRelease, [this, Label](TRoutedEvent &AEvent) {
      const bool Left = static_cast<QMouseEvent *>(AEvent.Event)->button() == Qt::LeftButton;
      if (Left && Label->rect().contains(AEvent.MousePoint())) Ob0LabelClick(Label);
    });
  // The picture queues the selection as it stands when the button comes up on it; a double
  // click on a row and Enter (either key) on the list queue it too.
  connect(ShowSearchListDelegate, &TSearchListDelegate::PictureClicked, this,
          Guarded(&TMainForm::ShowSearchListViewMouseUp));
  connect(ShowSearchListView, &QAbstractItemView::activated, this, Guarded(&TMainForm::ShowSearchListViewDblClick));
  FEventRouter->Route(ShowSearchListView, QEvent::Resize, [this](TRoutedEvent &) { ShowSearchListViewResize(); });
}

void TMainForm::StartSearch(qint32 sortOrder) {
  // 1. Empty the list, and the line of the search before.
  ShowSearchListModel->Clear();
  SearchResultLabel->clear();
  // 2, 3. All labels as links, the one of sortOrder as the current order.
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label}) ShowAsLink(Label, LinkColor, true);
  for (QLabel *Label : {Ob0Label, Ob1Label, Ob2Label})
    if (Label->property("tag").toInt() == sortOrder) ShowAsLink(Label, CurrentColor, false);
  // 4. The type code of the first checked radio button.
  qint32 BookType = 0;
  for (QRadioButton *Radio :
       {AllRadioButton, TXTRadioButton, DOCRadioButton, PDFRadioButton, PPTRadioButton, XLSRadioButton})
    if (Radio->isChecked()) {
      BookType = Radio->property("tag").toInt();
      break;
    }
  // 5-7. The session's search: the address (keyword exactly as typed, then the type code,
  // then the sort order), the page count setting with the rules, and the worker, which starts
  // at once and frees itself when it ends.
  FSession->StartSearch(SearchEdit->text(), BookType, sortOrder, SearchPageCount(), ShowSearchListModel);
}

void TMainForm::ShowSearchResult() { SearchResultLabel->setText(ShowSearchListModel->EndText()); }

void TMainForm::SearchButtonClick() { StartSearch(0); }

void TMainForm::SearchEditKeyUp(int &Key) {
  if (Key != EnterKey) return;
  Key = 0;
  StartSearch(0);
}

void TMainForm::Ob0LabelClick(QLabel *Sender) {
  if (Sender->palette().color(QPalette::WindowText) == LinkColor) StartSearch(Sender->property("tag").toInt());
}

bool TMainForm::SearchButtonHitTest(int X, int Y) const {
  return ShowSearchListDelegate && ShowSearchListDelegate->ButtonHitTest(ShowSearchListView, QPoint(X, Y));
}

void TMainForm::ShowSearchListViewMouseUp() { AddSelectedToTasks(); }

void TMainForm::ShowSearchListViewDblClick() { AddSelectedToTasks(); }

void TMainForm::ShowSearchListViewResize() {
  const int ScrollBar =
      ShowSearchListView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ShowSearchListView);
  int FixedColumns = 0;
  for (int C = TSearchListModel::ColUpDateTime; C < TSearchListModel::ColumnCount; ++C)
    FixedColumns += TSearchListDelegate::DesignedWidth(C);
  ShowSearchListView->setColumnWidth(TSearchListModel::ColTitle,
                                     qMax(0, ShowSearchListView->width() - FixedColumns - ResizeMargin - ScrollBar));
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
