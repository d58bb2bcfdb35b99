// The start-up update check.
#include "selfupdate/gui/update.h"

#include "selfupdate/gui/message_box.h"
#include "selfupdate/gui/start_up_splash.h"
#include "selfupdate/gui/update_window.h"
#include "selfupdate/newer_release.h"

#include <QEventLoop>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace {

// What `work` answers, computed on a thread of its own while this thread runs a local event
// loop: windows stay painted and the system sees the program answer, however long it takes.
template <class Answer, class Work>
Answer while_serving_events(Work work)
{
    std::optional<Answer> answer;
    QEventLoop loop;
    const std::unique_ptr<QThread> worker(QThread::create([&] { answer.emplace(work()); }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // An application quit ends a local loop too; the work still runs to its end.
    while (!worker->isFinished())
        loop.exec();
    worker->wait();
    return std::move(*answer);
}

void hide(StartUpSplash *splash)
{
    if (splash)
        splash->hide();
}

// Every failed step of the start-up path ends the process here, after the step has logged its
// line: the tool does not open while its update path is broken. A GUI program has no console
// on Windows, so the failure is shown until the user closes it; after Cancel there is none.
[[noreturn]] void end_after_failed_step(const QString &shown)
{
    std::fflush(stdout);
    std::fflush(stderr);
    if (!shown.isEmpty())
        show_warning(shown);
    std::exit(1);
}

}  // namespace

int start_up(const QString &running_version, const QString &log_file_failure, StartUpSplash *splash)
{
    if (!log_file_failure.isEmpty())
        show_warning(log_file_failure);
    return process_check_update(running_version, splash);
}

int process_check_update(const QString &running_version, StartUpSplash *splash)
{
    if (splash)
        splash->show_now();
    using Found = Result<std::optional<ReleaseRecord>>;
    const Found found = while_serving_events<Found>([&] { return find_newer_release(running_version); });
    if (!found) {
        if (is_network_failure(found.kind)) {
            hide(splash);
            end_after_failed_step(failure_text(found));
        }
        return 0;  // nothing readable to compare with: the tool opens as it is
    }
    if (!found->has_value())
        return 0;
    const ReleaseRecord &release = **found;
    UpdateWindow window(release.version, release.downloadpath, release.information, release.signature,
                        UpdateMode::StartUp);
    window.running_version = running_version;
    window.show();
    hide(splash);
    window.exec();
    if (window.outcome.kind == FailureKind::Cancelled)
        end_after_failed_step(QString());
    if (window.outcome.kind != FailureKind::None)
        end_after_failed_step(failure_text(window.outcome));
    return window.flag == 1 ? 0 : 1;
}
