// The menu's "检查更新": the start-up steps while the window stays open. From the menu the tool
// never ends itself on a fault; only a finished hand-over ends it, with status 0.
#include "window/mainwindow.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/working_directory.h"
#include "support/files.h"
#include "support/capture.h"
#include "support/dialog_driver.h"
#include "support/message_boxes.h"
#include "support/update_fixture.h"
#include "support/test_main.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kWindowChild[] = "TONQUILL_TEST_WINDOW_CHILD";

// The window with the menu check started once the loop runs; the loop's result is the status.
int window_child_main(int argc, char **argv)
{
    configure_log();
    QApplication app(argc, argv);
    set_program_folder(QDir::currentPath());  // the folder it is run in stands for the program's
    MainWinodw window;
    window.show();
    DialogDriver driver("ok");
    QTimer::singleShot(0, window.action_update, &QAction::trigger);
    return app.exec();
}

}  // namespace

class tst_mainwindow_update : public UpdateTestCase {
    Q_OBJECT
public:
    tst_mainwindow_update() : UpdateTestCase(30000) {}

private:
    // Triggers the menu entry with a hand on the dialog; answers the boxes shown.
    QList<SeenBox> check_from_menu(MainWinodw &window, const QByteArray &dialog_action)
    {
        DialogDriver driver(dialog_action);
        return closing_boxes([&] { window.action_update->trigger(); });
    }

private slots:
    void equal_version_shows_the_up_to_date_box()
    {
        fx_.fakes->publish("1.0.1.2");
        MainWinodw window;
        window.show();
        const QList<SeenBox> boxes = check_from_menu(window, "none");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QString("检查更新"));
        QCOMPARE(boxes[0].text, QString("当前已是最新版本！"));
        QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
        QCOMPARE(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!boxes[0].has_parent);
        QVERIFY(window.isVisible());
    }

    void faults_show_a_warning_and_the_window_stays_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("share site answers 404 after OK") << "share-404" << "/s/release answered with status 404";
        QTest::newRow("package answers 404 after OK") << "package-404"
                                                      << "Please check the net, can not download the package!";
        QTest::newRow("configuration service answers 404") << "list-404" << "404";
        QTest::newRow("no credentials") << "no-credentials"
                                        << "No credentials for the configuration service, skip update!";
    }
    void faults_show_a_warning_and_the_window_stays()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        fx_.fakes->publish("1.0.2.0", fx_.sign(fx_.package, "1.0.2.0"));
        if (fault == "share-404")
            fx_.fakes->set_share_status(404);
        if (fault == "package-404")
            fx_.fakes->set_package(fx_.package, UpdateFakes::Package::NotFound);
        if (fault == "list-404")
            fx_.fakes->set_list_status(404);
        if (fault == "no-credentials") {
            qunsetenv("TONQUILL_APP_ID");
            reload_settings();
        }
        MainWinodw window;
        window.show();
        const QList<SeenBox> boxes = check_from_menu(window, "ok");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QString("warning"));
        QVERIFY2(boxes[0].text.contains(text), qPrintable(boxes[0].text));
        QVERIFY(!boxes[0].has_parent);
        QVERIFY(window.isVisible());
        QCOMPARE(entries_below(fx_.work->path()).filter(QRegularExpression("\\.(zip|bat)$")), QStringList());
    }

    void cancel_before_ok_returns_to_the_window()
    {
        fx_.fakes->publish("1.0.2.0", fx_.sign(fx_.package, "1.0.2.0"));
        MainWinodw window;
        window.show();
        LogCapture log;
        QCOMPARE(check_from_menu(window, "cancel").size(), 0);
        QVERIFY(log.lines().contains("INFO: Cancel to update!"));
        QVERIFY(window.isVisible());
        QCOMPARE(entries_below(fx_.work->path()), QStringList());
    }

    void cancel_during_download_returns_with_no_package_left()
    {
        fx_.fakes->publish("1.0.2.0", fx_.sign(fx_.package, "1.0.2.0"));
        fx_.fakes->set_package(fx_.package, UpdateFakes::Package::Slow);
        MainWinodw window;
        window.show();
        LogCapture log;
        QCOMPARE(check_from_menu(window, "ok-cancel-during-download").size(), 0);
        QVERIFY(log.lines().contains("INFO: Cancel to update!"));
        QVERIFY(window.isVisible());
        QCOMPARE(entries_below(fx_.work->path()), QStringList{"temp"});
    }

    void hand_over_quits_with_status_0()
    {
        fx_.fakes->publish("1.0.2.0", fx_.sign(fx_.package, "1.0.2.0"));
        QTemporaryDir dir;
        QStringList env = fx_.fakes->env(fx_.public_key);
        env << QStringLiteral("%1=1").arg(kWindowChild);
        const ChildResult r = run_child(QCoreApplication::applicationFilePath(), {}, env, dir.path(), 90000);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(r.err.contains("WARNING: Close the process, open the update.bat"), r.err.constData());
        QVERIFY(QFileInfo::exists(dir.filePath("update.bat")));
        QVERIFY(QFileInfo::exists(dir.filePath("temp/main.exe")));
    }
};

int main(int argc, char **argv)
{
    return run_tests_or_child<tst_mainwindow_update>(argc, argv, kWindowChild, window_child_main);
}

#include "tst_mainwindow_update.moc"
