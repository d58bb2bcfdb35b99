#pragma once

#include "window/mainwindow.h"

#include <QtTest>

// Presses the info button and waits until the lookup's answer has reached the table (or a
// box about it has been closed). Answers false when it did not end in time.
inline bool finish_lookup(MainWinodw &w, int timeout_ms = 60000)
{
    QTest::mouseClick(w.pbtn_get_info, Qt::LeftButton);
    return QTest::qWaitFor([&w] { return !w.lookup_running(); }, timeout_ms);
}
