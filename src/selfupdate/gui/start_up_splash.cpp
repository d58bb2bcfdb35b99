#include "selfupdate/gui/start_up_splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const char kChecking[] = "正在检查更新…";

}  // namespace

StartUpSplash::StartUpSplash(const QString &name) : QFrame(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    // Start-up hides it itself; its going must never end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(name);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 24, 12);
    row->setSpacing(12);
    // The same icon as the main window's, read the same way.
    const QIcon icon(QStringLiteral("material/logo.ico"));
    if (!icon.isNull()) {
        auto *picture = new QLabel(this);
        picture->setPixmap(icon.pixmap(48, 48));
        row->addWidget(picture);
    }
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(name, this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    texts->addWidget(title);
    texts->addWidget(new QLabel(QString::fromUtf8(kChecking), this));
    row->addLayout(texts);
}

void StartUpSplash::show_now()
{
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    QApplication::processEvents();
}

void StartUpSplash::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
