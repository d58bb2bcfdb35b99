#include "platform/passphrase.h"

#include "platform/signing.h"

Result<QByteArray> read_passphrase(const QString &prompt, bool confirm)
{
    QByteArray from_env = qgetenv("TONQUILL_SIGNING_PASSPHRASE");
    if (!from_env.isEmpty())
        return Result<QByteArray>::ok(from_env);
    Result<QByteArray> first = read_hidden_line(prompt);
    if (!first)
        return first;
    if (first->isEmpty())
        return Result<QByteArray>::fail(FailureKind::Refused, QStringLiteral("an empty passphrase is not accepted"));
    if (confirm) {
        Result<QByteArray> second = read_hidden_line(QStringLiteral("Repeat the passphrase: "));
        if (!second)
            return second;
        const bool same = *second == *first;
        wipe(*second.value);
        if (!same) {
            wipe(*first.value);
            return Result<QByteArray>::fail(FailureKind::Refused, QStringLiteral("the two passphrases differ"));
        }
    }
    return first;
}
