#pragma once

#include "platform/result.h"

#include <QByteArray>
#include <QString>

// The signing passphrase: TONQUILL_SIGNING_PASSPHRASE when set (for scripted releases), else
// read from the terminal without echo; `confirm` asks a second time and compares. An empty
// passphrase is refused.
Result<QByteArray> read_passphrase(const QString &prompt, bool confirm);

// One line typed at the terminal, not echoed; fails when there is no terminal.
Result<QByteArray> read_hidden_line(const QString &prompt);
