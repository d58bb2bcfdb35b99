// The menu's check for a newer release: the start-up steps while the window stays open, with
// every failure shown instead of ending the tool.
#include "appinfo.h"
#include "window/mainwindow.h"
#include "selfupdate/gui/message_box.h"
#include "selfupdate/gui/update_window.h"
#include "selfupdate/newer_release.h"

#include <QCoreApplication>

namespace {

const char kUpToDateTitle[] = QT_TRANSLATE_NOOP("MainWinodw", "检查更新");
const char kUpToDateText[] = QT_TRANSLATE_NOOP("MainWinodw", "当前已是最新版本！");

}  // namespace

void MainWinodw::action_update_triggered()
{
    const Result<std::optional<ReleaseRecord>> found = find_newer_release(QString::fromUtf8(_VERSION));
    if (!found) {
        show_warning(failure_text(found));
        return;
    }
    if (!found->has_value()) {
        show_message(tr(kUpToDateTitle), tr(kUpToDateText));
        return;
    }
    const ReleaseRecord &release = **found;
    UpdateWindow dialog(release.version, release.downloadpath, release.information, release.signature,
                        UpdateMode::Menu);
    dialog.running_version = QString::fromUtf8(_VERSION);
    dialog.exec();
    if (dialog.outcome) {
        // The script replaces the program's files after it has ended: nothing may keep it alive.
        close();
        QCoreApplication::exit(0);
        return;
    }
    // Cancel and the title bar's close simply return to the window.
    if (dialog.outcome.kind != FailureKind::None && dialog.outcome.kind != FailureKind::Cancelled)
        show_warning(failure_text(dialog.outcome));
}
