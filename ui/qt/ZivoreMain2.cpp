#include "ZivoreMain2.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QWindow>

#include "ActionGuard.h"
#include "HintController.h"
#include "ScreenPlacement.h"
#include "number/DecimalText.h"
#include "number/NumberScaling.h"
#include "platform/PlatformLocale.h"
#include "ui_ZivoreMain2.h"

namespace zivore {
namespace {

// The font the form was designed with. Where it is not installed, the
// desktop's own sans-serif takes its place at the same point size.
const QString kDesignFontFamily = QStringLiteral("MS Sans Serif");

// File names as the engine takes them: the system's own 8-bit form, which on
// Windows is UTF-8 too (the engine's file layer turns it into UTF-16) rather
// than the ANSI code page that QFile::encodeName gives there.
std::string ToFileName(const QString& name) {
#ifdef Q_OS_WIN
    return name.toStdString();
#else
    return QFile::encodeName(name).toStdString();
#endif
}

QString FromFileName(const std::string& name) {
#ifdef Q_OS_WIN
    return QString::fromStdString(name);
#else
    return QFile::decodeName(QByteArray::fromStdString(name));
#endif
}

// Enter in a file dialog's name box while its completion list shows closes
// the dialog through the box and leaves the list open on the screen, where it
// would swallow the next click. Nothing of the dialog outlasts it.
void CloseCompletionLists(QFileDialog& dialog) {
    for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        QAbstractItemView* list = completer->popup();
        if (list != nullptr && list->isVisible()) list->hide();
    }
}

}  // namespace

TForm1::TForm1(ConversionState& state, MessageBoxes& boxes, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), state_(state), boxes_(boxes), actions_(state, *this) {
    // Building the window runs no action: the actions are connected last.
    ui_->setupUi(this);
    designedOuterSize_ = size();
    UseClassicControlStyle();
    UseDesktopFontForDesignFont();
    ScaleLayoutToFont();
    KeepCheckedRadioButtonsAsTabStops();
    NameControlsByRole();
    TakeFileDrops();
    CreateFileDialogs();
    hints_ = new HintController(this);
    ConnectActions();

    PlaceOnScreen();
    ui_->FromFile->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::UseClassicControlStyle() {
    // The layout is fixed in pixels and was made for the classic control
    // metrics: group captions on the frame line, 13-pixel radio circles.
    QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"));
    if (classic == nullptr) return;
    classic->setParent(this);
    setStyle(classic);
    for (QWidget* widget : findChildren<QWidget*>()) widget->setStyle(classic);
}

void TForm1::UseDesktopFontForDesignFont() {
    if (QFontDatabase::families().contains(kDesignFontFamily, Qt::CaseInsensitive)) return;
    const QString desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    for (QWidget* widget : widgets) {
        if (!widget->testAttribute(Qt::WA_SetFont)) continue;
        QFont font = widget->font();
        if (font.family().compare(kDesignFontFamily, Qt::CaseInsensitive) != 0) continue;
        font.setFamily(desktop);
        font.setStyleHint(QFont::SansSerif);
        widget->setFont(font);
    }
}

void TForm1::ScaleLayoutToFont() {
    textHeight_ = QFontMetrics(font()).height();
    const QList<QWidget*> controls = ui_->Canvas->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        const QRect g = control->geometry();
        control->setGeometry(ScaledLength(g.x(), textHeight_), ScaledLength(g.y(), textHeight_),
                             ScaledLength(g.width(), textHeight_), ScaledLength(g.height(), textHeight_));
    }
    // Labels size themselves to their caption.
    for (QLabel* label : {ui_->Label1, ui_->Label2, ui_->Label3}) label->resize(label->sizeHint());
    // A radio button whose caption the substitute font makes wider grows to
    // the right as far as its caption needs, short of its neighbour and of
    // its box's frame; its place stays.
    for (QRadioButton* radio : ui_->Canvas->findChildren<QRadioButton*>()) {
        const QRect g = radio->geometry();
        int limit = radio->parentWidget()->width() - 2 - g.x();
        for (QWidget* sibling : radio->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect s = sibling->geometry();
            if (sibling != radio && s.x() > g.right() && s.top() <= g.bottom() && s.bottom() >= g.top()) {
                limit = std::min(limit, s.x() - 1 - g.x());
            }
        }
        radio->resize(std::max(g.width(), std::min(radio->sizeHint().width(), limit)), g.height());
    }

    // The canvas covers exactly the controls; a smaller window scrolls over it.
    QRect covered;
    for (QWidget* control : ui_->Canvas->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        covered |= control->geometry();
    }
    ui_->Canvas->setFixedSize(covered.right() + 1, covered.bottom() + 1);
}

void TForm1::KeepCheckedRadioButtonsAsTabStops() {
    // A radio button takes the focus from Tab exactly while it is checked;
    // a click still gives it the focus.
    for (QRadioButton* radio :
         {ui_->Enlarge, ui_->Reduce, ui_->CentringOn, ui_->CentringOff, ui_->RadioButton1, ui_->RadioButton2}) {
        auto update = [radio] { radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus); };
        update();
        connect(radio, &QAbstractButton::toggled, radio, update);
    }
}

void TForm1::NameControlsByRole() {
    // Screen readers announce each box by what it holds, not by the caption
    // of the group around it.
    for (const form::ControlSpec& spec : form::Controls()) {
        if (spec.accessibleName.empty()) continue;
        auto* control =
            findChild<QWidget*>(QString::fromUtf8(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
        if (control != nullptr) {
            control->setAccessibleName(
                QString::fromUtf8(spec.accessibleName.data(), static_cast<qsizetype>(spec.accessibleName.size())));
        }
    }
}

void TForm1::TakeFileDrops() {
    // The window takes drops of local files, wherever they fall; the edit
    // boxes take no drops of their own, so no dragged text lands in them.
    setAcceptDrops(true);
    for (QLineEdit* box : findChildren<QLineEdit*>()) box->setAcceptDrops(false);
}

void TForm1::PlaceOnScreen() {
    // The designed place and outer size, unless that frame would reach past
    // the screen's available area; then as much of it as fits there.
    const QRect designed(QPoint(kLeft, kTop), designedOuterSize_);
    const QRect placed = FitIntoArea(designed, AvailableAreaFor(designed, *this));
    outerSize_ = placed.size();
    // The frame is not known yet: the client area takes the whole outer size
    // until the first activation (FitOuterSize).
    resize(outerSize_);
    move(placed.topLeft());
}

void TForm1::CreateFileDialogs() {
    // Each filter's text is shown as it stands; the bracket after it holds the
    // pattern that is matched (case-insensitively).
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setNameFilters({QStringLiteral("Obj Files (*.OBJ) (*.obj)"), QStringLiteral("All Files (*.*) (*)")});

    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setNameFilters({QStringLiteral("OBJ Files (*.OBJ) (*.obj)")});
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);

    for (QFileDialog* dialog : {OpenDialog1, SaveDialog1}) {
        // Any name may be chosen: neither the file nor its folder is checked.
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setOption(QFileDialog::HideNameFilterDetails);
        dialog->selectNameFilter(dialog->nameFilters().constFirst());
        dialog->installEventFilter(this);
    }
}

template <class Action>
auto TForm1::Guard(Action action) {
    return [this, action] { Guarded(boxes_, [this, action] { (this->*action)(); }); };
}

void TForm1::ConnectActions() {
    connect(ui_->FromFile, &QLineEdit::textChanged, this, Guard(&TForm1::FromFileChange));
    connect(ui_->InputButton, &QPushButton::clicked, this, Guard(&TForm1::InputButtonClick));
    connect(ui_->OutputButton, &QPushButton::clicked, this, Guard(&TForm1::OutputButtonClick));
    connect(ui_->ToFile, &QLineEdit::textChanged, this, Guard(&TForm1::ToFileChange));
    connect(ui_->ConvertButton, &QPushButton::clicked, this, Guard(&TForm1::ConvertButtonClick));
    connect(ui_->ScaleFactor, &QLineEdit::textChanged, this, Guard(&TForm1::ScaleFactorChange));
    connect(ui_->Enlarge, &QRadioButton::toggled, this, [enlargeClick = Guard(&TForm1::EnlargeClick)](bool checked) {
        if (checked) enlargeClick();
    });
    connect(ui_->ExitButton, &QPushButton::clicked, this, Guard(&TForm1::ExitButtonClick));
    connect(ui_->About1, &QAction::triggered, this, Guard(&TForm1::About1Click));
    ui_->ScalingGroup->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->ScalingGroup && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        ui_->ScalingGroup->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        const auto scalingGroupClick = Guard(&TForm1::ScalingGroupClick);
        scalingGroupClick();
    } else if ((watched == OpenDialog1 || watched == SaveDialog1) && event->type() == QEvent::Show) {
        // Centred across the screen, its top a third of the way down the free space.
        auto* dialog = static_cast<QWidget*>(watched);
        const QRect area = dialog->screen()->availableGeometry();
        const QSize size = dialog->frameGeometry().size();
        dialog->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 3);
        // A dialog larger than the free space gets the free space.
        KeepOnScreen(*dialog, this, true);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
    // The desktop's number format changed: the scale text follows its decimal
    // mark from now on. The month names stay as they were read at start.
    if (event->type() == QEvent::LocaleChange) state_.locale.decimalMark = ReadDecimalMark();
    QMainWindow::changeEvent(event);
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !outerSizeFitted_) FitOuterSize();
    return QMainWindow::event(event);
}

void TForm1::FitOuterSize() {
    // The outer size includes the frame, which is known only once the window
    // manager has framed the window. A size set otherwise (by -geometry, say)
    // stays as it is.
    outerSizeFitted_ = true;
    if (windowHandle() == nullptr || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull() || size() != outerSize_) return;
    resize(outerSize_.shrunkBy(frame));
    // The frame may still reach past the screen where the window had to be
    // placed at the screen's edge.
    KeepOnScreen(*this, nullptr, true);
}

std::optional<std::string> TForm1::RunDialog(FileDialog which, const std::string& name) {
    QFileDialog& dialog = which == FileDialog::Open ? *OpenDialog1 : *SaveDialog1;
    if (!name.empty()) dialog.selectFile(FromFileName(name));
    const int result = dialog.exec();
    CloseCompletionLists(dialog);
    if (result != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return ToFileName(chosen.constFirst());
}

void TForm1::OpenWith(const QStringList& names) {
    std::vector<std::string> engineNames;
    for (const QString& name : names) engineNames.push_back(ToFileName(name));
    Guarded(boxes_, [this, &engineNames] { actions_.OpenWith(engineNames); });
}

QString TForm1::DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile()) return {};
    return QDir::toNativeSeparators(urls.constFirst().toLocalFile());
}

QLineEdit* TForm1::DropTarget(const QPoint& position) const {
    // A file dropped on the destination box names the destination; one
    // dropped anywhere else names the source.
    const QWidget* under = childAt(position);
    const bool onDestination = under != nullptr && (under == ui_->ToFile || ui_->ToFile->isAncestorOf(under));
    return onDestination ? ui_->ToFile : ui_->FromFile;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFile(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QString name = DroppedFile(event->mimeData());
    if (name.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // As typing the name: the box's change action runs.
    const bool onDestination = DropTarget(event->position().toPoint()) == ui_->ToFile;
    Guarded(boxes_, [this, &name, onDestination] { actions_.FileDropped(ToFileName(name), onDestination); });
}

QString TForm1::AboutText() const { return QString::fromStdString(zivore::AboutText()); }

// --- the form logic's view of the controls ----------------------------------

QLineEdit* TForm1::BoxControl(Box box) const {
    switch (box) {
    case Box::FromFile:
        return ui_->FromFile;
    case Box::ToFile:
        return ui_->ToFile;
    case Box::ScaleFactor:
        break;
    }
    return ui_->ScaleFactor;
}

std::string TForm1::Text(Box box) const {
    const QString text = BoxControl(box)->text();
    return box == Box::ScaleFactor ? text.toStdString() : ToFileName(text);
}

void TForm1::SetText(Box box, const std::string& text) {
    BoxControl(box)->setText(box == Box::ScaleFactor ? QString::fromStdString(text) : FromFileName(text));
}

bool TForm1::EnlargeChecked() const { return ui_->Enlarge->isChecked(); }

bool TForm1::ReduceChecked() const { return ui_->Reduce->isChecked(); }

void TForm1::SetConvertEnabled(bool enabled) { ui_->ConvertButton->setEnabled(enabled); }

void TForm1::ShowNotice(const std::string& text) { boxes_.Notice(QString::fromUtf8(text)); }

void TForm1::Beep() { QApplication::beep(); }

void TForm1::ShowWaitCursor(bool on) {
    // Over the whole application while a conversion runs.
    if (on == waitCursorShown_) return;
    waitCursorShown_ = on;
    if (on) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TForm1::CloseWindow() { close(); }

// --- the event actions ---------------------------------------------------------

void TForm1::InputButtonClick() { actions_.InputButtonClick(); }

void TForm1::OutputButtonClick() { actions_.OutputButtonClick(); }

void TForm1::FromFileChange() { actions_.FromFileChange(); }

void TForm1::ToFileChange() { actions_.ToFileChange(); }

void TForm1::ScaleFactorChange() { actions_.ScaleFactorChange(); }

void TForm1::EnlargeClick() { actions_.EnlargeClick(); }

void TForm1::ScalingGroupClick() { actions_.ScalingGroupClick(); }

void TForm1::ExitButtonClick() { actions_.ExitButtonClick(); }

void TForm1::About1Click() { actions_.About1Click(); }

void TForm1::ConvertButtonClick() { actions_.ConvertButtonClick(); }

}  // namespace zivore
