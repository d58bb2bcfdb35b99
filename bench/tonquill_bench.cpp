// One measured run of one of the tool's own paths, driven by bench/run:
//   tonquill-bench songs URL...                      the batch worker over checked row boxes
//   tonquill-bench package URL VERSION KEY SIGNATURE the update dialog's package download
//   tonquill-bench lookup COUNT                      the window's lookup handler filling the table
//   tonquill-bench kugou COUNT | migu COUNT          a playlist page reader
//   tonquill-bench sign FILE VERSION                 a throw-away key pair and the file's signature
//   tonquill-bench spawn PROGRAM [ARGS...]           a peer program, timed the same way
// The seconds of the run (and for the package its peak resident memory) go to standard output;
// the tool's own console lines are sent to /dev/null, its log stays on standard error.
#include "downloader/KuGou_DownLoader.h"
#include "downloader/MiGu_DownLoader.h"
#include "downloader/MusicDownloader.h"
#include "downloader/Music_Thread.h"
#include "platform/log.h"
#include "platform/signing.h"
#include "selfupdate/gui/update_window.h"
#include "selfupdate/update_package.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

FILE *g_results = nullptr;
// TONQUILL_BENCH_REPEAT runs the measured part this many times in one process, so that a
// profile of the process is mostly that part.
int g_repeat = 1;

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "tonquill-bench: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(1);
}

void result(const char *key, double value)
{
    std::fprintf(g_results, "%s %.6f\n", key, value);
    std::fflush(g_results);
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void wait_until_exposed(QWidget &w)
{
    w.show();
    QElapsedTimer t;
    t.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed())) {
        if (t.elapsed() > 10000)
            fail(QStringLiteral("the window was never exposed"));
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QApplication::processEvents();
}

int songs(const QStringList &urls)
{
    MusicDownLoad list;
    QList<Song> entries;
    for (int i = 0; i < urls.size(); ++i)
        entries.append(Song{QStringLiteral("歌曲%1").arg(i + 1), QStringLiteral("歌手"),
                            QStringLiteral("[00:01.00]词\n[00:02.00]曲\n"), urls.at(i), QVariant()});
    list.replace_songs(entries);
    QList<int> checked;
    for (int i = 0; i < urls.size(); ++i)
        checked << i;
    for (int round = 0; round < g_repeat; ++round) {
        int last_percent = -1;
        Music_Download_Thread worker(&list, [&checked] { return checked; });
        QObject::connect(&worker, &Music_Download_Thread::_signal, [&](int p) { last_percent = p; });
        QEventLoop loop;
        QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        worker.start();
        loop.exec();
        const double s = seconds(t);
        if (last_percent != 100)
            fail(QStringLiteral("the batch ended at %1 %").arg(last_percent));
        result("seconds", s);
    }
    return 0;
}

int package(const QString &url, const QString &version, const QString &key, const QString &signature)
{
    const Result<QByteArray> public_key = decode_public_key(key);
    const Result<QByteArray> sig = decode_signature(signature);
    if (!public_key || !sig)
        fail(QStringLiteral("unreadable key or signature"));
    UpdateWindow window(version, QStringLiteral("https://share.invalid/s/release"), QStringLiteral("notes"), signature,
                        UpdateMode::Menu);
    wait_until_exposed(window);
    const QString temp = QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/temp"));
    for (int round = 0; round < g_repeat; ++round) {
        PackageDownload download;
        download.url = url;
        download.temp_folder = temp;
        download.archive_path = temp + QDir::separator() + version + QStringLiteral(".zip");
        download.version = version;
        download.public_key = *public_key;
        download.signature = *sig;
        QElapsedTimer t;
        t.start();
        const Status done = window.run_download(download);
        const double s = seconds(t);
        if (!done)
            fail(done.error);
        result("seconds", s);
        result("peak_rss_kib", double(peak_rss_kib()));
        QFile::remove(download.archive_path);
    }
    return 0;
}

int lookup(int expected)
{
    MainWinodw window;
    wait_until_exposed(window);
    window.ledit_input->setText(QStringLiteral("晴天"));
    // A failed lookup would wait in a message box.
    QTimer::singleShot(60000 * g_repeat, [] { fail(QStringLiteral("the lookup did not finish in time")); });
    for (int round = 0; round < g_repeat; ++round) {
        QElapsedTimer t;
        t.start();
        window.pbtn_get_info_clicked();
        while (window.lookup_running())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();  // the table as the user first sees it
        const double s = seconds(t);
        if (window.all_header_checkbox.size() != expected || window.tableWidget->rowCount() != expected)
            fail(QStringLiteral("%1 songs in the table, %2 expected")
                     .arg(window.all_header_checkbox.size())
                     .arg(expected));
        result("seconds", s);
    }
    return 0;
}

template <typename Reader>
int reader(int expected)
{
    for (int round = 0; round < g_repeat; ++round) {
        Reader r;
        QElapsedTimer t;
        t.start();
        const QStringList ids = r.GetSpecial_SongsList(QStringLiteral("bench"));
        const double s = seconds(t);
        if (ids.size() != expected)
            fail(QStringLiteral("%1 IDs read, %2 expected").arg(ids.size()).arg(expected));
        result("seconds", s);
    }
    return 0;
}

int sign(const QString &file, const QString &version)
{
    const SigningKeyPair keys = generate_signing_key_pair();
    const Result<QString> sig = sign_package_file(file, version, keys.secret_key);
    if (!sig)
        fail(sig.error);
    std::fprintf(g_results, "%s %s\n", keys.public_key.toBase64().constData(), qPrintable(*sig));
    return 0;
}

int spawn(char **argv)
{
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(QStringLiteral("%1 failed (status %2)").arg(QString::fromLocal8Bit(argv[0])).arg(status));
    result("seconds", double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Results on the real standard output; the tool's console lines into /dev/null.
    g_results = fdopen(dup(STDOUT_FILENO), "w");
    if (!g_results || !std::freopen("/dev/null", "w", stdout))
        return 2;
    if (argc < 2)
        fail(QStringLiteral("no mode given"));
    const QByteArray mode = argv[1];
    g_repeat = std::max(1, qEnvironmentVariableIntValue("TONQUILL_BENCH_REPEAT"));
    if (mode == "spawn" && argc > 2)
        return spawn(argv + 2);

    configure_log();
    const bool gui = mode == "songs" || mode == "package" || mode == "lookup";
    std::unique_ptr<QCoreApplication> app;
    if (gui)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = app->arguments().mid(2);

    if (mode == "songs" && !args.isEmpty())
        return songs(args);
    if (mode == "package" && args.size() == 4)
        return package(args.at(0), args.at(1), args.at(2), args.at(3));
    if (mode == "lookup" && args.size() == 1)
        return lookup(args.at(0).toInt());
    if (mode == "kugou" && args.size() == 1)
        return reader<KuGou_DownLoader>(args.at(0).toInt());
    if (mode == "migu" && args.size() == 1)
        return reader<MiGu_DownLoader>(args.at(0).toInt());
    if (mode == "sign" && args.size() == 2)
        return sign(args.at(0), args.at(1));
    fail(QStringLiteral("unknown mode or arguments"));
}
