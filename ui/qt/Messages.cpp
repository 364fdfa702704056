#include "Messages.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

#include "Errors.h"
#include "ScreenPlacement.h"

namespace zivore {
namespace {

constexpr int kMargin = 12;
constexpr int kButtonMinimumWidth = 75;

QScreen* ScreenFor(const QWidget* parent) {
    if (parent != nullptr && parent->screen() != nullptr) return parent->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

void ScreenMessageBoxes::Notice(const QString& text) { ShowNotice(text); }

void ScreenMessageBoxes::Error(const QString& text) { ShowErrorText(text); }

QString ErrorBoxText(const QString& message) {
    // The rule looks only at the last character, which every encoding keeps
    // above or below the full stop alike.
    return QString::fromStdString(zivore::ErrorBoxText(message.toStdString()));
}

int NoticeBox::CaptionWidth(const QString& caption) {
    // The text in a bold title font, and room for the window manager's icon
    // and three buttons with their margins (openbox takes all three for a
    // dialog too): about ten text heights.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(caption) + 10 * metrics.height();
}

QString NoticeBox::LineBrokenText(const QString& text) {
    QString broken = text;
    broken.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    broken.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return broken;
}

NoticeBox::NoticeBox(const QString& text, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      label_(new QLabel(this)), ok_(new QPushButton(QStringLiteral("OK"), this)) {
    setObjectName(QStringLiteral("NoticeBox"));
    setWindowTitle(QApplication::applicationName());
    setFont(QApplication::font("QMessageBox"));
    setModal(true);

    const QString lines = LineBrokenText(text);
    label_->setObjectName(QStringLiteral("NoticeText"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setText(lines);
    // The label gets the exact box its text needs when wrapped within half the
    // screen width; the label draws with the same flags, so it wraps alike.
    QScreen* screen = ScreenFor(parent);
    const int wrapWidth = std::max(1, screen->geometry().width() / 2);
    const QRect needed = label_->fontMetrics().boundingRect(
        QRect(0, 0, wrapWidth, 1 << 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs, lines);
    label_->setFixedSize(needed.width(), needed.height());

    ok_->setObjectName(QStringLiteral("OkButton"));
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    ok_->setMinimumWidth(kButtonMinimumWidth);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kMargin);
    layout->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Wide enough for its caption, which the window manager would cut.
    layout->addStrut(std::min(CaptionWidth(windowTitle()), screen->availableGeometry().width()) - 2 * kMargin);
    adjustSize();
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    // Centred, unless a part of its frame would then be off the screen's
    // available area.
    new OnScreenKeeper(*this, parent, false);
}

void ShowNotice(const QString& text) {
    NoticeBox box(text, QApplication::activeWindow());
    box.exec();
}

void ShowErrorBox(const QString& message) { ShowErrorText(ErrorBoxText(message)); }

QString FitErrorText(const QString& text, const QFontMetrics& metrics, int width) {
    // The box wraps lines at blanks; a word longer than a line (a long file
    // name) is cut in its middle, so that its start and its end show.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words) {
            if (metrics.horizontalAdvance(word) > width) word = metrics.elidedText(word, Qt::ElideMiddle, width);
        }
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

int ErrorTextWidth(const QScreen& screen) {
    // The width within which the message box wraps its text: half the
    // screen, and at most 500 pixels.
    return std::max(1, std::min(screen.availableGeometry().width() / 2, 500));
}

void ShowErrorText(const QString& text) {
    QWidget* parent = QApplication::activeWindow();
    const QString fitted =
        FitErrorText(text, QFontMetrics(QApplication::font("QMessageBox")), ErrorTextWidth(*ScreenFor(parent)));
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), fitted, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText);
    // Qt places the box over the active window; all of it stays on the screen.
    new OnScreenKeeper(box, QApplication::activeWindow(), false);
    box.exec();
}

}  // namespace zivore
