#include "Messages.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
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

void ShowErrorText(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText);
    // Qt places the box over the active window; all of it stays on the screen.
    new OnScreenKeeper(box, QApplication::activeWindow(), false);
    box.exec();
}

}  // namespace zivore
