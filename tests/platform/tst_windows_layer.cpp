// The Windows layer, which no build here compiles: every *_win.cpp of src/platform must pass
// mingw-w64's compiler against the Qt headers, and the Windows-only functions that need no Qt
// run in a plain Windows program (windows_functions.cpp) under Wine.
#include "support/files.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kSourceDir = QStringLiteral(TONQUILL_TEST_SOURCE_DIR);

struct Run {
    bool ok = false;
    QByteArray output;
};

Run run(const QString &program, const QStringList &args, int ms,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    const bool done = p.waitForFinished(ms);
    if (!done) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.output = p.readAll();
    r.ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

QStringList compiler_flags()
{
    QStringList flags{
        "-std=c++17", "-Wall", "-Wextra", "-Werror", "-DQT_MESSAGELOGCONTEXT", "-I" + kSourceDir + "/src"};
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
        const Run r = run(mingw_, compiler_flags() << "-fsyntax-only" << kSourceDir + "/src/platform/" + file, 120000);
        QVERIFY2(r.ok, r.output.constData());
    }

    void windows_functions_under_wine()
    {
        const QString exe = build_.filePath("windows_functions.exe");
        const Run built = run(mingw_,
                              compiler_flags() << "-O1" << "-static" << "-o" << exe
                                               << kSourceDir + "/tests/platform/windows_functions.cpp"
                                               << kSourceDir + "/src/platform/windows_code_page_win.cpp"
                                               << kSourceDir + "/src/platform/windows_file_names_win.cpp",
                              300000);
        QVERIFY2(built.ok, built.output.constData());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", prefix_.path());
        env.insert("WINEDEBUG", "-all");
        // No Mono or Gecko installer may pop up and wait while the prefix is made.
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        const Run r = run(wine_, {exe}, 300000, env);
        QVERIFY2(r.ok, r.output.constData());
    }

    void cleanupTestCase()
    {
        const QString server = QStandardPaths::findExecutable("wineserver");
        if (!server.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("WINEPREFIX", prefix_.path());
            run(server, {"-k"}, 30000, env);
        }
    }
};

QTEST_GUILESS_MAIN(tst_windows_layer)
#include "tst_windows_layer.moc"
