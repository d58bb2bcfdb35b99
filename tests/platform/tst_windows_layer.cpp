// The Windows layer, which no build here compiles: every *_win.cpp of src/platform must pass
// mingw-w64's compiler against the Qt headers, and the Windows-only functions that need no Qt
// run in a plain Windows program (windows_functions.cpp) under Wine.
#include "support/capture.h"
#include "support/files.h"
#include "support/wine.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSourceDir = QStringLiteral(TONQUILL_TEST_SOURCE_DIR);

QStringList compiler_flags()
{
    QStringList flags{"-std=c++17",
                      "-Wall",
                      "-Wextra",
                      "-Werror",
                      "-DQT_MESSAGELOGCONTEXT",
                      "-I" + kSourceDir + "/src",
                      "-I" + kSourceDir + "/tests"};
    // Warnings inside Qt's headers are Qt's.
    for (const QString &dir : QStringLiteral(TONQUILL_QT_INCLUDE_DIRS).split('|', Qt::SkipEmptyParts))
        flags << "-isystem" << dir;
    return flags;
}

}  // namespace

class tst_windows_layer : public QObject {
    Q_OBJECT

    QString mingw_;
    QString wine_;
    QTemporaryDir prefix_;
    QTemporaryDir build_;

private slots:
    void initTestCase()
    {
        mingw_ = QStandardPaths::findExecutable("x86_64-w64-mingw32-g++");
        if (mingw_.isEmpty())
            QFAIL("x86_64-w64-mingw32-g++ is not installed (apt-get install g++-mingw-w64-x86-64)");
        wine_ = QStandardPaths::findExecutable("wine");
        if (wine_.isEmpty())
            QFAIL("wine is not installed (apt-get install wine wine64)");
        QVERIFY(prefix_.isValid() && build_.isValid());
    }

    void compiles_with_mingw_data()
    {
        QTest::addColumn<QString>("file");
        // Every file, also one added later, without a list to keep up.
        const QStringList files = QDir(kSourceDir + "/src/platform").entryList({"*_win.cpp"}, QDir::Files, QDir::Name);
        QVERIFY(files.contains("codepage_win.cpp") && files.contains("filenames_win.cpp"));
        for (const QString &f : files)
            QTest::newRow(qPrintable(f)) << f;
    }
    void compiles_with_mingw()
    {
        QFETCH(QString, file);
        const ChildResult r =
            run_process(mingw_, compiler_flags() << "-fsyntax-only" << kSourceDir + "/src/platform/" + file,
                        QProcessEnvironment::systemEnvironment(), {}, 120000);
        QVERIFY2(r.ok(), r.output().constData());
    }

    void windows_functions_under_wine()
    {
        const QString exe = build_.filePath("windows_functions.exe");
        const ChildResult built =
            run_process(mingw_,
                        compiler_flags() << "-O1" << "-static" << "-o" << exe
                                         << kSourceDir + "/tests/platform/windows_functions.cpp"
                                         << kSourceDir + "/src/platform/file_name_rule.cpp"
                                         << kSourceDir + "/src/platform/process_state_win.cpp"
                                         << kSourceDir + "/src/platform/windows_code_page_win.cpp"
                                         << kSourceDir + "/src/platform/windows_file_names_win.cpp",
                        QProcessEnvironment::systemEnvironment(), {}, 300000);
        QVERIFY2(built.ok(), built.output().constData());
        const QProcessEnvironment env = wine_environment(prefix_.path());
        const QString made = make_wine_prefix(wine_, env);
        QVERIFY2(made.isEmpty(), qPrintable(made));
        const ChildResult r = run_process(wine_, {exe}, env, {}, 300000);
        QVERIFY2(r.ok(), r.output().constData());
    }

    void cleanupTestCase() { stop_wine(wine_environment(prefix_.path())); }
};

QTEST_GUILESS_MAIN(tst_windows_layer)
#include "tst_windows_layer.moc"
