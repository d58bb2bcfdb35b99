#pragma once

#include "ui_update.h"

#include <QDialog>
#include <QString>

// Compares the running version with the published one and offers the update; 0: open the main
// window, 1: end without it.
int process_check_update(const QString &running_version);

class UpdateWindow : public QDialog, public Ui_Update {
    Q_OBJECT
public:
    UpdateWindow(const QString &version, const QString &downloadpath, const QString &information);

    QString version;
    QString downloadpath;
    QString path;
    int update = 0;
    int flag = 0;

public slots:
    void pbtn_ok_clicked();
    void pbtn_cancel_clicked();

public:
    void process_update();
    void write_update();
};
