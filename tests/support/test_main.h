#pragma once

#include <QApplication>
#include <QtTest>

// The main of a test binary that is also started as its own child process: with `variable`
// set in the environment it runs `child` instead of the tests.
template <class Test>
int run_tests_or_child(int argc, char **argv, const char *variable, int (*child)(int, char **))
{
    if (qEnvironmentVariableIsSet(variable))
        return child(argc, argv);
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
